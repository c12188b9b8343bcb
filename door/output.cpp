#include <algorithm>
#include <limits>
#include <string>

#include "door/colours.h"
#include "door/door.h"
#include "drivers/signals.h"

namespace tavrin {

namespace {

constexpr std::string_view kNewLine = "\r\n";
constexpr std::string_view kEraseUnit = "\b \b";
// Clears the caller's screen and homes the cursor: BBS terminals home on the clear alone,
// xterm-type terminals only on the second sequence.
constexpr auto kCallerClearColour = Join(cursor::kClearScreen, cursor::kHome);
constexpr char kBell = 7;
constexpr char kFormFeed = 12;

using namespace colour;
constexpr auto kShortMoreColoured =
    Join(kRedOnBlack, "MORE - ", kFgYellow, "[", kFgRed, "Y", kFgYellow, "]es, [", kFgRed, "N",
         kFgYellow, "]o, [", kFgRed, "C", kFgYellow, "]ontinous", kReset, " ");
constexpr auto kRedisplayMoreColoured =
    Join(kRedOnBlack, "MORE - ", kFgYellow, "[", kFgRed, "Y", kFgYellow, "]es, [", kFgRed, "N",
         kFgYellow, "]o, [", kFgRed, "C", kFgYellow, "]ontinous, [", kFgRed, "R", kFgYellow,
         "]edisplay", kReset, " ");
// All four forms spell the third choice "[C]ontinous".
constexpr Prompt kShortMore{"MORE - [Y]es, [N]o, [C]ontinous ", kShortMoreColoured};
constexpr Prompt kRedisplayMore{"MORE - [Y]es, [N]o, [C]ontinous, [R]edisplay ",
                                kRedisplayMoreColoured};

// Local keys the page check serves while output runs: Home, End, PgDn, PgUp, F1 to F10, Up
// and Down by scan code, and every other key without a character. A key left waiting would
// stand in front of the caller's Ctrl-K or Ctrl-X, which the file display looks for.
bool IsOutputSysopKey(KeyWord key) {
  const std::uint8_t scan = ScanOf(key);
  return scan == kScanHome || scan == kScanEnd || scan == kScanPgDn || scan == kScanPgUp ||
         scan == kScanUp || scan == kScanDown || (scan >= kScanF1 && scan <= kScanF10) ||
         CharOf(key) == 0;
}

}  // namespace

void Door::WriteRaw(std::string_view text) {
  console_.WriteLocal(text);
  SendToCaller(text);
}

void Door::LocateBoth(int row, int column) {
  const int localRow = std::clamp(row, 1, ScreenGrid::kRows) - 1;
  const int localCol = std::clamp(column, 1, ScreenGrid::kCols) - 1;
  console_.SetCursor(static_cast<std::uint16_t>(localRow * 256 + localCol));
  if (info.localMode != 0) return;
  SendToCaller(cursor::At(row, column));
}

std::int16_t Door::PeekInput() {
  const KeyWord key = console_.PeekKey();
  if (key != 0) return CharOf(key);
  if (info.localMode == 0 && serial_.Installed()) return PeekCallerKey();
  return 0;
}

std::int16_t Door::TakeWaitingInput() {
  std::int16_t taken = 0;
  if (console_.PeekKey() != 0) taken = console_.ReadKey();
  if (info.localMode == 0) {
    const std::int16_t key = NextCallerKey();
    if (key != kKeyNone) taken = key;
  }
  return taken;
}

void Door::SendToCaller(std::string_view bytes) {
  if (info.localMode != 0) return;
  serial_.ComSendText(bytes);
  if (serial_.BufferFull()) {
    DrainOutput();
  } else {
    CheckLine();
  }
}

void Door::CheckLine() {
  if (info.localMode != 0 || !serial_.Lost()) return;
  if (!leaving_) CarrierLost();
  // Lost while the goodbye is under way: it carries on, on the local screen alone.
  info.localMode = 1;
  console_.WriteLocal(kLostCarrierText);
}

// A caller who reads slower than the door writes keeps the door here while the line takes the
// text. The wait ends at the moment the time limit ends the call (or shortly after an ending
// began); output still queued then is the limit's business.
void Door::DrainOutput() {
  while (info.localMode == 0 && serial_.Queued() > 0) {
    serial_.Flush(OutputDeadlineMs());
    CheckLine();
    if (serial_.Queued() == 0) return;
    if (TerminateSignalled()) {
      if (!ending_) LeaveDoor();
      return;
    }
    if (ending_) return;
    // The deadline passed: the time is up, unless the sysop has added minutes meanwhile.
    if (info.inChat == 0) {
      info.minutesLeft = MinutesLeftAt(DoorClock());
      if (info.minutesLeft <= 0) TimeExpired();
    }
  }
}

void Door::FlushOutput() {
  DrainOutput();
}

std::int64_t Door::OutputDeadlineMs() {
  if (ending_) return endingDeadlineMs_;
  if (info.inChat != 0) return std::numeric_limits<std::int64_t>::max();
  // The minutes left round to 0 once fewer than 30 seconds of the allowance remain.
  const std::int64_t allowedSeconds =
      (static_cast<std::int64_t>(info.timeAdjustment) + caller.minutesAtEntry) * 60;
  return MsOfDoorSecond(info.doorStartTime + allowedSeconds - 30);
}

void Door::Print(std::string_view text, NewLine newLine, Bell bell) {
  WriteRaw(text);
  if (newLine == NewLine::kYes) NewLines(1);
  if (bell == Bell::kYes && info.localMode == 0) SendToCaller(std::string_view(&kBell, 1));
}

void Door::PrintColour(std::string_view text) {
  if (info.colourMode == ColourMode::kColour) WriteRaw(text);
}

void Door::ShowPrompt(const Prompt& prompt) {
  Print(info.colourMode == ColourMode::kColour ? prompt.coloured : prompt.plain);
}

void Door::ErasePrompt(const Prompt& prompt) {
  const auto width = static_cast<std::int16_t>(prompt.plain.size());
  if (info.colourMode == ColourMode::kColour) {
    PrintColour(cursor::LeftBy(width) + cursor::kEraseToEndOfLine);
  } else {
    EraseChars(width);
  }
}

void Door::NewLines(std::int16_t n) {
  const int count = n < 1 ? 1 : n;
  for (int i = 0; i < count; ++i) {
    WriteRaw(kNewLine);
    PageCheck();
  }
}

void Door::PageCheck() {
  PagingState& paging = info.paging;
  ++paging.lineCount;
  // An ending door's last words go out as they are: no prompt, no sysop key.
  if (ending_) return;

  const KeyWord waiting = console_.PeekKey();
  if (waiting != 0 && IsOutputSysopKey(waiting)) (void)ServeLocalKey(console_.ReadKey());

  if (caller.pageLength > paging.lineCount) return;

  paging.lineCount = 0;
  if (caller.pageLength == 0) paging.continuous = 1;

  if (paging.continuous != 0) {
    if (PeekInput() != 0) {
      const std::int16_t taken = TakeWaitingInput();
      if (taken == kKeyCtrlK || taken == kKeyCtrlX) paging.continuous = 0;
    }
    if (paging.continuous != 0) return;
  }

  NoteActivity();
  if (paging.promptEnabled == 0) return;

  console_.ShowCursor(1);
  if (paging.promptMode == PagePrompt::kAnyKey) {
    PressAnyKey();
    console_.ShowCursor(0);
    return;
  }

  const bool redisplay = paging.promptMode == PagePrompt::kMoreWithRedisplay;
  const Prompt& prompt = redisplay ? kRedisplayMore : kShortMore;
  ShowPrompt(prompt);

  std::int16_t answer = 0;
  for (;;) {
    IdleCheck();
    answer = GetKey();
    if (answer == kKeyEnter || answer == 'Y' || answer == 'N' || answer == 'C' || answer == ' ' ||
        (answer == 'R' && redisplay)) {
      break;
    }
  }

  ErasePrompt(prompt);
  PrintColour(kNormal);

  if (answer == 'N') {
    NewLines(1);
    paging.abortRequested = 1;
    paging.continuous = 0;
  } else if (answer == 'C') {
    paging.continuous = 1;
  } else if (answer == 'R') {
    paging.redisplayRequested = 1;
  }
  console_.ShowCursor(0);
}

void Door::EraseChars(std::int16_t n) {
  const int count = n < 1 ? 1 : n;
  std::string units;
  units.reserve(static_cast<std::size_t>(count) * kEraseUnit.size());
  for (int i = 0; i < count; ++i) units += kEraseUnit;
  WriteRaw(units);
}

void Door::ClearScreen() {
  console_.ClearCallerArea();
  if (info.colourMode == ColourMode::kColour) {
    SendToCaller(kCallerClearColour);
  } else {
    SendToCaller(std::string_view(&kFormFeed, 1));
  }
}

void Door::PutChar(std::int16_t code) {
  const bool shown = (code >= 32 && code <= 255) || code == 8 || code == 9 || code == 10 ||
                     code == 13 || code == 27;
  if (!shown) return;
  const char byte = static_cast<char>(static_cast<unsigned char>(code));
  WriteRaw(std::string_view(&byte, 1));
  if (code == 10) PageCheck();
}

}  // namespace tavrin

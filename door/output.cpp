#include <string>

#include "door/door.h"

namespace tavrin {

namespace {

constexpr std::string_view kNormalColour = "\x1b[0;1;33m";
constexpr std::string_view kNewLine = "\r\n";
constexpr std::string_view kEraseUnit = "\b \b";
// Clears the caller's screen and homes the cursor: BBS terminals home on the clear alone,
// xterm-type terminals only on the second sequence.
constexpr std::string_view kCallerClearColour = "\x1b[2J\x1b[H";
constexpr std::uint8_t kBell = 7;
constexpr std::uint8_t kFormFeed = 12;

constexpr std::string_view kShortPromptColour =
    "\x1b[1;31;40mMORE - \x1b[33m[\x1b[31mY\x1b[33m]es, [\x1b[31mN\x1b[33m]o, [\x1b[31mC\x1b[33m]ontinous"
    "\x1b[0m ";
constexpr std::string_view kShortPromptPlain = "MORE - [Y]es, [N]o, [C]ontinous ";
constexpr std::string_view kRedisplayPromptColour =
    "\x1b[1;31;40mMORE - \x1b[33m[\x1b[31mY\x1b[33m]es, [\x1b[31mN\x1b[33m]o, [\x1b[31mC\x1b[33m]ontinous, "
    "[\x1b[31mR\x1b[33m]edisplay\x1b[0m ";
constexpr std::string_view kRedisplayPromptPlain = "MORE - [Y]es, [N]o, [C]ontinous, [R]edisplay ";
constexpr std::string_view kShortEraserColour = "\x1b[32D\x1b[K";
constexpr std::string_view kRedisplayEraserColour = "\x1b[45D\x1b[K";

// Local keys that act while output runs, by scan code: Home, End, PgDn, PgUp and F1 to F10.
bool IsOutputSysopScan(std::uint8_t scan) {
  return scan == kScanHome || scan == kScanEnd || scan == kScanPgDn || scan == kScanPgUp ||
         (scan >= kScanF1 && scan <= kScanF10);
}

}  // namespace

void Door::PrintText(std::string_view text, std::int16_t bell, std::int16_t newLine) {
  WriteRaw(text);
  if (newLine == 1) NewLines(1);
  if (bell == 1 && info.localMode == 0) serial_.ComSendChar(kBell);
}

void Door::PrintColour(std::string_view text) {
  if (info.colourFlag != 0) WriteRaw(text);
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

  const KeyWord waiting = console_.PeekKey();
  if (waiting != 0 && IsOutputSysopScan(ScanOf(waiting))) (void)GetKey();

  if (info.pageLength > paging.lineCount) return;

  paging.lineCount = 0;
  if (info.pageLength == 0) paging.continuous = 1;

  if (paging.continuous != 0) {
    if (PeekInput() != 0) {
      std::int16_t taken = 0;
      if (console_.PeekKey() != 0) taken = console_.ReadKey();
      if (info.localMode == 0 && serial_.ComRxEmpty() == 0) taken = serial_.ComReceive();
      if (taken == kKeyCtrlK || taken == kKeyCtrlX) paging.continuous = 0;
    }
    if (paging.continuous != 0) return;
  }

  info.lastActivityTime = DoorClock();
  if (paging.promptEnabled == 0) return;

  console_.ShowCursor(1);
  if (paging.promptMode == 2) {
    PressAnyKey();
    console_.ShowCursor(0);
    return;
  }

  const bool redisplay = paging.promptMode == 1;
  const bool colour = info.colourFlag != 0;
  if (redisplay) {
    PrintText(colour ? kRedisplayPromptColour : kRedisplayPromptPlain, 0, 0);
  } else {
    PrintText(colour ? kShortPromptColour : kShortPromptPlain, 0, 0);
  }

  std::int16_t answer = 0;
  for (;;) {
    IdleCheck();
    answer = GetKey();
    if (answer == kKeyEnter || answer == 'Y' || answer == 'N' || answer == 'C' || answer == ' ' ||
        (answer == 'R' && redisplay)) {
      break;
    }
  }

  if (colour) {
    PrintColour(redisplay ? kRedisplayEraserColour : kShortEraserColour);
  } else {
    EraseChars(static_cast<std::int16_t>(
        redisplay ? kRedisplayPromptPlain.size() : kShortPromptPlain.size()));
  }
  PrintColour(kNormalColour);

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
  if (info.localMode != 0) return;
  if (info.colourFlag != 0) {
    serial_.ComSendText(kCallerClearColour);
  } else {
    serial_.ComSendChar(kFormFeed);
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

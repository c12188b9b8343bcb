/*
 * Shows the door's text on the local console and the caller's line together, and stops it at page
 * ends. NewLines and line feeds from PutChar lead to PageCheck, which counts lines in the shared
 * paging state and may wait for an answer. The prompt is drawn with the same output methods, so
 * PageCheck can be entered again from within itself. A paged text begins with StartPagedText and
 * finishes with EndPagedText; in between, its sender must ask StopAsked and TakeRedisplay, since
 * an answer is only recorded as a flag.
 */
#include "door/caller_screen.h"

#include <algorithm>
#include <string>

#include "door/door.h"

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
// The visible characters must match the plain form one for one, because ErasePrompt moves back by
// the plain form's length, 32 columns here.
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

void CallerScreen::WriteRaw(std::string_view text) {
  console_.WriteLocal(text);
  session_.ScreenToCaller(text);
}

void CallerScreen::LocateBoth(int row, int column) {
  // Only the local position is clamped; the caller is sent the row and column as given.
  const int localRow = std::clamp(row, 1, ScreenGrid::kRows) - 1;
  const int localCol = std::clamp(column, 1, ScreenGrid::kCols) - 1;
  // The row goes in the high byte and the column in the low one: row 3, column 10 becomes 2 * 256
  // + 9 = 521.
  console_.SetCursor(static_cast<std::uint16_t>(localRow * 256 + localCol));
  session_.ScreenToCaller(cursor::At(row, column));
}

void CallerScreen::Print(std::string_view text, NewLine newLine, Bell bell) {
  WriteRaw(text);
  // The new line may stop at a page prompt, so the bell can sound only after the caller has
  // answered.
  if (newLine == NewLine::kYes) NewLines(1);
  if (bell == Bell::kYes) session_.ScreenToCaller(std::string_view(&kBell, 1));
}

void CallerScreen::PrintColour(std::string_view text) {
  if (session_.ScreenInColour()) WriteRaw(text);
}

void CallerScreen::ShowPrompt(const Prompt& prompt) {
  Print(session_.ScreenInColour() ? prompt.coloured : prompt.plain);
}

void CallerScreen::ErasePrompt(const Prompt& prompt) {
  // The coloured form's size would also count its escape sequences, which take up no columns.
  const auto width = static_cast<std::int16_t>(prompt.plain.size());
  if (session_.ScreenInColour()) {
    PrintColour(cursor::LeftBy(width) + cursor::kEraseToEndOfLine);
  } else {
    EraseChars(width);
  }
}

void CallerScreen::NewLines(std::int16_t n) {
  const int count = n < 1 ? 1 : n;
  for (int i = 0; i < count; ++i) {
    WriteRaw(kNewLine);
    PageCheck();
  }
}

void CallerScreen::PageCheck() {
  ++paging_.lineCount;
  // An ending door's last words go out as they are: no prompt, no sysop key.
  if (session_.ScreenEnding()) return;

  // The key is looked at before it is taken, so an ordinary typed key stays waiting for whoever
  // reads input next.
  const KeyWord waiting = console_.PeekKey();
  if (waiting != 0 && IsOutputSysopKey(waiting)) session_.ScreenServeLocalKey(console_.ReadKey());

  const std::int16_t pageLength = session_.ScreenPageLength();
  if (pageLength > paging_.lineCount) return;

  paging_.lineCount = 0;
  if (pageLength == 0) paging_.continuous = 1;

  if (paging_.continuous != 0) {
    // Running text looks for a stop key only at a page's end. Of several waiting keys just the
    // last is compared, and a stop key leads straight on to the prompt below.
    if (session_.ScreenPeekInput() != 0) {
      const std::int16_t taken = session_.ScreenTakeWaitingInput();
      if (taken == kKeyCtrlK || taken == kKeyCtrlX) paging_.continuous = 0;
    }
    if (paging_.continuous != 0) return;
  }

  session_.ScreenNoteActivity();
  // With the prompt off, the count has already gone back to 0, so a new page simply begins.
  if (paging_.promptEnabled == 0) return;

  console_.ShowCursor(1);
  if (paging_.promptMode == PagePrompt::kAnyKey) {
    session_.ScreenPressAnyKey();
    console_.ShowCursor(0);
    return;
  }

  const bool redisplay = paging_.promptMode == PagePrompt::kMoreWithRedisplay;
  const Prompt& prompt = redisplay ? kRedisplayMore : kShortMore;
  ShowPrompt(prompt);

  std::int16_t answer = 0;
  for (;;) {
    answer = session_.ScreenNextKey();
    // Enter, Y and a blank have no branch of their own below: the text goes on for another page.
    if (answer == kKeyEnter || answer == 'Y' || answer == 'N' || answer == 'C' || answer == ' ' ||
        (answer == 'R' && redisplay)) {
      break;
    }
  }

  ErasePrompt(prompt);
  PrintColour(kNormal);

  if (answer == 'N') {
    // This enters PageCheck again, with the count at 0. At page length 0 that inner call sets
    // continuous back to 1, so the flag must be cleared after it.
    NewLines(1);
    paging_.abortRequested = 1;
    paging_.continuous = 0;
  } else if (answer == 'C') {
    paging_.continuous = 1;
  } else if (answer == 'R') {
    paging_.redisplayRequested = 1;
  }
  console_.ShowCursor(0);
}

void CallerScreen::EraseChars(std::int16_t n) {
  const int count = n < 1 ? 1 : n;
  std::string units;
  units.reserve(static_cast<std::size_t>(count) * kEraseUnit.size());
  // Each unit is three bytes, so erasing 4 characters sends 12 in a single write.
  for (int i = 0; i < count; ++i) units += kEraseUnit;
  WriteRaw(units);
}

// The page's line count is left alone; RestartPage sets it back.
void CallerScreen::ClearScreen() {
  console_.ClearCallerArea();
  if (session_.ScreenInColour()) {
    session_.ScreenToCaller(kCallerClearColour);
  } else {
    session_.ScreenToCaller(std::string_view(&kFormFeed, 1));
  }
}

void CallerScreen::PutChar(std::int16_t code) {
  // Backspace, tab, line feed, carriage return and escape pass; other codes below 32, such as the
  // bell, are dropped.
  const bool shown = (code >= 32 && code <= 255) || code == 8 || code == 9 || code == 10 ||
                     code == 13 || code == 27;
  if (!shown) return;
  const char byte = static_cast<char>(static_cast<unsigned char>(code));
  WriteRaw(std::string_view(&byte, 1));
  // Only the line feed counts, so a carriage return and line feed pair is one line.
  if (code == 10) PageCheck();
}

// The prompt mode and a pending redisplay request are left as they were.
void CallerScreen::StartPagedText() {
  paging_.abortRequested = 0;
  paging_.promptEnabled = 1;
  paging_.continuous = 0;
  paging_.lineCount = 0;
}

bool CallerScreen::TakeRedisplay() {
  if (paging_.redisplayRequested == 0) return false;
  paging_.redisplayRequested = 0;
  return true;
}

// StopAsked must be read before this call, which clears the answer.
void CallerScreen::EndPagedText() {
  paging_.promptEnabled = 0;
  paging_.abortRequested = 0;
}

// This does not switch the prompt on; promptEnabled keeps its value.
void CallerScreen::ResetPagePrompt() {
  paging_.promptMode = PagePrompt::kMore;
  paging_.redisplayRequested = 0;
}

}  // namespace tavrin

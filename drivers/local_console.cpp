#include "drivers/local_console.h"

#include <algorithm>
#include <array>

namespace tavrin {

namespace {

constexpr std::uint8_t kBlankAttr = 0x07;
constexpr int kLastCallerRow = ScreenGrid::kCallerRows - 1;
constexpr int kLastRow = ScreenGrid::kRows - 1;
constexpr int kLastCol = ScreenGrid::kCols - 1;

}  // namespace

LocalConsole::LocalConsole(Keyboard& keyboard, ScreenView* view)
    : keyboard_(keyboard), view_(view) {}

void LocalConsole::KeepOutOfStatusRows() const {
  if (grid_.CursorRow() >= ScreenGrid::kCallerRows) {
    grid_.ScrollUp(0, 0, kLastCallerRow, kLastCol, 1, kBlankAttr);
    grid_.SetCursor(kLastCallerRow, 0);
  }
}

void LocalConsole::WriteLocal(std::string_view text) {
  if (view_ == nullptr) {
    gathered_.append(text);
    if (gathered_.size() >= kGatherBytes) Apply();
    return;
  }
  Apply();
  Draw(text);
  Refresh();
}

void LocalConsole::Apply() const {
  if (gathered_.empty()) return;
  std::string_view text = gathered_;
  if (ansi_.BetweenSequences()) text.remove_prefix(SkipScrolledFront(text));
  Draw(text);
  gathered_.clear();
}

void LocalConsole::Draw(std::string_view text) const {
  std::size_t i = 0;
  while (i < text.size()) {
    KeepOutOfStatusRows();
    // Plain text goes in runs; a run never leaves its row, so the check above still comes
    // before every byte that could reach a status row.
    const std::size_t run = ansi_.PrintRun(text.substr(i));
    if (run > 0) {
      i += run;
      continue;
    }
    ansi_.Feed(static_cast<std::uint8_t>(text[i++]));
  }
  KeepOutOfStatusRows();
}

std::size_t LocalConsole::SkipScrolledFront(std::string_view text) const {
  // The plain text at the front is walked as Draw would draw it, counting the scrolls of the
  // caller area: before each byte a cursor below row 22 scrolls it and goes to row 22, column
  // 0; a printable byte wraps after column 79; CR goes to column 0, LF one row down. Where the
  // 23rd scroll from the end happened, the cursor stood at row 22, column 0, and those 23
  // scrolls push out every row there was: nothing drawn before shows at the end.
  constexpr int kCols = ScreenGrid::kCols;
  constexpr int kArea = ScreenGrid::kCallerRows;
  std::array<std::size_t, kArea> scrollAt{};  // where the latest scrolls happened
  std::size_t scrolls = 0;
  int row = grid_.CursorRow();
  int col = grid_.CursorCol();
  const auto keepOut = [&](std::size_t at) {
    if (row >= kArea) {
      scrollAt[scrolls++ % kArea] = at;
      row = kArea - 1;
      col = 0;
    }
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      keepOut(i);
      if (c == '\r') {
        col = 0;
      } else {
        ++row;
      }
      ++i;
      continue;
    }
    std::size_t run = PrintableRun(text.substr(i));
    if (run == 0) break;  // not plain text: Draw takes it from here
    while (run > 0) {
      keepOut(i);
      const std::size_t fits = std::min<std::size_t>(run, static_cast<std::size_t>(kCols - col));
      i += fits;
      run -= fits;
      col += static_cast<int>(fits);
      if (col == kCols) {
        col = 0;
        ++row;
      }
    }
  }
  keepOut(i);
  if (scrolls < kArea) return 0;
  grid_.Clear(0, 0, kLastCallerRow, kLastCol, kBlankAttr);
  grid_.SetCursor(kLastCallerRow, 0);
  return scrollAt[(scrolls - kArea) % kArea];
}

void LocalConsole::ClearCallerArea() {
  Apply();
  grid_.Clear(0, 0, kLastCallerRow, kLastCol, kBlankAttr);
  grid_.SetCursor(0, 0);
  Refresh();
}

void LocalConsole::ClearWholeScreen() {
  Apply();
  grid_.Clear(0, 0, kLastRow, kLastCol, kBlankAttr);
  grid_.SetCursor(0, 0);
  Refresh();
}

void LocalConsole::ScrollWindowUp(int top, int left, int bottom, int right, int lines,
                                  std::uint8_t attr) {
  Apply();
  grid_.ScrollUp(top, left, bottom, right, lines, attr);
  Refresh();
}

std::uint16_t LocalConsole::GetCursor() const {
  Apply();
  return static_cast<std::uint16_t>(grid_.CursorRow() * 256 + grid_.CursorCol());
}

void LocalConsole::SetCursor(std::uint16_t position) {
  Apply();
  grid_.SetCursor(position >> 8, position & 0xFF);
  Refresh();
}

void LocalConsole::ShowCursor(std::int16_t flag) {
  Apply();
  grid_.SetCursorVisible((flag & 0xFF) != 0);
  Refresh();
}

void LocalConsole::WriteAtCursor(std::string_view text) {
  if (text.empty()) return;
  Apply();
  const int row = grid_.CursorRow();
  int col = grid_.CursorCol();
  for (char c : text) {
    if (col > kLastCol) break;
    grid_.At(row, col).ch = static_cast<std::uint8_t>(c);
    ++col;
  }
  // The grid has no column 80; a cursor that ran off the row rests on its last cell.
  grid_.SetCursor(row, col);
  Refresh();
}

std::int16_t LocalConsole::ReadKey() {
  const KeyWord key = keyboard_.Take();
  if (key == 0) return 0;
  if (CharOf(key) != 0) return CharOf(key);
  return static_cast<std::int16_t>(256 + ScanOf(key));
}

KeyWord LocalConsole::PeekKey() { return keyboard_.Peek(); }

int LocalConsole::KeyboardFd() const { return keyboard_.InputFd(); }

int LocalConsole::MsUntilPendingKey() { return keyboard_.MsUntilPendingKey(); }

void LocalConsole::SuspendTerminal() {
  if (view_) view_->Suspend();
}

void LocalConsole::ResumeTerminal() {
  if (!view_) return;
  Apply();
  view_->Resume();
  view_->Render(grid_);
}

bool LocalConsole::HasTerminal() const { return view_ && view_->IsTerminal(); }

void LocalConsole::NoteForExit(std::string_view text) {
  if (view_) view_->NoteForExit(text);
}

void LocalConsole::Refresh() {
  if (view_) view_->Render(grid_);
}

void LocalConsole::Idle() {
  if (view_) view_->Idle(grid_);
}

}  // namespace tavrin

#include "drivers/local_console.h"

namespace tavrin {

namespace {

constexpr std::uint8_t kBlankAttr = 0x07;
constexpr int kLastCallerRow = ScreenGrid::kCallerRows - 1;
constexpr int kLastRow = ScreenGrid::kRows - 1;
constexpr int kLastCol = ScreenGrid::kCols - 1;

}  // namespace

LocalConsole::LocalConsole(Keyboard& keyboard, ScreenView* view)
    : keyboard_(keyboard), view_(view) {}

void LocalConsole::KeepOutOfStatusRows() {
  if (grid_.CursorRow() >= ScreenGrid::kCallerRows) {
    grid_.ScrollUp(0, 0, kLastCallerRow, kLastCol, 1, kBlankAttr);
    grid_.SetCursor(kLastCallerRow, 0);
  }
}

void LocalConsole::WriteLocal(std::string_view text) {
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
  Refresh();
}

void LocalConsole::ClearCallerArea() {
  grid_.Clear(0, 0, kLastCallerRow, kLastCol, kBlankAttr);
  grid_.SetCursor(0, 0);
  Refresh();
}

void LocalConsole::ClearWholeScreen() {
  grid_.Clear(0, 0, kLastRow, kLastCol, kBlankAttr);
  grid_.SetCursor(0, 0);
  Refresh();
}

void LocalConsole::ScrollWindowUp(int top, int left, int bottom, int right, int lines,
                                  std::uint8_t attr) {
  grid_.ScrollUp(top, left, bottom, right, lines, attr);
  Refresh();
}

std::uint16_t LocalConsole::GetCursor() const {
  return static_cast<std::uint16_t>(grid_.CursorRow() * 256 + grid_.CursorCol());
}

void LocalConsole::SetCursor(std::uint16_t position) {
  grid_.SetCursor(position >> 8, position & 0xFF);
  Refresh();
}

void LocalConsole::ShowCursor(std::int16_t flag) {
  grid_.SetCursorVisible((flag & 0xFF) != 0);
  Refresh();
}

void LocalConsole::WriteAtCursor(std::string_view text) {
  if (text.empty()) return;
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

void LocalConsole::SuspendTerminal() {
  if (view_) view_->Suspend();
}

void LocalConsole::ResumeTerminal() {
  if (!view_) return;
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

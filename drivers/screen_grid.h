#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tavrin {

// One character cell: a code page 437 byte and a PC attribute (background * 16 + foreground,
// bit 3 bright, bit 7 blink).
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// The local screen: 25 rows of 80 cells with a cursor.
// Rows and columns are zero based; (0, 0) is the top left corner.
class ScreenGrid {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  static constexpr int kCallerRows = 23;  // rows 0..22; rows 23 and 24 are the status lines

  ScreenGrid();

  const Cell& At(int row, int col) const { return cells_[rowAt_[row]][col]; }
  Cell& At(int row, int col) { return cells_[rowAt_[row]][col]; }
  // The cells of one row, left to right.
  Cell* Row(int row) { return cells_[rowAt_[row]].data(); }

  int CursorRow() const { return cursorRow_; }
  int CursorCol() const { return cursorCol_; }
  void SetCursor(int row, int col);  // clamped to the screen
  bool CursorVisible() const { return cursorVisible_; }
  void SetCursorVisible(bool visible) { cursorVisible_ = visible; }

  // Fills the rectangle [top..bottom] x [left..right] with blanks of attr.
  void Clear(int top, int left, int bottom, int right, std::uint8_t attr);
  // Scrolls the rectangle up by lines (0 or more than its height clears it), filling with attr.
  // A scroll of whole rows moves no cells: the rows are renumbered.
  void ScrollUp(int top, int left, int bottom, int right, int lines, std::uint8_t attr);

  // The characters of one row as bytes (for tests and logs).
  std::string RowText(int row) const;

 private:
  std::array<std::array<Cell, kCols>, kRows> cells_;
  // Where each screen row is kept in cells_.
  std::array<std::uint8_t, kRows> rowAt_;
  int cursorRow_ = 0;
  int cursorCol_ = 0;
  bool cursorVisible_ = true;
};

}  // namespace tavrin

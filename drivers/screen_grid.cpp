#include "drivers/screen_grid.h"

#include <algorithm>

namespace tavrin {

// All functions in this file work on zero-based screen coordinates; rectangles are inclusive.

ScreenGrid::ScreenGrid() {
  for (int r = 0; r < kRows; ++r) rowAt_[r] = static_cast<std::uint8_t>(r);
}

void ScreenGrid::SetCursor(int row, int col) {
  cursorRow_ = std::clamp(row, 0, kRows - 1);
  cursorCol_ = std::clamp(col, 0, kCols - 1);
}

void ScreenGrid::Clear(int top, int left, int bottom, int right, std::uint8_t attr) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, kRows - 1);
  right = std::min(right, kCols - 1);
  const Cell blank{' ', attr};
  for (int r = top; r <= bottom; ++r) {
    Cell* row = Row(r);
    std::fill(row + left, row + right + 1, blank);
  }
}

void ScreenGrid::ScrollUp(int top, int left, int bottom, int right, int lines,
                          std::uint8_t attr) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, kRows - 1);
  right = std::min(right, kCols - 1);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  // The video service treats a count of 0 (or one past the window) as "clear the window".
  if (lines <= 0 || lines >= height) {
    Clear(top, left, bottom, right, attr);
    return;
  }
  if (left == 0 && right == kCols - 1 && lines == 1) {
    // The common case, a line of output at the bottom: the rows move up one place.
    const std::uint8_t first = rowAt_[top];
    std::copy(rowAt_.begin() + top + 1, rowAt_.begin() + bottom + 1, rowAt_.begin() + top);
    rowAt_[bottom] = first;
  } else if (left == 0 && right == kCols - 1) {
    std::rotate(rowAt_.begin() + top, rowAt_.begin() + top + lines, rowAt_.begin() + bottom + 1);
  } else {
    for (int r = top; r + lines <= bottom; ++r) {
      const Cell* from = Row(r + lines);
      std::copy(from + left, from + right + 1, Row(r) + left);
    }
  }
  Clear(bottom - lines + 1, left, bottom, right, attr);
}

std::string ScreenGrid::RowText(int row) const {
  std::string text(kCols, ' ');
  for (int c = 0; c < kCols; ++c) text[c] = static_cast<char>(At(row, c).ch);
  return text;
}

}  // namespace tavrin

#include "drivers/screen_grid.h"

#include <algorithm>

namespace tavrin {

// All functions in this file work on zero-based screen coordinates; rectangles are inclusive.

ScreenGrid::ScreenGrid() = default;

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
    for (int c = left; c <= right; ++c) cells_[r][c] = blank;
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
  for (int r = top; r + lines <= bottom; ++r) {
    std::copy(cells_[r + lines].begin() + left, cells_[r + lines].begin() + right + 1,
              cells_[r].begin() + left);
  }
  Clear(bottom - lines + 1, left, bottom, right, attr);
}

std::string ScreenGrid::RowText(int row) const {
  std::string text(kCols, ' ');
  for (int c = 0; c < kCols; ++c) text[c] = static_cast<char>(cells_[row][c].ch);
  return text;
}

}  // namespace tavrin

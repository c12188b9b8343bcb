/*
 * Checks a character grid through its public calls alone. Each test starts from a fresh grid, and
 * those that clear or scroll label its rows first, so that what moved can be told from what
 * stayed. The cells read back lie mostly at the edges of the changed rectangle, on both sides of
 * them.
 */
#include "drivers/screen_grid.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

// Writes one distinct letter at the start of every row, so moved rows can be recognised.
void LabelRows(ScreenGrid& grid) {
  for (int r = 0; r < ScreenGrid::kRows; ++r) {
    // The attribute is the row number, so a moved row shows by its attribute as well as its
    // letter: row 1 holds 'B' with attribute 1.
    grid.At(r, 0) = Cell{static_cast<std::uint8_t>('A' + r), static_cast<std::uint8_t>(r)};
    grid.At(r, 79) = Cell{static_cast<std::uint8_t>('a' + r), 0x1F};
  }
}

TEST(ScreenGridTest, StartsBlankLightGreyWithVisibleCursorAtHome) {
  ScreenGrid grid;
  for (int r = 0; r < ScreenGrid::kRows; ++r) {
    EXPECT_EQ(grid.RowText(r), std::string(80, ' '));
    for (int c = 0; c < ScreenGrid::kCols; ++c) ASSERT_EQ(grid.At(r, c).attr, 0x07);
  }
  EXPECT_EQ(grid.CursorRow(), 0);
  EXPECT_EQ(grid.CursorCol(), 0);
  EXPECT_TRUE(grid.CursorVisible());
}

TEST(ScreenGridTest, SetCursorClampsToTheScreen) {
  struct Case {
    int row, col, wantRow, wantCol;
  };
  const Case cases[] = {
      {10, 20, 10, 20}, {-1, -5, 0, 0}, {25, 80, 24, 79}, {300, 40, 24, 40}, {3, 255, 3, 79},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
    ScreenGrid grid;
    grid.SetCursor(c.row, c.col);
    EXPECT_EQ(grid.CursorRow(), c.wantRow);
    EXPECT_EQ(grid.CursorCol(), c.wantCol);
  }
}

TEST(ScreenGridTest, ClearFillsOnlyTheRectangleWithTheAttribute) {
  ScreenGrid grid;
  LabelRows(grid);
  grid.Clear(2, 0, 3, 40, 0x1E);
  EXPECT_EQ(grid.At(1, 0).ch, 'B');
  EXPECT_EQ(grid.At(2, 0), (Cell{' ', 0x1E}));
  // Both corners belong to the rectangle: column 40 is cleared, while column 41 still has a new
  // grid's attribute, as LabelRows writes columns 0 and 79 only.
  EXPECT_EQ(grid.At(3, 40), (Cell{' ', 0x1E}));
  EXPECT_EQ(grid.At(3, 41).attr, 0x07);
  EXPECT_EQ(grid.At(3, 79).ch, 'd');
  EXPECT_EQ(grid.At(4, 0).ch, 'E');
}

TEST(ScreenGridTest, ClearOutsideTheScreenIsClippedNotACrash) {
  ScreenGrid grid;
  LabelRows(grid);
  grid.Clear(-3, -3, 40, 200, 0x70);
  EXPECT_EQ(grid.At(0, 0), (Cell{' ', 0x70}));
  EXPECT_EQ(grid.At(24, 79), (Cell{' ', 0x70}));
}

TEST(ScreenGridTest, ScrollUpMovesTheWindowAndFillsTheBottom) {
  ScreenGrid grid;
  LabelRows(grid);
  grid.ScrollUp(0, 0, 22, 79, 1, 0x07);
  EXPECT_EQ(grid.At(0, 0).ch, 'B');
  EXPECT_EQ(grid.At(0, 0).attr, 1) << "attributes move with their characters";
  EXPECT_EQ(grid.At(21, 0).ch, 'W');
  EXPECT_EQ(grid.RowText(22), std::string(80, ' '));
  EXPECT_EQ(grid.At(23, 0).ch, 'X') << "rows below the window stay";
  EXPECT_EQ(grid.At(24, 0).ch, 'Y');
}

TEST(ScreenGridTest, ScrollUpOfANarrowWindowLeavesTheColumnsBeside) {
  ScreenGrid grid;
  LabelRows(grid);
  // Rows 5 to 10 move up by two: row 5 takes row 7's 'H', and the two emptied rows, 9 and 10, get
  // the fill attribute.
  grid.ScrollUp(5, 0, 10, 40, 2, 0x4F);
  EXPECT_EQ(grid.At(5, 0).ch, 'H');
  EXPECT_EQ(grid.At(5, 79).ch, 'f') << "right of the window";
  EXPECT_EQ(grid.At(9, 0), (Cell{' ', 0x4F}));
  EXPECT_EQ(grid.At(10, 40), (Cell{' ', 0x4F}));
  EXPECT_EQ(grid.At(10, 41).attr, 0x07);
  EXPECT_EQ(grid.At(11, 0).ch, 'L');
}

TEST(ScreenGridTest, ScrollCountZeroOrBeyondTheWindowClearsIt) {
  // The window, rows 3 to 8, is six lines high: 6 moves everything out, 7 and 99 go beyond it, and
  // 0 clears instead of doing nothing.
  for (int lines : {0, 6, 7, 99}) {
    SCOPED_TRACE(lines);
    ScreenGrid grid;
    LabelRows(grid);
    grid.ScrollUp(3, 0, 8, 79, lines, 0x17);
    for (int r = 3; r <= 8; ++r) {
      EXPECT_EQ(grid.At(r, 0), (Cell{' ', 0x17}));
      EXPECT_EQ(grid.At(r, 79), (Cell{' ', 0x17}));
    }
    EXPECT_EQ(grid.At(2, 0).ch, 'C');
    EXPECT_EQ(grid.At(9, 0).ch, 'J');
  }
}

}  // namespace
}  // namespace tavrin

/*
 * Feeds byte strings to the ANSI interpreter and checks the screen grid it writes to: glyphs,
 * attributes and cursor position. Tables cover colours, cursor moves and erasing, and further
 * tests cover wrapping, scrolling, and malformed or interrupted sequences. The interpreter keeps
 * its parsing state between bytes, so the tests either share one fixture and set the start state
 * for each case, or build a fresh grid and interpreter where leftovers could hide a fault.
 * Positions in the sequences count from 1, those read from the grid from 0.
 */
#include "drivers/ansi_interpreter.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace tavrin {
namespace {

class AnsiInterpreterTest : public testing::Test {
 protected:
  // Plain char may be signed, so the cast keeps bytes from 0x80 up in the range 128 to 255. The
  // view carries its own length, which lets a NUL byte be fed as well.
  void Feed(std::string_view bytes) {
    for (char c : bytes) ansi.Feed(static_cast<std::uint8_t>(c));
  }
  // Fills every cell with '.' of attribute 0x07, so erasing shows.
  void FillDots() {
    for (int r = 0; r < ScreenGrid::kRows; ++r)
      for (int c = 0; c < ScreenGrid::kCols; ++c) grid.At(r, c) = Cell{'.', 0x07};
  }
  std::string Cursor() const {
    return std::to_string(grid.CursorRow()) + "," + std::to_string(grid.CursorCol());
  }

  // The grid must be declared before the interpreter, because members are built in order of
  // declaration and the interpreter is built on the grid.
  ScreenGrid grid;
  AnsiInterpreter ansi{grid};
};

TEST_F(AnsiInterpreterTest, PrintsWithTheCurrentAttributeAndAdvances) {
  ansi.SetAttribute(0x1E);
  // Outside a sequence 0x7F and the high bytes are glyphs like any letter, so five bytes fill five
  // cells.
  Feed("Hi\xb0\xff\x7f");
  EXPECT_EQ(grid.RowText(0).substr(0, 5), "Hi\xb0\xff\x7f");
  EXPECT_EQ(grid.At(0, 4).attr, 0x1E);
  EXPECT_EQ(Cursor(), "0,5");
}

TEST_F(AnsiInterpreterTest, SgrMapsToPcAttributes) {
  struct Case {
    const char* seq;
    std::uint8_t start;
    std::uint8_t want;
  };
  // The attribute holds the foreground in bits 0 to 2, bright in bit 3, the background in bits 4
  // to 6 and blink in bit 7. ANSI numbers red 1 and blue 4 where the PC has 4 and 1, so 31 gives
  // 0x04 and 34 gives 0x01. Reversing 0x1E swaps foreground 6 with background 1 and keeps the
  // bright bit, which gives 0x69.
  const Case cases[] = {
      {"\x1b[0m", 0x9F, 0x07},
      {"\x1b[m", 0x9F, 0x07},        // empty parameter is 0
      {"\x1b[1m", 0x07, 0x0F},
      {"\x1b[5m", 0x07, 0x87},
      {"\x1b[30m", 0x0F, 0x08},      // keeps bright
      {"\x1b[31m", 0x07, 0x04},      // red
      {"\x1b[32m", 0x07, 0x02},      // green
      {"\x1b[33m", 0x07, 0x06},      // yellow (brown)
      {"\x1b[34m", 0x07, 0x01},      // blue
      {"\x1b[35m", 0x07, 0x05},      // magenta
      {"\x1b[36m", 0x07, 0x03},      // cyan
      {"\x1b[37m", 0x00, 0x07},      // white
      {"\x1b[40m", 0x77, 0x07},
      {"\x1b[41m", 0x07, 0x47},
      {"\x1b[44m", 0x87, 0x97},      // keeps blink
      {"\x1b[46m", 0x07, 0x37},
      {"\x1b[47m", 0x07, 0x77},
      {"\x1b[7m", 0x1E, 0x69},       // bright yellow on blue: the colours swap, bright stays
      {"\x1b[7m", 0x8A, 0x88 | 0x20}, // bright and blink stay where they are
      {"\x1b[1;33;44m", 0x07, 0x1E}, // several parameters apply in order
      {"\x1b[1;0;31m", 0x07, 0x04},  // a reset in the middle cancels what came before
      {"\x1b[;1m", 0x4F, 0x0F},      // empty first parameter resets
      {"\x1b[0;1;5;37;41m", 0x07, 0xCF},
      {"\x1b[4;8;22;39;38;90m", 0x1E, 0x1E}, // parameters the PC driver lacks change nothing
      {"\x1b[99999m", 0x1E, 0x1E},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.seq)));
    // The interpreter is shared by all the cases, so the attribute left by the one before has to
    // be replaced first.
    ansi.SetAttribute(c.start);
    grid.SetCursor(4, 4);
    Feed(c.seq);
    EXPECT_EQ(ansi.Attribute(), c.want);
    EXPECT_EQ(Cursor(), "4,4");
    EXPECT_EQ(grid.At(4, 4).ch, ' ') << "a colour sequence leaves no glyph";
  }
}

TEST_F(AnsiInterpreterTest, CursorSequencesMoveAndClamp) {
  struct Case {
    std::string_view seq;
    int startRow, startCol;
    const char* want;
  };
  // A missing or zero parameter counts as 1, and moves stop at the edges. A tab goes to the next
  // multiple of 8: from 13 to 16, while from 75 the stop at 80 is cut to 79. The NUL case needs an
  // explicit length, or the view would be empty.
  const Case cases[] = {
      {"\x1b[H", 10, 10, "0,0"},
      {"\x1b[3;28H", 0, 0, "2,27"},
      {"\x1b[3;28f", 0, 0, "2,27"},
      {"\x1b[5H", 0, 9, "4,0"},       // column defaults to 1
      {"\x1b[;7H", 9, 9, "0,6"},      // row defaults to 1
      {"\x1b[0;0H", 9, 9, "0,0"},
      {"\x1b[99;200H", 0, 0, "24,79"},
      {"\x1b[25;80H", 0, 0, "24,79"},
      {"\x1b[A", 5, 5, "4,5"},
      {"\x1b[3A", 5, 5, "2,5"},
      {"\x1b[0A", 5, 5, "4,5"},
      {"\x1b[9A", 5, 5, "0,5"},
      {"\x1b[B", 5, 5, "6,5"},
      {"\x1b[30B", 5, 5, "24,5"},     // stops at the bottom, no scroll
      {"\x1b[C", 5, 5, "5,6"},
      {"\x1b[100C", 5, 5, "5,79"},
      {"\x1b[D", 5, 5, "5,4"},
      {"\x1b[20D", 5, 5, "5,0"},
      {"\r", 5, 40, "5,0"},
      {"\n", 5, 40, "6,40"},          // line feed keeps the column
      {"\b", 5, 40, "5,39"},
      {"\b", 5, 0, "5,0"},
      {"\t", 5, 0, "5,8"},
      {"\t", 5, 8, "5,16"},
      {"\t", 5, 13, "5,16"},
      {"\t", 5, 75, "5,79"},
      {"\t", 5, 79, "5,79"},
      {"\a\x01\x1f", 5, 5, "5,5"},
      {std::string_view("\0", 1), 5, 5, "5,5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.seq)));
    // The dots are laid again for each case, so a glyph or a blank written at the start position
    // would show.
    FillDots();
    grid.SetCursor(c.startRow, c.startCol);
    Feed(c.seq);
    EXPECT_EQ(Cursor(), c.want);
    EXPECT_EQ(grid.At(c.startRow, c.startCol).ch, '.') << "nothing is printed";
  }
}

TEST_F(AnsiInterpreterTest, SaveAndRestoreCursor) {
  // Row 10, column 20 is saved, XY is printed at the top left, and the star then lands at 9,19 as
  // counted from 0.
  Feed("\x1b[10;20H\x1b[s\x1b[1;1HXY\x1b[u*");
  EXPECT_EQ(grid.At(9, 19).ch, '*');
  EXPECT_EQ(Cursor(), "9,20");
}

TEST_F(AnsiInterpreterTest, EraseInDisplayAndLine) {
  struct Case {
    const char* seq;
    int firstRow, firstCol, lastRow, lastCol;  // the blanked cells, in reading order
    const char* cursor;
  };
  // The cursor starts at row 10, column 30 each time.
  const Case cases[] = {
      {"\x1b[2J", 0, 0, 24, 79, "0,0"},
      {"\x1b[J", 10, 30, 24, 79, "10,30"},
      {"\x1b[0J", 10, 30, 24, 79, "10,30"},
      {"\x1b[1J", 0, 0, 10, 30, "10,30"},
      {"\x1b[K", 10, 30, 10, 79, "10,30"},
      {"\x1b[0K", 10, 30, 10, 79, "10,30"},
      {"\x1b[1K", 10, 0, 10, 30, "10,30"},
      {"\x1b[2K", 10, 0, 10, 79, "10,30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.seq)));
    FillDots();
    // Erased cells take the current attribute, so it is set to one that differs from the dots'
    // 0x07.
    ansi.SetAttribute(0x1F);
    grid.SetCursor(10, 30);
    Feed(c.seq);
    EXPECT_EQ(Cursor(), c.cursor);
    // Numbering the cells in reading order turns the erased area into one range: row 10, column 30
    // is 10 * 80 + 30 = 830.
    const int first = c.firstRow * 80 + c.firstCol;
    const int last = c.lastRow * 80 + c.lastCol;
    for (int i = 0; i < 25 * 80; ++i) {
      const Cell& cell = grid.At(i / 80, i % 80);
      const Cell want = i >= first && i <= last ? Cell{' ', 0x1F} : Cell{'.', 0x07};
      // A fatal check stops at the first wrong cell instead of reporting up to 2000 of them.
      ASSERT_EQ(cell, want) << "row " << i / 80 << " col " << i % 80;
    }
  }
}

TEST_F(AnsiInterpreterTest, EraseWithAnUnknownModeDoesNothing) {
  FillDots();
  grid.SetCursor(10, 30);
  Feed("\x1b[3J\x1b[5K");
  EXPECT_EQ(grid.At(10, 30).ch, '.');
  EXPECT_EQ(grid.At(0, 0).ch, '.');
  EXPECT_EQ(grid.At(24, 79).ch, '.');
}

TEST_F(AnsiInterpreterTest, WritingInTheLastColumnWrapsToTheNextRow) {
  grid.SetCursor(3, 78);
  Feed("ab");
  EXPECT_EQ(grid.At(3, 78).ch, 'a');
  EXPECT_EQ(grid.At(3, 79).ch, 'b');
  // The wrap happens as soon as the last column is written, not when the next character arrives.
  EXPECT_EQ(Cursor(), "4,0");
  Feed("c");
  EXPECT_EQ(grid.At(4, 0).ch, 'c');
}

TEST_F(AnsiInterpreterTest, MovingPastTheBottomScrollsTheWholeScreen) {
  // Rows are marked A to Y in column 0, so the letter found in a row tells how far the screen has
  // moved.
  for (int r = 0; r < 25; ++r) grid.At(r, 0).ch = static_cast<std::uint8_t>('A' + r);
  ansi.SetAttribute(0x4E);
  grid.SetCursor(24, 5);
  Feed("\n");
  EXPECT_EQ(Cursor(), "24,5");
  EXPECT_EQ(grid.At(0, 0).ch, 'B');
  EXPECT_EQ(grid.At(23, 0).ch, 'Y');
  // The current attribute is 0x4E here, yet the row that scrolls in does not take it, unlike cells
  // blanked by an erase sequence.
  EXPECT_EQ(grid.At(24, 0), (Cell{' ', 0x07})) << "the new line is blank light grey";

  grid.SetCursor(24, 79);
  Feed("z");
  // The z is written in the bottom right corner first and the wrap scrolls afterwards, so it ends
  // up one row higher.
  EXPECT_EQ(grid.At(23, 79), (Cell{'z', 0x4E}));
  EXPECT_EQ(grid.At(0, 0).ch, 'C');
  EXPECT_EQ(Cursor(), "24,0");
}

TEST_F(AnsiInterpreterTest, UnknownAndBrokenSequencesAreConsumed) {
  // The two-byte escapes are split into two literals because a hex escape takes in all the hex
  // digits that follow: "\x1bc" would be read as one number.
  const char* cases[] = {
      "\x1b[?25l",             // private marker
      "\x1b[?7h",
      "\x1b[>0c",
      "\x1b[38:5:1m",          // sub-parameters
      "\x1b[6n",               // device status report: no reply, no glyph
      "\x1b[1 q",              // intermediate byte
      "\x1b[1;2 5q",           // parameter after an intermediate
      "\x1b[12\x80",           // a high byte breaks the sequence
      "\x1b[12\x7f",
      "\x1b" "c",              // two-byte escapes
      "\x1b" "7",
      "\x1b(B",                // character set selection
      "\x1b\x1b[1;1H",         // a second ESC starts over
      "\x1b[1\x18",            // CAN abandons
      "\x1b[1\x1a",            // SUB abandons
      "\x1b[1111111111111111111111111111111111111111111111111111111111111111m",
      "\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;31m",
  };
  for (const char* seq : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(seq)));
    // A fresh pair for each sequence keeps one that was left open from swallowing the start of the
    // next case.
    ScreenGrid g;
    AnsiInterpreter a(g);
    for (char c : std::string(seq) + "ok") a.Feed(static_cast<std::uint8_t>(c));
    // A byte that leaked out as a glyph would push "ok" to the right, and a sequence still open
    // would swallow part of it.
    EXPECT_EQ(g.RowText(0).substr(0, 3), "ok ");
    // The overlong colour sequences are dropped as a whole: had the leading 1s or the final 31
    // been applied, the text would be bright or red.
    EXPECT_EQ(g.At(0, 0).attr, 0x07);
  }
}

TEST_F(AnsiInterpreterTest, AControlByteInsideASequenceActsAndTheSequenceGoesOn) {
  grid.SetCursor(5, 10);
  // CR acts at once without ending the sequence, unlike CAN and SUB, which abandon it.
  Feed("\x1b[3\r1m*");
  EXPECT_EQ(grid.At(5, 0), (Cell{'*', 0x04})) << "CR moved the cursor; the parameters read 31";
}

TEST_F(AnsiInterpreterTest, ASequenceSplitByteByByteMatchesTheWholeFeed) {
  const std::string art =
      "\x1b[2J\x1b[1;33;44mTavrin\x1b[0m\r\n\x1b[5;10H\x1b[31mred\x1b[K\x1b[s\x1b[20;1H"
      "\x1b[7mrev\x1b[u\x1b[2Aup\x1b[3Cx\x1b[?25l\x1b[1 qafter\x1b[1Kend";
  ScreenGrid whole;
  AnsiInterpreter wholeAnsi(whole);
  for (char c : art) wholeAnsi.Feed(static_cast<std::uint8_t>(c));

  // A fresh interpreter per split point proves that no split loses state.
  for (std::size_t split = 1; split < art.size(); ++split) {
    SCOPED_TRACE(split);
    ScreenGrid g;
    AnsiInterpreter a(g);
    for (char c : art.substr(0, split)) a.Feed(static_cast<std::uint8_t>(c));
    for (char c : art.substr(split)) a.Feed(static_cast<std::uint8_t>(c));
    for (int r = 0; r < 25; ++r) ASSERT_EQ(g.RowText(r), whole.RowText(r)) << "row " << r;
    ASSERT_EQ(g.At(19, 0).attr, whole.At(19, 0).attr);
    ASSERT_EQ(g.CursorRow(), whole.CursorRow());
    ASSERT_EQ(g.CursorCol(), whole.CursorCol());
  }
  EXPECT_EQ(whole.RowText(0).substr(0, 6), "Tavrin");
  EXPECT_EQ(whole.At(0, 0).attr, 0x1E);
  EXPECT_EQ(whole.At(4, 9), (Cell{'r', 0x04}));
  // The reverse acts on red over black, 0x04, and so gives black on red, 0x40.
  EXPECT_EQ(whole.At(19, 0), (Cell{'r', 0x40}));
  // The restored cursor at row 4, column 12 goes up two rows. "up" ends at column 14, the move
  // leads to 17, and "x" and "after" end at 23. Erasing from the line start blanks columns 0 to
  // 23, and "end" is then written from 23 on.
  EXPECT_EQ(whole.RowText(2).substr(0, 27), std::string(23, ' ') + "end ")
      << "1K erased \"up\", \"x\" and \"after\" through the cursor";
}

TEST(AnsiInterpreterGarbageTest, RandomBytesNeverLeaveTheParserStuck) {
  // Bytes weighted towards the ones that steer the parser, with a fixed seed.
  const std::string alphabet = "\x1b\x1b\x1b[[[;;;0123456789?: !HfABCDJKmsu\r\n\b\t\x18\x80\xff";
  // The generator is not seeded again per round, so rounds get different bytes. The engine's
  // sequence is fixed by the C++ standard but the distribution's method is not, so another
  // standard library may produce other bytes from the same seed.
  std::mt19937 random(20240601);
  std::uniform_int_distribution<int> pick(0, static_cast<int>(alphabet.size()) - 1);
  std::uniform_int_distribution<int> anyByte(0, 255);
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    ScreenGrid grid;
    AnsiInterpreter ansi(grid);
    for (int i = 0; i < 2000; ++i) {
      // One byte in seven is drawn from the full range, which brings in values the alphabet lacks.
      const int b = i % 7 == 0 ? anyByte(random) : static_cast<unsigned char>(alphabet[pick(random)]);
      ansi.Feed(static_cast<std::uint8_t>(b));
      // The cursor is checked after every byte, so a failure points at the byte that moved it off
      // the grid and not at a later one.
      ASSERT_LT(grid.CursorRow(), ScreenGrid::kRows);
      ASSERT_LT(grid.CursorCol(), ScreenGrid::kCols);
    }
    // CAN ends whatever sequence was open; what follows is ordinary text again.
    for (char c : std::string("\x18\x1b[0m\x1b[1;1Hok")) ansi.Feed(static_cast<std::uint8_t>(c));
    // The reset and the move home come before "ok" because the random bytes may have left any
    // colour and any cursor position.
    EXPECT_EQ(grid.At(0, 0), (Cell{'o', 0x07}));
    EXPECT_EQ(grid.At(0, 1), (Cell{'k', 0x07}));
  }
}

}  // namespace
}  // namespace tavrin

#include "drivers/local_console.h"

#include <gtest/gtest.h>

#include <string>

#include "support/fakes.h"

namespace tavrin {
namespace {

class LocalConsoleTest : public testing::Test {
 protected:
  // Row r starts with the letter 'A' + r; rows 23 and 24 carry status text in their colours.
  void LabelRows() {
    for (int r = 0; r < ScreenGrid::kRows; ++r)
      console.Grid().At(r, 0).ch = static_cast<std::uint8_t>('A' + r);
    console.Grid().At(23, 1) = Cell{'S', 0x70};
    console.Grid().At(24, 1) = Cell{'T', 0x1F};
  }
  void ExpectStatusRowsKept() {
    EXPECT_EQ(console.Grid().At(23, 0).ch, 'X');
    EXPECT_EQ(console.Grid().At(23, 1), (Cell{'S', 0x70}));
    EXPECT_EQ(console.Grid().At(24, 0).ch, 'Y');
    EXPECT_EQ(console.Grid().At(24, 1), (Cell{'T', 0x1F}));
  }
  std::string Cursor() const {
    const std::uint16_t word = console.GetCursor();
    return std::to_string(word >> 8) + "," + std::to_string(word & 0xFF);
  }

  test::FakeKeyboard keyboard;
  test::FakeView view;
  LocalConsole console{keyboard, &view};
};

TEST_F(LocalConsoleTest, CrLfOnTheLastCallerRowScrollsOnlyTheCallerArea) {
  LabelRows();
  console.SetCursor(22 * 256 + 17);
  console.WriteLocal("\r\n");
  EXPECT_EQ(Cursor(), "22,0");
  EXPECT_EQ(console.Grid().At(0, 0).ch, 'B');
  EXPECT_EQ(console.Grid().At(21, 0).ch, 'W');
  EXPECT_EQ(console.Grid().RowText(22), std::string(80, ' '));
  EXPECT_EQ(console.Grid().At(22, 0).attr, 0x07);
  ExpectStatusRowsKept();
}

TEST_F(LocalConsoleTest, TextPastColumn79OnRow22ContinuesAtTheStartOfRow22) {
  LabelRows();
  console.SetCursor(22 * 256 + 75);
  console.WriteLocal("12345678");
  EXPECT_EQ(console.Grid().RowText(21).substr(75), "12345");
  EXPECT_EQ(console.Grid().RowText(22).substr(0, 4), "678 ");
  EXPECT_EQ(Cursor(), "22,3");
  EXPECT_EQ(console.Grid().At(20, 0).ch, 'V') << "exactly one scroll";
  ExpectStatusRowsKept();
}

TEST_F(LocalConsoleTest, ALineFeedAtTheEndOfAWriteDoesNotLeaveTheCursorOnTheStatusRows) {
  LabelRows();
  console.SetCursor(22 * 256 + 5);
  console.WriteLocal("\n");
  EXPECT_EQ(Cursor(), "22,0");
  EXPECT_EQ(console.Grid().At(0, 0).ch, 'B');
  ExpectStatusRowsKept();
}

TEST_F(LocalConsoleTest, ACursorOnAStatusRowIsMovedBackBeforeTheFirstByte) {
  LabelRows();
  console.SetCursor(24 * 256 + 40);
  console.WriteLocal("Z");
  EXPECT_EQ(console.Grid().At(21, 0).ch, 'W') << "the caller area scrolled once";
  EXPECT_EQ(console.Grid().At(22, 0).ch, 'Z');
  EXPECT_EQ(Cursor(), "22,1");
  ExpectStatusRowsKept();
}

TEST_F(LocalConsoleTest, TextPositionedOnAStatusRowByAnsiLandsOnRow22Instead) {
  LabelRows();
  console.WriteLocal("\x1b[25;40Hxyz");
  EXPECT_EQ(console.Grid().RowText(22).substr(0, 4), "xyz ");
  EXPECT_EQ(console.Grid().At(21, 0).ch, 'W');
  ExpectStatusRowsKept();
}

TEST_F(LocalConsoleTest, ManyLinesScrollTheCallerAreaAndNeverTouchTheStatusRows) {
  LabelRows();
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\r\n";
  console.WriteLocal(text);
  EXPECT_EQ(console.Grid().RowText(21).substr(0, 8), "line 39 ");
  EXPECT_EQ(console.Grid().RowText(0).substr(0, 8), "line 18 ");
  EXPECT_EQ(Cursor(), "22,0");
  ExpectStatusRowsKept();
}

TEST_F(LocalConsoleTest, ClearScreenSequenceReachesTheStatusRows) {
  LabelRows();
  console.WriteLocal("\x1b[2J");
  for (int r = 0; r < ScreenGrid::kRows; ++r) EXPECT_EQ(console.Grid().RowText(r), std::string(80, ' '));
  EXPECT_EQ(Cursor(), "0,0");
}

TEST_F(LocalConsoleTest, EveryVisibleChangeIsRendered) {
  struct Case {
    const char* name;
    void (*act)(LocalConsole&);
  };
  const Case cases[] = {
      {"WriteLocal", [](LocalConsole& c) { c.WriteLocal("x"); }},
      {"WriteLocal empty", [](LocalConsole& c) { c.WriteLocal(""); }},
      {"ClearCallerArea", [](LocalConsole& c) { c.ClearCallerArea(); }},
      {"ClearWholeScreen", [](LocalConsole& c) { c.ClearWholeScreen(); }},
      {"ScrollWindowUp", [](LocalConsole& c) { c.ScrollWindowUp(0, 0, 3, 3, 1, 7); }},
      {"SetCursor", [](LocalConsole& c) { c.SetCursor(0x0102); }},
      {"ShowCursor", [](LocalConsole& c) { c.ShowCursor(0); }},
      {"WriteAtCursor", [](LocalConsole& c) { c.WriteAtCursor("st"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = view.renders;
    c.act(console);
    EXPECT_GE(view.renders, before + 1);
  }
}

TEST_F(LocalConsoleTest, ClearsBlankTheirRowsAndHome) {
  LabelRows();
  console.Ansi().SetAttribute(0x4F);
  console.SetCursor(10 * 256 + 10);
  console.ClearCallerArea();
  EXPECT_EQ(Cursor(), "0,0");
  EXPECT_EQ(console.Grid().At(0, 0), (Cell{' ', 0x07}));
  EXPECT_EQ(console.Grid().At(22, 79), (Cell{' ', 0x07}));
  ExpectStatusRowsKept();

  console.SetCursor(10 * 256 + 10);
  console.ClearWholeScreen();
  EXPECT_EQ(Cursor(), "0,0");
  EXPECT_EQ(console.Grid().At(23, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(console.Grid().At(24, 1), (Cell{' ', 0x07}));
}

TEST_F(LocalConsoleTest, ScrollWindowUpIsTheVideoScrollService) {
  LabelRows();
  console.ScrollWindowUp(23, 0, 24, 79, 0, 0x70);
  EXPECT_EQ(console.Grid().At(23, 0), (Cell{' ', 0x70}));
  EXPECT_EQ(console.Grid().At(24, 1), (Cell{' ', 0x70}));
  EXPECT_EQ(console.Grid().At(22, 0).ch, 'W');
  console.ScrollWindowUp(0, 0, 22, 79, 2, 0x07);
  EXPECT_EQ(console.Grid().At(0, 0).ch, 'C');
  EXPECT_EQ(console.Grid().At(20, 0).ch, 'W');
  EXPECT_EQ(console.Grid().At(21, 0).ch, ' ');
}

TEST_F(LocalConsoleTest, CursorWordIsRowTimes256PlusColumn) {
  console.SetCursor(0x0A1B);
  EXPECT_EQ(console.Grid().CursorRow(), 10);
  EXPECT_EQ(console.Grid().CursorCol(), 27);
  EXPECT_EQ(console.GetCursor(), 0x0A1B);
  console.SetCursor(0xFFFF);
  EXPECT_EQ(console.GetCursor(), 24 * 256 + 79) << "clamped to the screen";
}

TEST_F(LocalConsoleTest, ShowCursorLooksOnlyAtTheLowByte) {
  struct Case {
    std::int16_t flag;
    bool visible;
  };
  const Case cases[] = {{0, false}, {1, true}, {256, false}, {257, true}, {-256, false}, {-1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flag);
    console.ShowCursor(c.visible ? 0 : 1);
    console.ShowCursor(c.flag);
    EXPECT_EQ(console.Grid().CursorVisible(), c.visible);
  }
}

TEST_F(LocalConsoleTest, WriteAtCursorKeepsAttributesAndNeverWrapsOrScrolls) {
  LabelRows();
  console.SetCursor(24 * 256 + 75);
  console.WriteAtCursor("\x1b[2Jabcdefgh");
  EXPECT_EQ(console.Grid().At(24, 75), (Cell{'\x1b', 0x07})) << "no ANSI interpretation";
  EXPECT_EQ(console.Grid().At(24, 79).ch, 'a');
  EXPECT_EQ(console.Grid().At(0, 0).ch, 'A') << "no scroll, nothing past column 79";
  EXPECT_EQ(console.Grid().RowText(0).substr(0, 2), "A ");
  EXPECT_EQ(console.GetCursor() >> 8, 24);

  console.SetCursor(10 * 256 + 78);
  console.WriteAtCursor("xyz");
  EXPECT_EQ(console.Grid().RowText(10).substr(78), "xy");
  EXPECT_EQ(console.Grid().At(11, 0).ch, 'L') << "nothing spills into the next row";
  EXPECT_EQ(Cursor(), "10,79");

  console.SetCursor(23 * 256 + 1);
  console.WriteAtCursor("QR");
  EXPECT_EQ(console.Grid().At(23, 1), (Cell{'Q', 0x70})) << "the cell keeps its attribute";
  EXPECT_EQ(console.Grid().At(23, 2), (Cell{'R', 0x07}));
  EXPECT_EQ(Cursor(), "23,3");
}

TEST_F(LocalConsoleTest, WriteAtCursorWithEmptyTextDoesNothing) {
  console.SetCursor(5 * 256 + 5);
  const int renders = view.renders;
  console.WriteAtCursor("");
  EXPECT_EQ(Cursor(), "5,5");
  EXPECT_EQ(view.renders, renders);
}

TEST_F(LocalConsoleTest, ReadKeyGivesTheCharacterOr256PlusScan) {
  keyboard.keys = {MakeKeyWord(kScanF5, 0), MakeKeyWord(kScanEscape, 27), MakeKeyWord(30, 'a'),
                   MakeKeyWord(kScanEnter, 13), MakeKeyWord(kScanCtrlF10, 0)};
  EXPECT_EQ(console.ReadKey(), 319);
  EXPECT_EQ(console.ReadKey(), 27);
  EXPECT_EQ(console.ReadKey(), 97);
  EXPECT_EQ(console.ReadKey(), 13);
  EXPECT_EQ(console.ReadKey(), 256 + 103);
  EXPECT_EQ(console.ReadKey(), 0) << "nothing waiting";
}

TEST_F(LocalConsoleTest, PeekKeyLeavesTheKeyWaiting) {
  EXPECT_EQ(console.PeekKey(), 0);
  EXPECT_TRUE(keyboard.keys.empty());
  keyboard.Press(kScanF8);
  EXPECT_EQ(console.PeekKey(), MakeKeyWord(kScanF8, 0));
  EXPECT_EQ(console.PeekKey(), MakeKeyWord(kScanF8, 0));
  EXPECT_EQ(keyboard.keys.size(), 1u);
}

TEST_F(LocalConsoleTest, SuspendAndResumeGoToTheViewAndResumeRedraws) {
  console.SuspendTerminal();
  EXPECT_EQ(view.suspends, 1);
  const int renders = view.renders;
  console.ResumeTerminal();
  EXPECT_EQ(view.resumes, 1);
  EXPECT_EQ(view.renders, renders + 1);
  EXPECT_FALSE(console.HasTerminal()) << "the fake view is not a terminal";
}

TEST(LocalConsoleHeadlessTest, WorksWithoutAView) {
  test::FakeKeyboard keyboard;
  LocalConsole console(keyboard, nullptr);
  console.WriteLocal("hello");
  console.SuspendTerminal();
  console.ResumeTerminal();
  console.Refresh();
  EXPECT_FALSE(console.HasTerminal());
  EXPECT_EQ(console.Grid().RowText(0).substr(0, 5), "hello");
  EXPECT_EQ(console.KeyboardFd(), -1);
}

// Plain text is written in runs; the screen must come out as if every byte were written alone,
// across wraps on the last caller row, scrolling, colours and sequences inside the text.
TEST(LocalConsoleRunsTest, WholeTextAndByteByByteGiveTheSameScreen) {
  std::string text;
  for (int line = 0; line < 30; ++line) {
    text += "\x1b[0;1;3" + std::to_string(line % 8) + "m";
    text += std::string(static_cast<std::size_t>(line * 7 % 95), static_cast<char>('A' + line % 26));
    text += line % 3 == 0 ? "\r\n" : " \xB3\xC4 \x1b[5Cx\x1b[2D\r\n";
  }
  text += "\x1b[23;70Hstatus row reach" + std::string(100, '#');
  NoKeyboard keyboardA;
  NoKeyboard keyboardB;
  LocalConsole whole(keyboardA, nullptr);
  LocalConsole single(keyboardB, nullptr);
  whole.WriteLocal(text);
  for (char c : text) single.WriteLocal(std::string_view(&c, 1));
  for (int row = 0; row < ScreenGrid::kRows; ++row)
    for (int col = 0; col < ScreenGrid::kCols; ++col)
      ASSERT_EQ(whole.Grid().At(row, col), single.Grid().At(row, col)) << row << "," << col;
  EXPECT_EQ(whole.GetCursor(), single.GetCursor());
  EXPECT_EQ(whole.Grid().RowText(23), std::string(80, ' ')) << "text reached a status row";
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// Text written while no view shows the screen is gathered and drawn in one go, skipping lines
// that scroll away. Whatever is written, in whatever pieces, every look must see exactly the
// screen a console with a view (which draws each write at once) shows.
class GatheredScreen : public testing::Test {
 protected:
  // Writes text in pieces of at most step bytes to both consoles, looking at the gathered one
  // between pieces when look is set, and compares every cell, the cursor and the attribute.
  void WriteBoth(const std::string& text, std::size_t step, bool look) {
    for (std::size_t i = 0; i < text.size(); i += step) {
      const std::string_view piece = std::string_view(text).substr(i, step);
      gathered.WriteLocal(piece);
      drawn.WriteLocal(piece);
      if (look) (void)gathered.GetCursor();
    }
    ExpectSame();
  }
  void ExpectSame() {
    for (int row = 0; row < ScreenGrid::kRows; ++row) {
      for (int col = 0; col < ScreenGrid::kCols; ++col) {
        ASSERT_EQ(gathered.Grid().At(row, col), drawn.Grid().At(row, col))
            << "row " << row << " col " << col;
      }
    }
    EXPECT_EQ(gathered.GetCursor(), drawn.GetCursor());
    EXPECT_EQ(gathered.Ansi().Attribute(), drawn.Ansi().Attribute());
  }
  void Start(std::uint16_t cursor) {
    for (LocalConsole* c : {&gathered, &drawn}) {
      c->ScrollWindowUp(23, 0, 24, 79, 0, 0x70);
      c->SetCursor(23 << 8);
      c->WriteAtCursor("status row");
      c->SetCursor(cursor);
    }
  }

  test::FakeKeyboard keyboard;
  test::FakeView view;
  LocalConsole gathered{keyboard, nullptr};
  LocalConsole drawn{keyboard, &view};
};

std::string Lines(int count, int width, const char* end) {
  std::string text;
  for (int n = 0; n < count; ++n) {
    std::string line = "line " + std::to_string(n) + " ";
    while (static_cast<int>(line.size()) < width) line += static_cast<char>('a' + line.size() % 26);
    text += line + end;
  }
  return text;
}

TEST_F(GatheredScreen, LooksTheSameAsDrawingEveryWriteAtOnce) {
  struct Case {
    const char* name;
    std::uint16_t cursor;
    std::string text;
  };
  const Case cases[] = {
      {"many short lines", 0, Lines(300, 50, "\r\n")},
      {"exactly a screen", 0, Lines(23, 40, "\r\n")},
      {"one line past a screen", 0, Lines(24, 40, "\r\n")},
      {"lines that wrap", 5 * 256 + 70, Lines(100, 170, "\r\n")},
      {"a line of exactly 80", 0, Lines(40, 80, "\r\n")},
      {"line feeds alone", 3 * 256 + 10, Lines(60, 30, "\n")},
      {"carriage returns alone", 0, Lines(10, 30, "\r") + Lines(30, 20, "\r\n")},
      {"from a status row", 24 * 256 + 5, Lines(50, 30, "\r\n")},
      {"colour in the middle", 0, Lines(40, 30, "\r\n") + "\x1b[1;31mred\r\n" + Lines(40, 30, "\r\n")},
      {"a sequence cut in two", 0, Lines(30, 30, "\r\n") + "\x1b[3" + "1mx" + Lines(30, 30, "\r\n")},
      {"controls", 0, Lines(30, 30, "\r\n") + "a\tb\bc\x07" + Lines(30, 30, "\r\n")},
      {"high bytes", 0, std::string(500, '\xdb') + "\r\n" + Lines(30, 10, "\r\n")},
      {"an empty text", 7 * 256 + 3, ""},
  };
  for (const Case& c : cases) {
    for (std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, c.text.size() + 1}) {
      for (bool look : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.name << ", pieces of " << step
                                        << (look ? ", looked at between" : ""));
        gathered.ClearWholeScreen();
        drawn.ClearWholeScreen();
        gathered.Ansi().SetAttribute(0x07);
        drawn.Ansi().SetAttribute(0x07);
        Start(c.cursor);
        ASSERT_NO_FATAL_FAILURE(WriteBoth(c.text, step, look));
      }
    }
  }
}

TEST_F(GatheredScreen, GathersUntilLookedAtOrFull) {
  gathered.WriteLocal(Lines(10, 30, "\r\n"));
  EXPECT_EQ(gathered.Grid().RowText(0).substr(0, 6), "line 0") << "a look draws what was gathered";
  gathered.ClearWholeScreen();
  const std::string big = Lines(1000, 50, "\r\n");
  gathered.WriteLocal(big);
  drawn.WriteLocal(big);
  ExpectSame();
}

}  // namespace
}  // namespace tavrin

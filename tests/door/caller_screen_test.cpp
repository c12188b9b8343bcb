#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/door_harness.h"
#include "support/vterm_screen.h"

namespace tavrin::test {
namespace {

// The test terminal is fed as bytes are read, so a UTF-8 character may be cut between two
// pieces at any point; it must still show as one character.
TEST(CallerScreen, TestTerminalTakesCharactersCutBetweenPieces) {
  const std::string text =
      "A\xE2\x95\x90\xC3\xBC\xF0\x9F\x98\x80Z";  // A, U+2550, u-umlaut, U+1F600, Z
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    SCOPED_TRACE(cut);
    VtermScreen screen(2, 10);
    screen.Feed(text.substr(0, cut));
    screen.Feed(text.substr(cut));
    EXPECT_EQ(screen.At(0, 1), U'\u2550');
    EXPECT_EQ(screen.At(0, 2), U'\u00FC');
    EXPECT_EQ(screen.At(0, 3), U'\U0001F600');
    EXPECT_EQ(screen.At(0, 5), U'Z');  // the emoji takes two cells
  }
}

// What a colour caller receives, shown on an xterm-type terminal, matches the sysop's mirror
// cell for cell after each of the door's screen routines.
TEST(CallerScreen, ColourOutputLooksOnAnXtermAsOnTheMirror) {
  struct Case {
    const char* name;
    std::string typed;  // the caller's keys, there before the routine runs
    std::function<void(Door&)> act;
  };
  const std::vector<Case> cases = {
      {"a clear after text homes the cursor", "",
       [](Door& d) {
         d.Print("\r\n\r\n      old text", NewLine::kYes);
         d.ClearScreen();
         d.Print("new text");
       }},
      {"the any-key prompt is erased", "x",
       [](Door& d) {
         d.Print("\r\nResults", NewLine::kYes);
         d.PressAnyKey();
         d.Print("after");
       }},
      {"the MORE prompt is erased", "y",
       [](Door& d) {
         d.caller.pageLength = 3;
         d.info.paging.promptEnabled = 1;
         d.Print("one", NewLine::kYes);
         d.Print("two", NewLine::kYes);
         d.Print("three", NewLine::kYes);
         d.Print("four");
       }},
      {"a Backspace erases one cell", "ab\bc\r",
       [](Door& d) {
         std::string line(5, ' ');
         d.Print("Name: ");
         d.LineInput(line);
       }},
      {"cursor placing and code page 437 characters", "",
       [](Door& d) {
         d.ClearScreen();
         d.Print("\xDA\xC4\xC4\xBF\r\n\xB3\xB0\xDB\xB3\r\n\xC0\xC4\xC4\xD9", NewLine::kYes);
         d.LocateBoth(3, 19);
         d.Print("\x82\x81\x9A");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(true, true, 60));
    h.Type(c.typed);
    c.act(h.door);
    VtermScreen caller;
    caller.FeedCp437(h.TakeSent());
    EXPECT_TRUE(SameCallerRows(caller, h.console.Grid()));
    EXPECT_EQ(caller.CursorRow(), h.console.Grid().CursorRow());
    EXPECT_EQ(caller.CursorCol(), h.console.Grid().CursorCol());
  }
}

}  // namespace
}  // namespace tavrin::test

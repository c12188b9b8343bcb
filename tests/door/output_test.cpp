/*
 * Runs a Door inside a DoorHarness with a scripted caller, keyboard and clock, and compares the
 * exact bytes sent, the local screen rows and the paging state with what is expected. Input is
 * queued before the door acts, because a page prompt raised by NewLines reads its answer inside
 * that same call. The page check works from door.info.paging together with caller.pageLength, so
 * the paging tests set those fields by hand and then complete a page with one new line. Tests of
 * endings wrap the last action in ExpectExit and look at the bytes sent afterwards.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "support/door_harness.h"
#include "support/expected_text.h"

namespace tavrin::test {
namespace {

// Reset, bold and yellow: in colour mode this follows the erased prompt, so that text after the
// pause does not keep the prompt's colours.
const std::string kYellow = "\x1b[0;1;33m";
// Without its escape sequences this is the plain prompt, 32 columns wide with the closing blank.
// The erase sequences expected further down depend on that width; the Redisplay prompt is 45
// columns wide.
const std::string kShortPromptColour =
    "\x1b[1;31;40mMORE - \x1b[33m[\x1b[31mY\x1b[33m]es, [\x1b[31mN\x1b[33m]o, [\x1b[31mC\x1b[33m]ontinous"
    "\x1b[0m ";
const std::string kShortPromptPlain = "MORE - [Y]es, [N]o, [C]ontinous ";
const std::string kRedisplayPromptColour =
    "\x1b[1;31;40mMORE - \x1b[33m[\x1b[31mY\x1b[33m]es, [\x1b[31mN\x1b[33m]o, [\x1b[31mC\x1b[33m]ontinous, "
    "[\x1b[31mR\x1b[33m]edisplay\x1b[0m ";
const std::string kRedisplayPromptPlain = kMorePrompt;
const std::string kAnyKeyColour = kAnyKeyPromptColoured;

// Bytes that wipe n characters to the left of the cursor: step back, overwrite with a blank, step
// back again. Units(2) is "\b \b\b \b".
std::string Units(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\b \b";
  return s;
}

TEST(CallerOutput, RoutinesSendTheirExactBytes) {
  struct Case {
    const char* name;
    bool colour;
    std::function<void(Door&)> act;
    std::string sent;
    // The paging line count after the action. Each case starts a new harness, so it counts only
    // that action's line feeds: Print with NewLine::kYes gives 1, a bell or a colour sequence
    // gives 0.
    std::int16_t lineCount;
  };
  // NewLines and EraseChars treat a count below 1 as 1, so NewLines(-3) still sends one "\r\n" and
  // counts one line. PrintColour sends its sequence only in colour mode.
  const std::vector<Case> cases = {
      {"Print with new line and bell", true,
       [](Door& d) { d.Print("Hi", NewLine::kYes, Bell::kYes); }, "Hi\r\n\x07", 1},
      {"Print with neither", true, [](Door& d) { d.Print("Hi", NewLine::kNo, Bell::kNo); }, "Hi",
       0},
      {"Print with the bell alone", true, [](Door& d) { d.Print("Hi", NewLine::kNo, Bell::kYes); },
       "Hi\x07", 0},
      {"PrintColour in colour mode", true, [](Door& d) { d.PrintColour("\x1b[31m"); }, "\x1b[31m",
       0},
      {"PrintColour in plain mode", false, [](Door& d) { d.PrintColour("\x1b[31m"); }, "", 0},
      {"NewLines(0)", false, [](Door& d) { d.NewLines(0); }, "\r\n", 1},
      {"NewLines(-3)", false, [](Door& d) { d.NewLines(-3); }, "\r\n", 1},
      {"NewLines(3)", false, [](Door& d) { d.NewLines(3); }, "\r\n\r\n\r\n", 3},
      {"EraseChars(0)", false, [](Door& d) { d.EraseChars(0); }, Units(1), 0},
      {"EraseChars(3)", false, [](Door& d) { d.EraseChars(3); }, Units(3), 0},
      {"PutChar line feed counts", false, [](Door& d) { d.PutChar(10); }, "\n", 1},
      {"PutChar carriage return", false, [](Door& d) { d.PutChar(13); }, "\r", 0},
      {"PutChar shown codes", false,
       [](Door& d) {
         // The negative-free codes from 32 to 255 tried here go out as single bytes, and of the
         // control codes backspace, tab and ESC do as well.
         for (std::int16_t c : {8, 9, 27, 32, 127, 255}) d.PutChar(c);
       },
       "\b\t\x1b \x7f\xff", 0},
      {"PutChar codes that write nothing", false,
       [](Door& d) {
         // Codes outside a byte must be rejected and not cut down: 315 would otherwise appear as
         // 315 - 256 = 59, a semicolon. Codes 7 and 12 write nothing here although Print's bell
         // and the plain-mode ClearScreen send those same bytes.
         for (std::int16_t c : {0, 1, 7, 12, 31, -2, 256, 315}) d.PutChar(c);
       },
       "", 0},
      {"ClearScreen in colour mode", true, [](Door& d) { d.ClearScreen(); }, "\x1b[2J\x1b[H", 0},
      {"ClearScreen in plain mode", false, [](Door& d) { d.ClearScreen(); }, "\x0c", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    // Start can fail with a fatal assertion, which by itself only leaves Start. The wrapper ends
    // the test too, so that no case runs on a half-started door.
    ASSERT_NO_FATAL_FAILURE(h.Start(true, c.colour, 60));
    c.act(h.door);
    EXPECT_EQ(h.TakeSent(), c.sent);
    EXPECT_EQ(h.door.info.paging.lineCount, c.lineCount);
  }
}

TEST(CallerOutput, ClearScreenKeepsTheStatusRows) {
  for (bool remote : {true, false}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(remote, true, 60));
    h.door.DrawStatus(StatusPage::kKeys);
    // Row 23 is saved after the status page is drawn, so the comparison below does not depend on
    // what that page says.
    const std::string status = h.Row(23);
    h.door.Print("old text", NewLine::kYes);
    h.door.ClearScreen();
    EXPECT_EQ(h.Row(0), std::string(80, ' '));
    EXPECT_EQ(h.Row(23), status);
    EXPECT_EQ(h.console.GetCursor(), 0);
    // The 1 comes from Print's new line: clearing the screen moves the cursor home but does not
    // start the line count again.
    EXPECT_EQ(h.door.info.paging.lineCount, 1);
  }
}

TEST(PageCheck, OutsideAFileDisplayOnlyWrapsTheCount) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, true, 60));
  h.door.caller.pageLength = 3;
  h.Type("n");
  // With a page length of 3 the count runs 1, 2, 0, 1, 2, 0, 1. Prompts were not enabled, so a
  // full page only sets the count back to 0 and sends nothing extra.
  h.door.NewLines(7);
  EXPECT_EQ(h.TakeSent(), "\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
  EXPECT_EQ(h.door.info.paging.lineCount, 1);
  EXPECT_EQ(h.door.GetKey(), 'N');  // the caller's byte was left alone
}

// One answer at a MORE prompt: the bytes already waiting when the page fills, and the three paging
// flags expected once the prompt has been left.
struct MoreCase {
  const char* name;
  PagePrompt mode;
  // When 1, letters are taken as typed, so a small "y" is no answer; when 0, small letters answer
  // as well.
  std::int16_t keepCase;
  std::string typed;
  std::int16_t abort;
  std::int16_t continuous;
  std::int16_t redisplay;
};

// The parameter chooses colour mode (true) or plain mode (false), since the two differ in both the
// prompt and the way it is erased.
class MorePrompt : public testing::TestWithParam<bool> {};

TEST_P(MorePrompt, TakesOnlyItsAnswers) {
  const bool colour = GetParam();
  // Keys that are no answer are consumed and the prompt goes on waiting, so "ycnC" with keepCase
  // set drops three letters and ends at the capital C. The string of ignored keys is built with an
  // explicit length of 7 because it contains a zero byte, where a plain literal would end.
  const std::vector<MoreCase> cases = {
      {"y", PagePrompt::kMore, 0, "y", 0, 0, 0},
      {"n stops the display", PagePrompt::kMore, 0, "n", 1, 0, 0},
      {"c goes on without pauses", PagePrompt::kMore, 0, "c", 0, 1, 0},
      {"Enter", PagePrompt::kMore, 0, "\r", 0, 0, 0},
      {"blank", PagePrompt::kMore, 0, " ", 0, 0, 0},
      {"ignored keys before y", PagePrompt::kMore, 0, std::string("x\x1b\b\x0b\x7f\0q", 7) + "y", 0,
       0, 0},
      {"r is no answer without Redisplay", PagePrompt::kMore, 0, "ry", 0, 0, 0},
      {"r with Redisplay", PagePrompt::kMoreWithRedisplay, 0, "r", 0, 0, 1},
      {"n with Redisplay", PagePrompt::kMoreWithRedisplay, 0, "N", 1, 0, 0},
      {"keep case takes only capitals", PagePrompt::kMore, 1, "ycnC", 0, 1, 0},
      {"keep case still takes Enter", PagePrompt::kMoreWithRedisplay, 1, "r\r", 0, 0, 0},
  };
  for (const MoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(true, colour, 60));
    PagingState& p = h.door.info.paging;
    h.door.caller.pageLength = 2;
    h.door.info.keepCase = c.keepCase;
    // One line short of the page length of 2, so the single new line below completes the page and
    // raises the prompt.
    p.lineCount = 1;
    p.promptEnabled = 1;
    p.promptMode = c.mode;
    h.Type(c.typed);

    h.door.NewLines(1);

    const bool redisplay = c.mode == PagePrompt::kMoreWithRedisplay;
    std::string expected = "\r\n";
    if (colour) {
      expected += redisplay ? kRedisplayPromptColour : kShortPromptColour;
      // Colour mode erases the prompt by moving left over its full width and clearing to the end
      // of the line; plain mode has no escape sequences and needs one backspace unit per column.
      expected += redisplay ? "\x1b[45D\x1b[K" : "\x1b[32D\x1b[K";
      expected += kYellow;
    } else {
      expected += redisplay ? kRedisplayPromptPlain : kShortPromptPlain;
      expected += Units(redisplay ? 45 : 32);
    }
    // Stopping the display adds a new line after the prompt has been erased.
    if (c.abort == 1) expected += "\r\n";
    EXPECT_EQ(h.TakeSent(), expected);
    EXPECT_EQ(p.abortRequested, c.abort);
    EXPECT_EQ(p.continuous, c.continuous);
    EXPECT_EQ(p.redisplayRequested, c.redisplay);
    // The prompt sets the count back to 0. After an abort the extra new line has already been
    // counted, hence 1.
    EXPECT_EQ(p.lineCount, c.abort == 1 ? 1 : 0);
    // The bytes typed must be used up to the last one, the ignored keys included.
    EXPECT_EQ(h.serial.ComRxEmpty(), 1);
    EXPECT_FALSE(h.console.Grid().CursorVisible());
  }
}

INSTANTIATE_TEST_SUITE_P(ColourAndPlain, MorePrompt, testing::Bool(),
                         [](const auto& info) { return info.param ? "Colour" : "Plain"; });

TEST(PageCheck, AnyKeyModePausesWithPressAnyKey) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, true, 60));
  h.door.caller.pageLength = 1;
  h.door.info.paging.promptEnabled = 1;
  h.door.info.paging.promptMode = PagePrompt::kAnyKey;
  // One pause consumes both waiting bytes, the ESC and the letter, so neither is left over as
  // input for what comes next.
  h.Type("\x1bz");
  h.door.NewLines(1);
  // The any-key prompt is 28 columns wide, which gives the cursor movement that erases it.
  EXPECT_EQ(h.TakeSent(), "\r\n" + kAnyKeyColour + "\x1b[28D\x1b[K" + kYellow);
  EXPECT_EQ(h.serial.ComRxEmpty(), 1);
  EXPECT_FALSE(h.console.Grid().CursorVisible());
}

// A page length of 0 switches the continuous flag on instead of pausing. Ctrl-K or Ctrl-X switches
// it off again, and the prompt then appears on the same new line.
TEST(PageCheck, PageLengthZeroRunsContinuouslyUntilCtrlKOrCtrlX) {
  struct Case {
    const char* name;
    std::string callerTyped;
    std::string localTyped;
    bool prompted;
  };
  // Where a prompt is expected, a "y" waits behind the control key to answer it; without that the
  // prompt would wait for input until the inactivity ending. In the last case the sysop's Ctrl-K
  // is taken first and the caller's "a" after it, so the "a" counts and no prompt comes.
  const std::vector<Case> cases = {
      {"nothing typed", "", "", false},
      {"another key is taken and dropped", "a", "", false},
      {"caller's Ctrl-K", "\x0by", "", true},
      {"sysop's Ctrl-X", "", "\x18y", true},
      {"the caller's byte taken last decides", "a", "\x0b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
    h.door.caller.pageLength = 0;
    h.door.info.paging.promptEnabled = 1;
    h.Type(c.callerTyped);
    h.keyboard.Type(c.localTyped);
    h.door.NewLines(1);
    EXPECT_EQ(h.TakeSent(), c.prompted ? "\r\n" + kShortPromptPlain + Units(32) : "\r\n");
    // Answering "y" leaves the flag off, while the unprompted cases end with it on.
    EXPECT_EQ(h.door.info.paging.continuous, c.prompted ? 0 : 1);
    EXPECT_EQ(h.serial.ComRxEmpty(), 1);
    EXPECT_TRUE(h.keyboard.keys.empty());
  }
}

// A local key without a character is no input for the continuous-mode check, and it no longer
// waits in front of the caller's Ctrl-K either: the page check has taken it first.
TEST(PageCheck, AnExtendedLocalKeyDoesNotHideTheCallersCtrlKInContinuousMode) {
  for (std::uint8_t scan : {kScanLeft, kScanUp, kScanDown, kScanIns}) {
    SCOPED_TRACE(static_cast<int>(scan));
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
    h.door.caller.pageLength = 1;
    h.door.info.paging.promptEnabled = 1;
    // Continuous mode is set directly here, as an answer of C would leave it, so the page length
    // of 1 alone would not cause a prompt.
    h.door.info.paging.continuous = 1;
    h.keyboard.Press(scan);
    h.Type("\x0by");
    h.door.NewLines(1);
    EXPECT_EQ(h.TakeSent(), "\r\n" + kShortPromptPlain + Units(32));
    EXPECT_EQ(h.door.info.paging.continuous, 0);
    EXPECT_TRUE(h.keyboard.keys.empty());
    EXPECT_EQ(h.serial.ComRxEmpty(), 1);
  }
}

// Every local key without a character is taken where the page check looks: a sysop key is
// carried out at once (Up and Down change the time there and then), any other is dropped, so
// none is left standing in front of the caller's Ctrl-K or Ctrl-X.
TEST(PageCheck, ServesSysopKeysDuringOutput) {
  struct Case {
    const char* name;
    KeyWord key;
    // Whether the key has gone from the keyboard queue after one printed line, be it carried out
    // or dropped.
    bool served;
    std::int16_t adjustment;
  };
  // End's scan code is served even when the key word also carries the character '1', whereas the
  // letter 'a' stays queued for a later key read.
  const std::vector<Case> cases = {
      {"End", MakeKeyWord(kScanEnd, 0), true, 0},
      {"keypad 1 shares End's scan code", MakeKeyWord(kScanEnd, '1'), true, 0},
      {"F1", MakeKeyWord(kScanF1, 0), true, 0},
      {"PgUp", MakeKeyWord(kScanPgUp, 0), true, 0},
      {"Up adds five minutes", MakeKeyWord(kScanUp, 0), true, 5},
      {"Down takes five minutes", MakeKeyWord(kScanDown, 0), true, -5},
      {"Left is taken and dropped", MakeKeyWord(kScanLeft, 0), true, 0},
      {"Ctrl-F10 is taken and dropped", MakeKeyWord(kScanCtrlF10, 0), true, 0},
      {"a letter is left for input", MakeKeyWord(0x1E, 'a'), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
    h.keyboard.keys.push_back(c.key);
    h.door.Print("line", NewLine::kYes);
    EXPECT_EQ(h.keyboard.keys.empty(), c.served);
    EXPECT_EQ(h.door.info.timeAdjustment, c.adjustment);
  }
}

TEST(PageCheck, SysopKeyDuringOutputShowsItsPage) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
  h.keyboard.Press(kScanEnd);
  h.door.Print("line", NewLine::kYes);
  // The first 28 columns are 12 blanks and the 16 characters of the F5 entry, enough to recognise
  // the page that End brings up.
  EXPECT_EQ(h.Row(23).substr(0, 28), "            [F5] = Dos Shell");
  // The status page belongs to the local screen; the caller receives just the printed line.
  EXPECT_EQ(h.TakeSent(), "line\r\n");
}

// The sysop's key is served from the keyboard alone: a byte the caller sent meanwhile (perhaps
// the Ctrl-K that stops a file display) is left where it is.
TEST(PageCheck, ASysopKeyLeavesTheCallersWaitingByteAlone) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
  // Another page is drawn first, so that a changed row 23 proves that End was carried out and not
  // merely removed from the queue.
  h.door.DrawStatus(StatusPage::kCaller);
  const std::string status = h.Row(23);
  h.Type("q");
  h.keyboard.Press(kScanEnd);
  h.door.NewLines(1);
  EXPECT_TRUE(h.keyboard.keys.empty());
  EXPECT_NE(h.Row(23), status);
  EXPECT_EQ(h.serial.ComRxEmpty(), 0);
  // The key read returns a capital because keepCase is not set; the byte waiting on the line was a
  // small "q".
  EXPECT_EQ(h.door.GetKey(), 'Q');
}

TEST(PageCheck, InactivityAtAOneLinePromptEndsTheDoorOnce) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
  h.door.caller.pageLength = 1;
  h.door.info.paging.promptEnabled = 1;
  // Nobody answers the prompt, so the wait ends the door. The ending's own new lines also complete
  // pages of one line, and they must not raise a second prompt with a second wait.
  h.ExpectExit([&] { h.door.NewLines(1); });
  const std::string sent = h.TakeSent();
  const std::string timeout = kNoResponse;
  const std::size_t first = sent.find(timeout);
  ASSERT_NE(first, std::string::npos);
  // The search restarts one byte after the first match, so a second copy of the message would be
  // found.
  EXPECT_EQ(sent.find(timeout, first + 1), std::string::npos);
  EXPECT_EQ(sent.find("MORE", sent.find("MORE") + 1), std::string::npos);
  // Pins the simulated time exactly; a second wait for input would move the clock beyond it.
  EXPECT_EQ(h.clock.ms, 244'000);
}

// Every ending leaves without a MORE or any-key prompt, also when its own new line completes a
// page of a file display.
TEST(PageCheck, AnEndingShowsNoPrompt) {
  enum class Ending { kThrowOut, kTimeUp, kInactive };
  struct Case {
    const char* name;
    Ending ending;
    PagePrompt promptMode;
    // The message that marks where the ending starts in the sent bytes. Prompts are looked for
    // only from there on, because the inactivity case properly shows one before it.
    const char* text;
  };
  const Case cases[] = {
      {"F8 at a MORE prompt", Ending::kThrowOut, PagePrompt::kMoreWithRedisplay,
       "Returning You To The BBS\r\n"},
      {"F8 at an any-key pause", Ending::kThrowOut, PagePrompt::kAnyKey,
       "Returning You To The BBS\r\n"},
      {"time up at a MORE prompt", Ending::kTimeUp, PagePrompt::kMoreWithRedisplay,
       kTimeExpired},
      {"inactivity at an any-key pause", Ending::kInactive, PagePrompt::kAnyKey,
       kNoResponse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
    // With one line to a page, each new line of the goodbye would be a reason to pause if the
    // ending did not suppress prompts.
    h.door.caller.pageLength = 1;
    h.door.info.paging.promptEnabled = 1;
    h.door.info.paging.promptMode = c.promptMode;
    const std::int64_t start = h.clock.ms;
    h.ExpectExit([&] {
      switch (c.ending) {
        // The key is only queued here; it is the key read that finds F8 and leaves the door.
        case Ending::kThrowOut:
          h.keyboard.Press(kScanF8);
          (void)h.door.GetKey();
          break;
        case Ending::kTimeUp:
          // Takes back the 60 minutes given to Start, so the next new line finds no time left.
          h.door.info.timeAdjustment = -60;
          h.door.NewLines(1);
          break;
        case Ending::kInactive:
          // The new line completes the page, and the pause then waits for a key that never comes.
          h.door.NewLines(1);
          break;
      }
    });
    const std::string sent = h.TakeSent();
    const std::size_t ending = sent.find(c.text);
    ASSERT_NE(ending, std::string::npos) << sent;
    EXPECT_EQ(sent.find("MORE", ending), std::string::npos) << sent;
    EXPECT_EQ(sent.find("Press [Any Key]", ending), std::string::npos) << sent;
    EXPECT_NE(sent.find("Returning to Test BBS.", ending), std::string::npos);
    if (c.ending == Ending::kThrowOut) {
      EXPECT_LE(h.clock.ms - start, 3000) << "the throw-out's pause and the goodbye only";
    }
  }
}

class RawOutput : public testing::Test {
 protected:
  // A fatal failure in SetUp makes the framework skip the test body, so the tests below can rely
  // on a started door.
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60)); }
  DoorHarness h;
};

TEST_F(RawOutput, WriteRawShowsTheTextLocallyThenSendsTheSameBytes) {
  // The door is in plain mode, yet the colour sequence goes out unchanged: unlike PrintColour,
  // WriteRaw does not filter by mode.
  h.door.WriteRaw("\x1b[1;31mHello\r\n");
  EXPECT_EQ(h.Row(0).substr(0, 5), "Hello");
  // Red is 4 and the bold bit adds 8, giving 0x0C on a black background.
  EXPECT_EQ(h.console.Grid().At(0, 0).attr, 0x0C);
  // The cursor is packed as row * 256 + column, both counted from 0; the line feed has moved it to
  // row 1, column 0.
  EXPECT_EQ(h.console.GetCursor(), 1 * 256 + 0);
  EXPECT_EQ(h.TakeSent(), "\x1b[1;31mHello\r\n");
}

TEST_F(RawOutput, TheLocalModeFlagIsReadAtEveryWrite) {
  h.door.WriteRaw("a");
  h.door.info.localMode = 1;
  h.door.WriteRaw("b");
  // With the flag set only the local cursor moves. Positions count from 1, so the "c" lands in row
  // 2, column 27 of the grid, and no position sequence appears among the sent bytes.
  h.door.LocateBoth(3, 28);
  h.door.info.localMode = 0;
  h.door.WriteRaw("c");
  EXPECT_EQ(h.TakeSent(), "ac");
  EXPECT_EQ(h.Row(2).substr(27, 2), "c ") << "the local screen got everything";
}

TEST_F(RawOutput, AnEmptyWriteStillFindsALostCarrier) {
  h.door.WriteRaw("");
  EXPECT_EQ(h.TakeSent(), "");
  h.Line().carrier = false;
  // The carrier is looked at only at intervals, so the clock must pass one interval before the
  // next write can notice the loss.
  h.clock.Advance(SerialPort::kCarrierLookMs);
  h.ExpectExit([&] { h.door.WriteRaw(""); });
  // Once the carrier is lost the door goes over to local mode and gives up the serial port.
  EXPECT_EQ(h.door.info.localMode, 1);
  EXPECT_FALSE(h.serial.Installed());
}

TEST_F(RawOutput, LocateBothMovesTheLocalCursorAndSendsThePosition) {
  struct Case {
    int row, col;
    const char* sent;
    std::uint16_t cursor;
  };
  // The sequence carries positions counted from 1 while the packed cursor counts from 0: 3;28
  // becomes 2 * 256 + 27 = 539.
  const Case cases[] = {
      {3, 28, "\x1b[3;28H", 2 * 256 + 27},
      {1, 1, "\x1b[1;1H", 0},
      {25, 80, "\x1b[25;80H", 24 * 256 + 79},
      {10, 5, "\x1b[10;5H", 9 * 256 + 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << ";" << c.col);
    const int renders = h.view.renders;
    h.door.LocateBoth(c.row, c.col);
    EXPECT_EQ(h.TakeSent(), c.sent);
    EXPECT_EQ(h.console.GetCursor(), c.cursor);
    // The move must be rendered at once, not left until some text is written.
    EXPECT_GT(h.view.renders, renders);
  }
}

TEST_F(RawOutput, PeekInputPrefersTheLocalKeyAndRemovesNothing) {
  struct Case {
    const char* name;
    std::deque<KeyWord> keys;
    std::string incoming;
    std::int16_t want;
    std::string callerKeys;  // what the key reads get from the caller afterwards; '~' a sequence
    std::int16_t afterWait = kKeyNone;  // the key a byte left waiting is once its wait is over
  };
  // A waiting local key settles the result even without a character: F1 in front of "xy" gives 0,
  // not 'x'. The byte 0x82 can only continue a UTF-8 character, so it is a key at once, while 0xe9
  // may begin one and is held back by GetKey although PeekInput already reports it.
  const Case cases[] = {
      {"nothing waiting", {}, "", 0, ""},
      {"a caller byte", {}, "xy", 'x', "xy"},
      {"a local character", {MakeKeyWord(30, 'a')}, "xy", 'a', "xy"},
      {"a local key without character", {MakeKeyWord(kScanF1, 0)}, "xy", 0, "xy"},
      {"a high caller byte", {}, "\x82", 0x82, "\x82"},
      // Letters as typed join UTF-8: a first byte waits for the rest of its character.
      {"a high caller byte that may start a UTF-8 character", {}, "\xe9", 0xe9, "", 0xe9},
      {"a caller's cursor key", {}, "\x1b[Ax", kKeyCallerSequence, "~x"},
      {"a caller's lone ESC before its wait is over", {}, "\x1b", 0, "", kKeyEscape},
  };
  h.door.info.keepCase = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.keyboard.keys = c.keys;
    h.Type(c.incoming);
    EXPECT_EQ(h.door.PeekInput(), c.want);
    EXPECT_EQ(h.door.PeekInput(), c.want) << "a second look sees the same";
    EXPECT_EQ(h.keyboard.keys.size(), c.keys.size());
    // The local keys are removed so that the reads below reach the caller's bytes. Reading these
    // to the end also leaves the line empty for the next case.
    h.keyboard.keys.clear();
    std::string taken;
    for (std::int16_t k; (k = h.door.GetKey()) != kKeyNone;)
      taken += k == kKeyCallerSequence ? '~' : static_cast<char>(k);
    EXPECT_EQ(taken, c.callerKeys);
    // A lone ESC left over is the Escape key once its wait is over, a lone first byte itself.
    h.clock.Advance(CallerKeyDecoder::kEscapeTimeoutMs);
    EXPECT_EQ(h.door.GetKey(), c.afterWait);
  }
}

TEST(RawOutputLocal, PeekInputWithoutASerialPortLooksOnlyAtTheKeyboard) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(false, false, 60));
  EXPECT_EQ(h.door.PeekInput(), 0);
  h.keyboard.Type("q");
  // PeekInput gives the letter as typed even with keepCase unset, where a key read gives the
  // capital.
  EXPECT_EQ(h.door.PeekInput(), 'q');
}

}  // namespace
}  // namespace tavrin::test

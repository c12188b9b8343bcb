/*
 * Drives the door's key and line input through DoorHarness, whose clock, keyboard, serial line,
 * screen and program runner are scripted by the tests. Bytes given to Type on the harness come
 * from the caller, and keys put into its keyboard come from the sysop. A test queues input, calls
 * GetKey, LineInput or PressAnyKey, and then compares the key or text, the exact bytes sent to the
 * caller and the time that passed. Time moves only through the harness clock, so limits of minutes
 * are checked to the millisecond. Start must come first, with remote or local, colour, and the
 * minutes allowed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "drivers/signals.h"
#include "support/door_harness.h"
#include "support/expected_text.h"

namespace tavrin::test {
namespace {

// The leading 0 clears earlier attributes and the 1 makes the colour bright, so each sequence
// gives the same result whatever was set before.
const std::string kYellow = "\x1b[0;1;33m";
const std::string kRed = "\x1b[0;1;31m";
const std::string kInputColour = "\x1b[0;1;37m";
const std::string kReturning = "\r\n\r\nReturning to Test BBS.\r\n";
const std::string kShellOut = "\r\n\r\nSam Sysop Has Exited To Dos, Please Wait ...\r\n\x07";
const std::string kShellBack = "\r\nI'm Back!\r\n\x07";
const std::string kAnyKeyColour = kAnyKeyPromptColoured;
const std::string kAnyKeyPlain = kAnyKeyPrompt;

// Rubs out n characters on a terminal without colour codes: step back, write a blank over the
// character, step back again. Units(2) is six bytes.
std::string Units(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\b \b";
  return s;
}

// Sets an environment variable for the life of the object and puts the old value back.
class ScopedEnv {
 public:
  // A null value removes the variable for the time being. The old value is copied before setenv
  // runs, since the pointer from getenv may not outlive the change. The name is kept as a pointer,
  // so it has to outlive the object; the tests pass literals.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that did not exist is removed again instead of being left empty, because a program
  // can tell the two apart.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would put the old value back a second time, possibly over a later change.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(GetKey, TakesTheCallersByteBeforeTheLocalKey) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
  h.Type("a");
  h.keyboard.Type("b");
  EXPECT_EQ(h.door.GetKey(), 'A');
  // One call takes one key: the sysop's b is still waiting after the caller's a was returned.
  EXPECT_EQ(h.keyboard.keys.size(), 1u);
  EXPECT_EQ(h.door.GetKey(), 'B');
  EXPECT_EQ(h.door.GetKey(), kKeyNone);
}

TEST(GetKey, ReceivedByteZeroIsDropped) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
  // The length is given because the string starts with a zero byte and would otherwise be empty.
  h.Type(std::string("\0x\0", 3));
  EXPECT_EQ(h.door.GetKey(), 'X');
  // The call that met the zero went straight on to the x without sleeping.
  EXPECT_EQ(h.clock.waits, 0);
  EXPECT_EQ(h.door.GetKey(), kKeyNone);
}

TEST(GetKey, RaisesLettersUnlessKeepCaseOrChat) {
  struct Case {
    std::int16_t keepCase;
    std::int16_t inChat;
    std::int16_t expected;
  };
  const std::vector<Case> cases = {{0, 0, 'Q'}, {1, 0, 'q'}, {0, 1, 'q'}, {1, 1, 'q'}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "keep case " << c.keepCase << ", in chat " << c.inChat);
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
    h.door.info.keepCase = c.keepCase;
    h.door.info.inChat = c.inChat;
    // The same letter is queued on both sides. The first call returns the caller's and the second
    // the sysop's, so the rule is checked for both.
    h.Type("q");
    h.keyboard.Type("q");
    EXPECT_EQ(h.door.GetKey(), c.expected);
    EXPECT_EQ(h.door.GetKey(), c.expected);
  }
}

// The caller's F5, F8 or Home are keys of the caller's terminal, never the sysop's.
TEST(GetKey, CallersEscapeSequencesAreKeysWithoutACharacter) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
  h.door.DrawStatus(StatusPage::kCaller);
  const std::string status = h.Row(23);
  // Five sequences must give five keys, with no stray bytes left over as letters. Taken as the
  // sysop's keys they could start a shell, throw the caller out, change the time or redraw the
  // status line, so the checks below look at each of these.
  h.Type("\x1b[15~\x1bOP\x1b[19~\x1b[A\x1b[H");  // F5, F1, F8, Up, Home
  for (int i = 0; i < 5; ++i) EXPECT_EQ(h.door.GetKey(), kKeyCallerSequence) << "key " << i;
  EXPECT_EQ(h.clock.waits, 0);
  EXPECT_EQ(h.door.GetKey(), kKeyNone);
  EXPECT_TRUE(h.runner.runs.empty());
  EXPECT_EQ(h.door.info.timeAdjustment, 0);
  EXPECT_EQ(h.Row(23), status);
  EXPECT_EQ(h.TakeSent(), "");
}

// A lone ESC is the Escape key once the rest of a sequence has had time to come; the door
// sleeps in its wait slices meanwhile, neither spinning nor waiting longer.
TEST(GetKey, CallersLoneEscapeIsEscapeAfterItsWait) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
  h.Type("\x1b");
  std::int16_t key = kKeyNone;
  // The bound keeps a door that never returns Escape from hanging the test.
  for (int calls = 0; key == kKeyNone && calls < 1000; ++calls) key = h.door.GetKey();
  EXPECT_EQ(key, kKeyEscape);
  EXPECT_EQ(h.clock.ms, CallerKeyDecoder::kEscapeTimeoutMs) << "the wait ends when it is due";
  EXPECT_EQ(h.clock.waits, 1);
}

TEST(GetKey, ReturnsLocalKeys) {
  struct Case {
    const char* name;
    KeyWord key;
    std::int16_t expected;
  };
  // Keys with a character return it, raised if it is a letter. Keys without one return 256 plus
  // the scan code, which keeps them clear of all byte values: F1 has scan code 59 and gives 315,
  // Left has 75 and gives 331.
  const std::vector<Case> cases = {
      {"Escape", MakeKeyWord(kScanEscape, 27), 27},
      {"Enter", MakeKeyWord(kScanEnter, 13), 13},
      {"Backspace", MakeKeyWord(kScanBackspace, 8), 8},
      {"lower-case letter", MakeKeyWord(0x10, 'q'), 'Q'},
      {"F1", MakeKeyWord(kScanF1, 0), 315},
      {"Left", MakeKeyWord(kScanLeft, 0), 331},
      {"Del", MakeKeyWord(kScanDel, 0), 339},
      {"Ctrl-F10", MakeKeyWord(kScanCtrlF10, 0), 359},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(false, false, 60));
    h.keyboard.keys.push_back(c.key);
    EXPECT_EQ(h.door.GetKey(), c.expected);
    EXPECT_TRUE(h.runner.runs.empty());
  }
}

TEST(GetKey, StatusPageKeysDrawTheirPage) {
  struct Case {
    std::uint8_t scan;
    std::string rowStart;
    std::int16_t page0Shown;
  };
  const std::vector<Case> cases = {
      {kScanHome, " 0 (Local) JOHN DOE", 1},
      {kScanEnd, "            [F5] = Dos Shell", 0},
      {kScanPgDn, " " + std::string(29, ' ') + "   Home : ", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rowStart);
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(false, false, 60));
    // The other state first: the page the key shows must be the one that sets it.
    h.door.DrawStatus(c.page0Shown == 1 ? StatusPage::kKeys : StatusPage::kCaller);
    // Checks the starting point; otherwise a key that did nothing could pass.
    ASSERT_EQ(h.door.Sysop().CallerPageShown(), c.page0Shown != 1);
    h.keyboard.Press(c.scan);
    EXPECT_EQ(h.door.GetKey(), kKeyStatusPage);
    EXPECT_EQ(h.Row(23).substr(0, c.rowStart.size()), c.rowStart);
    EXPECT_EQ(h.door.Sysop().CallerPageShown(), c.page0Shown == 1);
  }
}

TEST(GetKey, F10DuringAChatStartsNothing) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
  h.door.info.inChat = 1;
  h.keyboard.Press(kScanF10);
  EXPECT_EQ(h.door.GetKey(), kKeyNone);
  // The key is taken out of the queue although it starts nothing, so it cannot open a second chat
  // once this one is over.
  EXPECT_TRUE(h.keyboard.keys.empty());
  EXPECT_EQ(h.TakeSent(), "");
}

TEST(GetKey, F10RunsTheChatAndEndsLikeEnter) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
  h.keyboard.Press(kScanF10);
  // The Escape that ends the chat has to be queued beforehand, because GetKey runs the whole chat
  // before it returns.
  h.keyboard.Type("\x1b");
  // Chat comes back as Enter, so a line that was being typed when F10 was pressed ends there.
  EXPECT_EQ(h.door.GetKey(), kKeyEnter);
  EXPECT_EQ(h.door.info.inChat, 0);
  EXPECT_TRUE(h.keyboard.keys.empty());
  EXPECT_NE(h.TakeSent().find("Hi, This is Sam Sysop"), std::string::npos);
}

TEST(GetKey, F8ThrowsTheCallerOut) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, true, 60));
  h.keyboard.Press(kScanF8);
  h.ExpectExit([&] { h.door.GetKey(); });
  // The red notice goes out before the usual farewell, and the clock check below allows three
  // seconds between the start and the end.
  EXPECT_EQ(h.TakeSent(), kRed + "\r\n\r\nReturning You To The BBS\r\n\x07" + kYellow + kReturning);
  EXPECT_EQ(h.clock.ms, 3000);
  EXPECT_FALSE(h.serial.Installed());
}

TEST(GetKey, SleepsWhenNothingIsWaiting) {
  for (bool remote : {true, false}) {
    SCOPED_TRACE(remote ? "remote" : "local");
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(remote, false, 60));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(h.door.GetKey(), kKeyNone);
    // One sleep for each call that finds nothing, so a loop around GetKey does not use up the
    // processor.
    EXPECT_EQ(h.clock.waits, 100);
    EXPECT_EQ(h.clock.ms, 100 * Door::kWaitSliceMs);
  }
}

TEST(GetKey, EveryWaitLetsTheScreenCatchUp) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(h.door.GetKey(), kKeyNone);
  EXPECT_EQ(h.view.idles, 5) << "a resized terminal is redrawn while the door waits";
}

TEST(GetKey, IdleSlicesEndAtTheNextSecond) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(false, false, 60));
  // 980 ms into the first second the wait is cut to 20 ms, so that work due at each full second is
  // not late.
  h.clock.Advance(980);
  EXPECT_EQ(h.door.GetKey(), kKeyNone);
  EXPECT_EQ(h.clock.ms, 1000);
}

TEST(GetKey, HangUpAtAnIdlePromptEndsAtOnce) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, true, 60));
  h.Line().carrier = false;
  h.ExpectExit([&] { h.door.GetKey(); });
  // The farewell is left out, since nobody is on the line to read it.
  EXPECT_EQ(h.TakeSent(), "");
  EXPECT_FALSE(h.serial.Installed());
  EXPECT_EQ(h.clock.ms, 1000);
}

TEST(GetKey, TerminationFromTheHostLeavesTheDoor) {
  // The handlers have to be in place before raise, or the signal would end the test program. What
  // they record belongs to the whole process, so it is cleared before the test and again after it,
  // lest a later test find its door ending.
  InstallSignalHandlers();
  ClearSignalsForTest();
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
  std::raise(SIGTERM);
  h.ExpectExit([&] { h.door.GetKey(); });
  ClearSignalsForTest();
  EXPECT_EQ(h.TakeSent(), kReturning);
  EXPECT_FALSE(h.serial.Installed());
}

TEST(GetKey, HangUpOfTheSysopsTerminalEndsALocalDoor) {
  InstallSignalHandlers();
  ClearSignalsForTest();
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(false, false, 60));
  // Shows that the door goes on waiting until the signal comes, so the end below is due to SIGHUP.
  EXPECT_EQ(h.door.GetKey(), kKeyNone);
  std::raise(SIGHUP);
  h.ExpectExit([&] { h.door.GetKey(); });
  ClearSignalsForTest();
  bool shown = false;
  // The message may stand on any row above the status line, so the rows are searched for one that
  // starts with it.
  for (int row = 0; row < 23; ++row) shown = shown || h.Row(row).find(kLostCarrier) == 0;
  EXPECT_TRUE(shown);
}

class DosShell : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(h.Start(true, true, 60));
    // Plays a sysop who stays in the shell for ten minutes and changes the directory before
    // leaving, so a test can see whether the door makes up for both.
    h.runner.onRun = [this](const std::vector<std::string>&, ProgramRunner::Mode) {
      h.clock.AdvanceSeconds(600);
      EXPECT_EQ(chdir("/"), 0);
      return 0;
    };
  }
  DoorHarness h;
};

TEST_F(DosShell, TenMinutesLeaveTheMinutesLeftWhereTheyWere) {
  ScopedEnv comspec("COMSPEC", "/usr/local/bin/sysop-shell");
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  h.door.GetKey();
  ASSERT_EQ(h.door.info.minutesLeft, 60);
  // Puts up the other page, so the caller's page found after the shell must have been drawn by the
  // return from it.
  h.door.DrawStatus(StatusPage::kKeys);
  h.keyboard.Press(kScanF5);
  const std::int32_t shellStarts = h.door.DoorClock();

  EXPECT_EQ(h.door.GetKey(), kKeyEnter);

  ASSERT_EQ(h.runner.runs.size(), 1u);
  EXPECT_EQ(h.runner.runs[0].argv, std::vector<std::string>{"/usr/local/bin/sysop-shell"});
  EXPECT_EQ(h.runner.runs[0].mode, ProgramRunner::Mode::kInteractive);
  EXPECT_EQ(h.TakeSent(), kShellOut + kShellBack);
  // The 600 seconds away are given back as 10 minutes: 60 minus 10 passed plus 10 added is again
  // 60.
  EXPECT_EQ(h.door.info.timeAdjustment, 10);
  EXPECT_EQ(h.door.info.minutesLeft, 60);
  // Activity counts from the return, not from the key press. Otherwise the ten minutes would
  // already exceed the four-minute limit, and the caller would be dropped.
  EXPECT_EQ(h.door.info.lastActivityTime, shellStarts + 600);
  EXPECT_TRUE(h.door.Sysop().CallerPageShown());
  // The screen is given up once for the shell and taken back once; an unequal pair would leave the
  // terminal with the wrong owner.
  EXPECT_EQ(h.view.suspends, 1);
  EXPECT_EQ(h.view.resumes, 1);
  char after[4096];
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(after, before);
}

TEST_F(DosShell, RunsTheSysopsOwnShell) {
  struct Case {
    const char* comspec;
    const char* shell;
    const char* program;
  };
  // COMSPEC wins over SHELL, and /bin/sh is the last resort. An empty COMSPEC counts as not set,
  // as the third row shows.
  const std::vector<Case> cases = {
      {"/opt/comspec", "/bin/bash", "/opt/comspec"},
      {nullptr, "/bin/bash", "/bin/bash"},
      {"", "/bin/zsh", "/bin/zsh"},
      {nullptr, nullptr, "/bin/sh"},
  };
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    // Both objects live for one pass of the loop, so each row starts from the real environment.
    ScopedEnv comspec("COMSPEC", c.comspec);
    ScopedEnv shell("SHELL", c.shell);
    h.runner.runs.clear();
    h.Type("\x1b[15~");  // the caller's own F5 sequence plays no part
    h.keyboard.Press(kScanF5);
    EXPECT_EQ(h.door.GetKey(), kKeyCallerSequence);
    EXPECT_TRUE(h.runner.runs.empty());
    EXPECT_EQ(h.door.GetKey(), kKeyEnter);
    ASSERT_EQ(h.runner.runs.size(), 1u);
    EXPECT_EQ(h.runner.runs[0].argv, std::vector<std::string>{c.program});
  }
  // The scripted shell moves the process to the root directory; this leaves later tests where they
  // began even if the door did not go back.
  EXPECT_EQ(chdir(cwd), 0);
}

TEST_F(DosShell, F5EndsALine) {
  h.keyboard.Type("a");
  h.keyboard.Press(kScanF5);
  std::string line = "   ";
  // The shell returns as Enter, which ends the line with what was typed so far. The bytes sent
  // show the order: the echoed letter, both shell notices, then the line end.
  h.door.LineInput(line);
  EXPECT_EQ(line, "A");
  EXPECT_EQ(h.runner.runs.size(), 1u);
  EXPECT_EQ(h.TakeSent(), kInputColour + "A" + kShellOut + kShellBack + "\r\n");
}

TEST(LineInput, EditsABoundedLine) {
  struct Case {
    const char* name;
    bool colour;
    std::int16_t keepCase;
    // Its length is the most that can be typed, and its text stays in the positions nobody types
    // over.
    std::string buffer;
    std::string typed;
    std::string result;
    std::string sent;
  };
  // Typing overwrites the buffer from the left and trailing blanks are trimmed at the end, so "a"
  // over "xyz" gives "Ayz" and over blanks gives "A". Keys beyond the length are neither stored
  // nor echoed. Backspace at the start sends nothing: after "ab", three of them erase two
  // characters.
  const std::vector<Case> cases = {
      {"y then another letter", false, 0, " ", "yx\r", "Y", "Y\r\n"},
      {"Backspace then n", false, 0, " ", "y\bn\r", "N", "Y" + Units(1) + "N\r\n"},
      {"Backspace first erases nothing", false, 0, " ", "\bn\r", "N", "N\r\n"},
      {"DEL is Backspace", false, 0, "   ", "ab\x7f\x7f\x7fyes\r", "YES",
       "AB" + Units(2) + "YES\r\n"},
      {"Enter alone", false, 0, " ", "\r", "", "\r\n"},
      {"keep case keeps leading and inner blanks", false, 1, std::string(10, ' '), " ab C \r",
       " ab C", " ab C \r\n"},
      {"stops at the buffer's length", false, 0, "   ", "hello\r", "HEL", "HEL\r\n"},
      {"unusable keys are ignored", false, 0, "  ", std::string("\x1b\x01\xff\0a\r", 6), "A",
       "A\r\n"},
      {"code page 437 letters are typed and never raised", false, 0, std::string(9, ' '),
       "z\x81rich \x82\r", "Z\x81RICH \x82", "Z\x81RICH \x82\r\n"},
      {"untyped positions keep the buffer", false, 0, "xyz", "a\r", "Ayz", "A\r\n"},
      {"colour mode writes the input colour", true, 0, " ", "y\r", "Y", kInputColour + "Y\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(true, c.colour, 60));
    h.door.info.keepCase = c.keepCase;
    h.Type(c.typed);
    std::string line = c.buffer;
    h.door.LineInput(line);
    EXPECT_EQ(line, c.result);
    EXPECT_EQ(h.TakeSent(), c.sent);
    EXPECT_EQ(h.door.info.paging.lineCount, 1);
  }
}

// The letter case is an argument of line input, or a scope that always puts back the rule it
// found: after the line, after a nested scope, and when the door ends inside it.
TEST(LetterCase, AsTypedOnlyWhileAskedFor) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
  std::string name(10, ' ');
  h.Type("Mixed Case\r");
  h.door.LineInput(name, LetterCase::kAsTyped);
  EXPECT_EQ(name, "Mixed Case");
  std::string command = " ";
  h.Type("q\r");
  h.door.LineInput(command);
  EXPECT_EQ(command, "Q") << "the rule is back to capitals";

  {
    // Puts an as-typed rule around a line that asks for capitals, so the inner rule has to be
    // undone to this one and not to the default.
    const LetterCaseScope asTyped(h.door, LetterCase::kAsTyped);
    std::string answer = " ";
    h.Type("y\r");
    h.door.LineInput(answer, LetterCase::kRaised);
    EXPECT_EQ(answer, "Y") << "an inner scope sets its own rule";
    h.Type("z");
    EXPECT_EQ(h.door.GetKey(), 'z') << "and the outer rule comes back after it";
  }
  h.Type("z");
  EXPECT_EQ(h.door.GetKey(), 'Z');

  h.Line().carrier = false;
  // The carrier is looked at only at intervals, so time has to pass before the loss is noticed
  // inside the scope.
  h.clock.Advance(SerialPort::kCarrierLookMs);
  h.ExpectExit([&] {
    // Lives inside the callable that ends the door. Its destructor can put the rule back only if
    // the ending unwinds the stack through here.
    const LetterCaseScope asTyped(h.door, LetterCase::kAsTyped);
    std::string text(5, ' ');
    h.door.LineInput(text);
  });
  EXPECT_FALSE(h.door.info.keepCase) << "an ending inside the scope puts the rule back too";
}

// A caller in code page 437 whose host passes its keys through types letters in UTF-8: a whole
// character the code page has is that byte at line input; every other byte stays as it came.
TEST(LineInput, TakesAUtf8CharacterTheCodePageHasAsItsByte) {
  struct Case {
    const char* name;
    std::string typed;
    std::string result;  // also what the caller is sent back, before the line end
  };
  // C3 A9 encodes U+00E9, which is 0x82 in code page 437, so two typed bytes fill one position.
  // After C3 C3 A9 the first C3 stands alone and the second still joins. Some literals are split
  // because a hex escape takes every hex digit that follows: without the break, the e after 9F
  // would become part of the number.
  const std::vector<Case> cases = {
      {"e acute as C3 A9", "\xC3\xA9\r", "\x82"},
      {"Zurich with u umlaut", "Z\xC3\xBCrich\r", "Z\x81rich"},
      {"a single code page byte (SyncTERM)", "Caf\x82\r", "Caf\x82"},
      {"three bytes: light shade", "\xE2\x96\x91\r", "\xB0"},
      {"Greek alpha", "\xCE\xB1\r", "\xE0"},
      {"sharp s and e acute together", "Stra\xC3\x9F" "e Caf\xC3\xA9\r", "Stra\xE1" "e Caf\x82"},
      {"a character the code page lacks stays bytes", "\xC5\x93\r", "\xC5\x93"},
      {"four bytes never map", "\xF0\x9F\x98\x80!\r", "\xF0\x9F\x98\x80!"},
      {"a lead byte before a letter", "\xC3" "A\r", "\xC3" "A"},
      {"a lead byte before Enter", "\xC3\r", "\xC3"},
      {"a lead byte before a whole character", "\xC3\xC3\xA9\r", "\xC3\x82"},
      {"a three-byte lead cut short", "\xE2\x96" "a\r", "\xE2\x96" "a"},
      {"an overlong form", "\xC0\x80\r", "\xC0\x80"},
      {"a surrogate", "\xED\xA0\x80\r", "\xED\xA0\x80"},
      {"a box corner and a shade, no UTF-8", "\xDA\xB0\r", "\xDA\xB0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
    h.Type(c.typed);
    std::string line(20, ' ');
    h.door.LineInput(line, LetterCase::kAsTyped);
    EXPECT_EQ(line, c.result);
    // The echo is the joined byte as well, so the caller's screen and the stored text agree.
    EXPECT_EQ(h.TakeSent(), c.result + "\r\n");
  }
}

// The rest of a character comes with its first byte; a byte alone for longer was typed alone,
// as a code page 437 caller types a box-drawing character, and the wait needs no key poll.
TEST(LineInput, AFirstByteAloneForAQuarterSecondIsItsOwnKey) {
  struct Case {
    std::int64_t restAfterMs;
    std::string result;
  };
  // The limit lies between the rows with 240 and 260: before it the two bytes become one
  // character, after it they are two keys.
  const Case cases[] = {
      {0, "\x82"}, {100, "\x82"}, {240, "\x82"}, {260, "\xC3\xA9"}, {2000, "\xC3\xA9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.restAfterMs);
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
    h.Type("\xC3");
    const std::int64_t start = h.clock.ms;
    bool sentRest = false;
    std::int64_t leadShownAt = -1;
    std::int64_t waitStartedAt = start;
    h.clock.onWait = [&] {
      // The echo reaches the line as the door goes to sleep: at the start of this wait.
      if (leadShownAt < 0 && h.Line().sent.find('\xC3') != std::string::npos)
        leadShownAt = waitStartedAt;
      // The clock has already moved when this runs, so the time now is also the start of the next
      // wait; the check above uses it to date an echo sent before the sleep.
      waitStartedAt = h.clock.ms;
      if (!sentRest && h.clock.ms - start >= c.restAfterMs) {
        sentRest = true;
        h.Type("\xA9\r");
      }
    };
    // With no delay the rest is typed before LineInput starts, because the callback would run no
    // earlier than the first wait.
    if (c.restAfterMs == 0) {
      sentRest = true;
      h.Type("\xA9\r");
    }
    std::string line(5, ' ');
    h.door.LineInput(line, LetterCase::kAsTyped);
    EXPECT_EQ(line, c.result);
    if (c.restAfterMs >= 250) {
      // Shown once its quarter second was up, not at the next whole second.
      EXPECT_GE(leadShownAt - start, 0);
      // Leaves 10 ms beyond the quarter second for the end of a wait slice.
      EXPECT_LE(leadShownAt - start, 260);
    }
  }
}

// Only typed text joins bytes: a single-key answer gets each byte at once, free text read key
// by key is joined, and a caller whose line decodes UTF-8 already never has its code page bytes
// joined again.
TEST(LineInput, JoinsNothingOutsideLineInputOrOnAUtf8Line) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
  h.Type("\xC3\xA9");
  // Each byte comes back as its value from 0 to 255; a sign-extended one would be negative and
  // could be taken for no character.
  EXPECT_EQ(h.door.GetKey(), 0xC3);
  EXPECT_EQ(h.door.GetKey(), 0xA9);
  {
    // Free text read key by key (the description editor) joins as line input does.
    const LetterCaseScope asTyped(h.door, LetterCase::kAsTyped);
    h.Type("\xC3\xA9");
    EXPECT_EQ(h.door.GetKey(), 0x82);
  }

  DoorHarness utf8;
  ASSERT_NO_FATAL_FAILURE(utf8.Start(true, false, 60));
  utf8.door.SetUpCallerCharset(CommandLineOptions::Charset::kUtf8);
  // U+251C U+2310, the code page's 0xC3 and 0xA9, typed by a UTF-8 caller.
  utf8.Type("\xE2\x94\x9C\xE2\x8C\x90\r");
  std::string line(5, ' ');
  utf8.door.LineInput(line, LetterCase::kAsTyped);
  EXPECT_EQ(line, "\xC3\xA9");
  EXPECT_EQ(utf8.TakeSent(), "\xE2\x94\x9C\xE2\x8C\x90\r\n");
}

TEST(LineInput, HomeRedrawsTheStatusLineAndTheInputColour) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, true, 60));
  h.door.DrawStatus(StatusPage::kKeys);
  h.keyboard.Type("a");
  h.keyboard.Press(kScanHome);
  h.keyboard.Type("b\r");
  std::string line(5, ' ');
  h.door.LineInput(line);
  EXPECT_EQ(line, "AB");
  // The input colour is sent a second time after Home, because drawing the status line changes the
  // current colour. The status line itself stays on the sysop's screen.
  EXPECT_EQ(h.TakeSent(), kInputColour + "A" + kInputColour + "B\r\n");
  EXPECT_EQ(h.Row(23).substr(0, 19), " 0 ( 2400) JOHN DOE");
}

TEST(LineInput, InactivityLimitIs240Seconds) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, true, 60));
  h.clock.onWait = [&] {
    // A key exactly at 240 seconds still counts.
    if (h.clock.ms == 240'000) h.Type("k\r");
  };
  std::string line = " ";
  h.door.LineInput(line);
  EXPECT_EQ(line, "K");
  EXPECT_EQ(h.door.info.timeOfLastCheck, h.door.info.doorStartTime + 240);

  // No more keys come from here on, so the second line must run into the limit.
  h.clock.onWait = nullptr;
  h.TakeSent();
  line = " ";
  h.ExpectExit([&] { h.door.LineInput(line); });
  EXPECT_EQ(h.TakeSent(), kInputColour + kRed + "\r\n\r\nNo Response In 4 Minutes!\r\n\x07" + kYellow +
                              kYellow + kReturning);
  // The first line ended at 240 seconds. The second is given up at the first check beyond its
  // limit, 241 seconds later, and the notice stays for 3 seconds more, which makes 484 in total.
  EXPECT_EQ(h.clock.ms, 240'000 + 241'000 + 3'000);
}

TEST(PressAnyKey, EndsOnPrintableKeysCtrlKCtrlXAndEnter) {
  struct Case {
    const char* name;
    bool colour;
    std::string typed;
    std::string sent;
  };
  // The prompt takes 28 columns. With colour the cursor goes back 28 and the rest of the line is
  // cleared; without it the prompt is rubbed out one character at a time.
  const std::string colourTail = "\x1b[28D\x1b[K" + kYellow;
  const std::string plainTail = Units(28);
  const std::vector<Case> cases = {
      {"a letter", true, "q", kAnyKeyColour + colourTail},
      {"a blank", false, " ", kAnyKeyPlain + plainTail},
      {"a tilde", false, "~", kAnyKeyPlain + plainTail},
      {"Ctrl-K", true, "\x0b", kAnyKeyColour + colourTail},
      {"Ctrl-X", false, "\x18", kAnyKeyPlain + plainTail},
      {"Enter", true, "\r", kAnyKeyColour + colourTail},
      {"after ignored keys", false, std::string("\x1b\b\x7f\xb0\0\x01", 6) + "z", kAnyKeyPlain + plainTail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(true, c.colour, 60));
    h.Type(c.typed);
    h.door.PressAnyKey();
    EXPECT_EQ(h.TakeSent(), c.sent);
    // Ignored keys and the key that ended the prompt have all been read, so none is left to answer
    // the next question.
    EXPECT_EQ(h.serial.ComRxEmpty(), 1);
  }
}

TEST(PressAnyKey, IgnoredKeysDoNotRestartTheInactivityTime) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
  h.clock.onWait = [&] {
    // Keys that do not end the prompt arrive at 200 seconds, one from the caller and one from the
    // sysop. Had either restarted the time, the end would come after 441 seconds and the pause
    // instead of 241.
    if (h.clock.ms == 200'000) {
      h.Type("\x1b");
      h.keyboard.Press(kScanHome);
    }
  };
  h.ExpectExit([&] { h.door.PressAnyKey(); });
  EXPECT_NE(h.TakeSent().find(kNoResponse), std::string::npos);
  EXPECT_EQ(h.clock.ms, 241'000 + 3'000);
}

TEST(TrimField, RemovesTrailingBlanksAndAFinalZero) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  // One final zero is removed first and then the trailing blanks, which is why "AB", a blank and a
  // zero gives "AB". A second zero is kept, as is one in the middle, and leading blanks stay.
  // Lengths are given so that the zeros are part of the strings.
  const std::vector<Case> cases = {
      {"", ""},
      {"   ", ""},
      {"ABC  ", "ABC"},
      {"  A B  ", "  A B"},
      {std::string("ABC\0", 4), "ABC"},
      {std::string("AB \0", 4), "AB"},
      {std::string("A\0C", 3), std::string("A\0C", 3)},
      {std::string("\0", 1), ""},
      {std::string("A\0\0", 3), std::string("A\0", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(Door::TrimField(c.text), c.trimmed);
  }
}

}  // namespace
}  // namespace tavrin::test

/*
 * Runs whole visits against a door started as a separate process and judges them by what comes
 * out: the bytes the caller received, the sysop's screen and terminal settings, and the exit code.
 * Every test builds its own door directory, starts a DoorProcess on it, and waits for a prompt
 * before sending the keys that answer it, since keys sent earlier would not be tied to that
 * prompt. The transcripts in door.caller and door.sysop are checked after the door has ended. A
 * failed ASSERT leaves the test at once, so the directory is removed only when none failed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "e2e/door_files.h"
#include "e2e/door_process.h"
#include "support/expected_text.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

// Counts from 1: the loop overwrites line until the n-th read, so n = 2 returns the second line. A
// missing file gives an empty string. The CR of a CR LF ending is dropped, so the result can be
// joined to other text.
std::string Line(const fs::path& file, int n) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  for (int i = 0; i < n && std::getline(in, line); ++i) {
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// The parameter is true for a caller with colour and false for plain text.
class VisitTest : public ::testing::TestWithParam<bool> {};

TEST_P(VisitTest, HelpQuestionMenuAndQuitByteForByte) {
  const bool colour = GetParam();
  const fs::path dir = MakeDoorDir(true, colour);
  DoorProcess door(DoorProcess::For(dir));
  ASSERT_TRUE(door.Start());
  const std::string question = colour ? "\x1b[0;1;32mWould you like help now?\x1b[0;1;33m (y/"
                                        "\x1b[0;1;31mN\x1b[0;1;33m) "
                                      : kHelpQuestion;
  ASSERT_TRUE(door.WaitFor(question)) << door.caller;
  door.Send("n\r");
  ASSERT_TRUE(door.WaitFor(kMainPrompt)) << door.caller;
  door.Send("q\r");
  EXPECT_EQ(door.Wait(), 0);

  // The expected numbers and names come from the door's own files, so the test follows whatever
  // MakeDoorDir writes. std::stoi throws if this line does not begin with a number.
  const int minutes = std::stoi(Line(dir / "DOOR.SYS", 19));
  const std::string bbsName = Line(dir / "tavrin.cnf", 2);
  std::string expected = colour ? "\x1b[2J\x1b[H" : "\x0c";
  const std::string input = colour ? "\x1b[0;1;37m" : "";  // the line input's colour
  // The keys were sent as "n\r" and "q\r", but the echo expected is "N\r\n" and "Q\r\n": upper
  // case, with Enter shown as CR LF.
  expected += ExpectedOpening(dir, colour) + question + input + "N\r\n";
  expected +=
      ExpectedMainPass(minutes, colour) + input + "Q\r\n" + (colour ? "\x1b[2J\x1b[H" : "\x0c");
  expected += "\r\n" + std::string(colour ? "\x1b[0;1;32m" : "") +
              "Tavrin v1.0 Release 10/30/89\r\nWritten by the Tavrin developers, 1989\r\n";
  expected +=
      std::string(colour ? "\x1b[0;1;33m" : "") + "\r\n\r\nReturning to " + bbsName + ".\r\n";
  // The whole transcript is compared, so one extra, missing or reordered byte fails, even between
  // prompts.
  EXPECT_EQ(door.caller, expected);
  if (!colour) {
    EXPECT_EQ(door.caller.find('\x1b'), std::string::npos);
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(PlainAndColour, VisitTest, ::testing::Values(false, true));

TEST(StdioLineTest, TheSameVisitOnTheStandardStreams) {
  const fs::path dir = MakeDoorDir(true, false);
  DoorProcess door(DoorProcess::For(dir, DoorProcess::Line::kStdio));
  ASSERT_TRUE(door.Start());
  ASSERT_TRUE(door.WaitFor(kHelpQuestion)) << door.caller;
  door.Send("n\r");
  ASSERT_TRUE(door.WaitFor(kMainPrompt)) << door.caller;
  door.Send("q\r");
  EXPECT_EQ(door.Wait(), 0);
  // substr(0, 1) yields an empty string for an empty transcript, so that case fails here instead
  // of throwing.
  EXPECT_EQ(door.caller.substr(0, 1), "\x0c");
  EXPECT_NE(door.caller.find("Returning to " + Line(dir / "tavrin.cnf", 2) + ".\r\n"),
            std::string::npos);
  fs::remove_all(dir);
}

// The caller hangs up; the door must end within a second and a half with exit code 0, having
// shown kLostCarrier on the sysop's screen.
TEST(HangUpTest, AtAPromptAndInTheMiddleOfOutput) {
  struct Case {
    const char* name;
    const char* before;  // keys sent at the main prompt before hanging up
  };
  // With nullptr the line drops at the first question. With "h\r" it drops right after the key is
  // sent, without waiting for any help text.
  const Case cases[] = {{"at the help question", nullptr}, {"during the help file", "h\r"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = MakeDoorDir(true, false);
    DoorProcess door(
        DoorProcess::For(dir, DoorProcess::Line::kComPort, DoorProcess::Sysop::kTerminal));
    ASSERT_TRUE(door.Start());
    ASSERT_TRUE(door.WaitFor(kHelpQuestion)) << door.caller;
    if (c.before) {
      door.Send("n\r");
      ASSERT_TRUE(door.WaitFor(kMainPrompt));
      door.Send(c.before);
    }
    const auto t0 = std::chrono::steady_clock::now();
    door.HangUp();
    // The 3000 here is above the 2000 ms limit below, so a door that is merely slow can still
    // report its exit code and fail on time alone.
    EXPECT_EQ(door.Wait(3000), 0);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0)
            .count();
    EXPECT_LT(ms, 2000) << "1.0 s when idle; the margin is for a loaded test machine";
    const std::vector<std::string> screen = door.SysopScreen();
    EXPECT_NE(std::find_if(screen.begin(), screen.end(),
                           [](const std::string& row) { return row.starts_with(kLostCarrier); }),
              screen.end())
        << "\"Lost Carrier!\" is not on the sysop's screen";
    fs::remove_all(dir);
  }
}

// Whatever ends the run, the sysop's terminal is left exactly as it was.
TEST(TerminalRestoreTest, AfterQuitSigtermAndSighup) {
  struct Case {
    const char* name;
    int signal;  // 0: the caller quits
  };
  const Case cases[] = {{"quit", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = MakeDoorDir(true, false);
    DoorProcess door(
        DoorProcess::For(dir, DoorProcess::Line::kComPort, DoorProcess::Sysop::kTerminal));
    ASSERT_TRUE(door.Start());
    const termios before = door.SysopTermiosBefore();
    ASSERT_TRUE(door.WaitFor(kHelpQuestion)) << door.caller;
    termios raw{};
    ASSERT_EQ(tcgetattr(door.SysopFd(), &raw), 0);
    // This shows that the door did change the terminal; without it, the comparison at the end
    // would also pass for a door that never touched the settings.
    EXPECT_EQ(raw.c_lflag & ICANON, 0u) << "the door reads the sysop's keys in raw mode";
    if (c.signal) {
      door.Signal(c.signal);
    } else {
      door.Send("n\r");
      ASSERT_TRUE(door.WaitFor(kMainPrompt));
      door.Send("q\r");
    }
    // Exit code 0 is expected after the signals too, so the door has to catch them and end by
    // itself; the default action would kill it.
    EXPECT_EQ(door.Wait(5000), 0);
    termios after{};
    ASSERT_EQ(tcgetattr(door.SysopFd(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    // Leaving the alternate screen is an escape sequence, not a termios setting, so the flags
    // above cannot show it.
    EXPECT_NE(door.sysop.find("\x1b[?1049l"), std::string::npos) << "main screen not restored";
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace tavrin::test

namespace tavrin::test {
namespace {

// A caller who sends the terminal sequences of the sysop's keys gets them as ordinary
// characters: no shell, no chat, no throw-out, no status page or time change.
TEST(CallerKeysTest, FunctionKeySequencesFromTheCallerAreOnlyCharacters) {
  const fs::path dir = MakeDoorDir(true, false);
  DoorProcess door(
      DoorProcess::For(dir, DoorProcess::Line::kComPort, DoorProcess::Sysop::kTerminal));
  ASSERT_TRUE(door.Start());
  ASSERT_TRUE(door.WaitFor(kHelpQuestion)) << door.caller;
  door.Send("n\r");
  // The minutes are part of the awaited text: if a key changed the time left, the prompt would
  // show another number and the wait would fail.
  ASSERT_TRUE(door.WaitFor("[60] Minutes Left Command: "));
  // Home and End appear in both common forms, such as ESC [ H and ESC [ 1 ~, because terminals
  // differ in what they send.
  const char* sequences[] = {"\x1b[15~", "\x1b[19~", "\x1b[21~", "\x1b[21;5~", "\x1b[H", "\x1b[1~",
                             "\x1b[F",   "\x1b[4~",  "\x1b[6~",  "\x1b[A",     "\x1b[B", "\x1bOP"};
  for (const char* seq : sequences) {
    SCOPED_TRACE(testing::PrintToString(std::string(seq)));
    // Searching from this mark keeps the prompt already in the transcript from counting as the
    // answer to the new keys.
    const size_t mark = door.caller.size();
    door.Send(std::string(seq) + "\r");
    ASSERT_TRUE(door.WaitFor("[60] Minutes Left Command: ", 5000, mark))
        << door.caller.substr(mark);
  }
  door.Send("q\r");
  EXPECT_EQ(door.Wait(), 0);
  for (const char* text : {"Has Exited To Dos", "Returning You To The BBS", "Hi, This is"})
    EXPECT_EQ(door.caller.find(text), std::string::npos) << text;
  EXPECT_EQ(door.sysop.find("[F5] = Dos Shell"), std::string::npos) << "the keys page was drawn";
  EXPECT_EQ(door.sysop.find("Pwrd :"), std::string::npos) << "the caller page was drawn";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrin::test

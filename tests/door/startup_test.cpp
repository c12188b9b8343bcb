/*
 * Takes the door through start-up against a fake clock, console and serial opener: the
 * configuration is read first, then StartDoor reads the drop file, opens or adopts the caller's
 * line and draws the status row. The tests check the order of those steps by what each leaves
 * behind: session state, rows on the local screen, bytes on the line, standard error and the time
 * that passed. Failures either end the program with a message or raise a numeric code that
 * FailureCode returns. The last tests cover the helpers that look up files and change directories.
 * Several tests touch process-wide state (the current directory, the SIGINT handler) and put it
 * back themselves.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "door/door.h"
#include "door/drop_files.h"
#include "door/host_files.h"
#include "support/door_harness.h"
#include "support/expected_text.h"
#include "support/failure_code.h"
#include "support/scratch_dir.h"

namespace tavrin {
namespace {

using test::DoorHarness;
using test::ScratchDir;

using test::FailureCode;
using test::kPortFailure;

std::string DoorSysText(const std::string& port, const std::string& portSpeed,
                        const std::string& mainDir) {
  // Lines not set below hold "0", so number fields still parse, and the count is the full
  // kDoorSysLines; a shorter file would fail as past its end.
  std::vector<std::string> lines(kDoorSysLines, "0");
  lines[0] = port;
  lines[1] = "14400";
  lines[3] = "1";
  lines[4] = portSpeed;
  lines[9] = "JOHN DOE";
  lines[13] = "SECRET";
  lines[18] = "60";
  lines[19] = "GR";
  lines[20] = "23";
  lines[32] = mainDir;
  lines[34] = "SAM SYSOP";
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

std::string PcboardDatText(const std::string& version) {
  std::vector<std::string> lines(kPcboardDatLines, "x");
  lines[0] = version;
  lines[1] = "Sam Sysop";
  lines[28] = "/nonexistent/USERS";
  lines[89] = "0";
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

class StartupTest : public ::testing::Test {
 protected:
  SessionState& Info() { return h.door.info; }
  CallerInfo& Caller() { return h.door.caller; }
  // Writes tavrin.cnf with the given lines and reads it as the program's entry does.
  void ReadConfig(const std::string& hostType) {
    h.door.ReadDoorConfig(
        dir.Write("tavrin.cnf", drop.Path() + "\r\nTest BBS\r\n" + hostType + "\r\n/tmp\r\n"));
  }
  // Compares all 80 columns, so one stray character anywhere in the row fails the check.
  bool RowBlank(int row) const { return h.Row(row) == std::string(80, ' '); }

  DoorHarness h;
  ScratchDir dir;
  ScratchDir drop;
  ScratchDir main;
};

TEST_F(StartupTest, ConfigHostTypeIsPcboardOnlyForOne) {
  // The number at the start of the line decides, after leading blanks: "1 PCBoard" reads as 1,
  // while "PCBoard" has no number and counts as 0. Other numbers, 2 and -1 among them, also give 0
  // and do not pass through as they are.
  const std::pair<std::string, std::int16_t> cases[] = {
      {"1", 1}, {" 1", 1}, {"1 PCBoard", 1}, {"0", 0}, {"2", 0}, {"", 0}, {"PCBoard", 0}, {"-1", 0},
  };
  for (const auto& [line, flag] : cases) {
    SCOPED_TRACE(line);
    // Seeds a value that neither outcome produces, so a read that left the flag untouched would
    // fail for 0 and for 1 alike.
    Info().pcboardFlag = 7;
    ReadConfig(line);
    EXPECT_EQ(Info().pcboardFlag, flag);
    // Until the drop file is read nobody is known to be on a line, so the session counts as local
    // and messages go to the local screen.
    EXPECT_EQ(Info().localMode, 1);
    h.door.CloseConfig();
  }
}

TEST_F(StartupTest, ConfigLinesAreKeptWholeAndLineFourIsLeftForTheApplication) {
  // Leading, inner and trailing blanks are part of the value and must survive. These lines end in
  // a bare LF, where ReadConfig writes CR LF, so both endings have to be taken off.
  h.door.ReadDoorConfig(dir.Write("tavrin.cnf", " /drop dir \nMy  BBS  \n0\n/archive\nfive\n"));
  EXPECT_EQ(Info().dropFileDirectory, " /drop dir ");
  EXPECT_EQ(Info().bbsName, "My  BBS  ");
  EXPECT_EQ(h.door.ReadConfigLine(), "/archive");
  h.door.CloseConfig();
  // The file still has a line "five" at this point. The failure shows that a closed configuration
  // reads like one that has run out, not like one that goes on.
  EXPECT_EQ(FailureCode([&] { h.door.ReadConfigLine(); }), kErrPastEndOfFile);
}

TEST_F(StartupTest, ConfigWithFewerThanThreeLinesIsPastTheEndOfFile) {
  const std::string texts[] = {"", "/drop\r\n", "/drop\r\nTest BBS\r\n"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(testing::PrintToString(text));
    EXPECT_EQ(FailureCode([&] { h.door.ReadDoorConfig(dir.Write("tavrin.cnf", text)); }),
              kErrPastEndOfFile);
  }
  h.door.ReadDoorConfig(dir.Write("tavrin.cnf", "/drop\r\nTest BBS\r\n1"));
  EXPECT_EQ(Info().pcboardFlag, 1);
  EXPECT_EQ(FailureCode([&] { h.door.ReadConfigLine(); }), kErrPastEndOfFile);
}

TEST_F(StartupTest, UnreadableConfigShowsThePathWaitsFiveSecondsAndEnds) {
  // The first path does not exist and the second exists but is a directory. Both give the same
  // first line and differ in the reason below it.
  const std::pair<std::string, std::string> cases[] = {
      {"no-such.cnf", "no-such.cnf cannot be opened: No such file or directory"},
      {dir.Path(), dir.Path() + " is a directory, not a file"},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    // The cases share one harness, so the screen is cleared to keep the rows of the first message
    // from satisfying the checks of the second.
    h.console.ClearWholeScreen();
    const std::int64_t before = h.clock.ms;
    testing::internal::CaptureStderr();
    h.ExpectExit([&] { h.door.ReadDoorConfig(path); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Could Not Read " + path + "\n" + reason + "\n");
    // The range leaves room for small extra waits on the fake clock but rules out a second
    // five-second pause.
    EXPECT_GE(h.clock.ms - before, 5000);
    EXPECT_LT(h.clock.ms - before, 6000);
    const std::string message = "Could Not Read " + path;
    // A message wider than the 80 columns could not be compared within one row, so a long scratch
    // path stops the test here with a clear cause.
    ASSERT_LE(message.size(), 80u);
    // Rows count from zero. The message begins with two line breaks, which puts it on row 2, and
    // the reason follows on row 3.
    EXPECT_EQ(h.Row(2).substr(0, message.size()), message);
    EXPECT_EQ(h.Row(3).substr(0, reason.size()), reason);
    EXPECT_EQ(Info().localMode, 1);
    EXPECT_TRUE(h.opener.opened.empty());
  }
}

TEST_F(StartupTest, LocalCallerStartsWithoutTheSerialDriver) {
  // "COM0:" marks the local caller, and the speed "N" is not a number, which must not matter when
  // no line is opened. The lower-case file name is found as well.
  drop.Write("door.sys", DoorSysText("COM0:", "N", main.Path()));
  ReadConfig("0");
  // Leaves traces of an earlier session in the state, hides the cursor and moves the clock, so the
  // checks below show that StartDoor resets these values and does not merely find them at their
  // defaults.
  Info().paging.lineCount = 9;
  Info().warningState = 2;
  Info().keepCase = 1;
  h.console.ShowCursor(0);
  // From 22:13:20, 90 seconds lead to 22:14:50, so the start time has to read 22:14. A time taken
  // before this step would show 22:13.
  h.clock.AdvanceSeconds(90);
  // Puts the default handler in place first, so that finding SIGINT ignored afterwards can be put
  // down to StartDoor.
  std::signal(SIGINT, SIG_DFL);

  h.door.StartDoor();

  EXPECT_EQ(Info().lineEnd, "\r\n");
  EXPECT_EQ(Info().expiryMessage, "\r\n\r\nYour Time Has Expired!\r\n");
  EXPECT_EQ(Info().warningMessage, "\r\nYou Have Less Than 5 Minutes Left!\r\n\r\n");
  EXPECT_EQ(Info().clearScreenSequence, "\x1b[2J");
  EXPECT_EQ(Info().paging.lineCount, 0);
  EXPECT_EQ(Info().warningState, 0);
  EXPECT_EQ(Info().keepCase, 0);
  // The fake clock stands still between calls, so the stored start time can be compared with the
  // present one exactly.
  EXPECT_EQ(Info().doorStartTime, h.door.DoorClock());
  EXPECT_EQ(Info().timeOfLastCheck, Info().doorStartTime);
  // The fake clock starts at 22:13:20 UTC.
  EXPECT_EQ(Info().startTimeText, "22:14");
  EXPECT_EQ(Info().localMode, 1);
  EXPECT_TRUE(h.opener.opened.empty());
  EXPECT_FALSE(h.serial.Installed());
  EXPECT_TRUE(h.console.Grid().CursorVisible());
  EXPECT_EQ(h.console.Ansi().Attribute(), 0x0E);
  EXPECT_NE(h.Row(23).find("(Local) JOHN DOE"), std::string::npos) << h.Row(23);
  EXPECT_NE(h.Row(23).find("22:14"), std::string::npos) << h.Row(23);
  // Rows 0 to 22 belong to the caller's text and stay empty; the status rows below them are the
  // part that start-up has drawn.
  for (int row = 0; row < 23; ++row) EXPECT_TRUE(RowBlank(row)) << row;
  struct sigaction action {};
  // A null new action makes sigaction report the present handler without changing it. The line
  // after the check restores the default, because the handler belongs to the whole process and
  // would reach later tests.
  sigaction(SIGINT, nullptr, &action);
  EXPECT_EQ(action.sa_handler, SIG_IGN);
  std::signal(SIGINT, SIG_DFL);
}

// Hosts write the speeds of their time (57600, 115200 and more); the line is given the speed
// and takes or refuses it, and the status line shows it as the drop file gives it.
TEST_F(StartupTest, ModernSpeedsReachTheLineAndTheStatusLine) {
  // "460800 BPS" has to give 460800: the number at the start is used and the word after it is
  // ignored.
  const std::pair<const char*, long> cases[] = {
      {"57600", 57600}, {"115200", 115200}, {"460800 BPS", 460800}, {"14400", 14400}};
  for (const auto& [speed, bps] : cases) {
    SCOPED_TRACE(speed);
    DoorHarness run;
    ScratchDir files;
    std::string text = DoorSysText("COM1:", speed, main.Path());
    text.replace(text.find("14400"), 5, speed);
    files.Write("DOOR.SYS", text);
    run.door.ReadDoorConfig(
        files.Write("tavrin.cnf", files.Path() + "\r\nTest BBS\r\n0\r\n/tmp\r\n"));
    run.door.StartDoor();
    ASSERT_TRUE(run.serial.Installed());
    ASSERT_EQ(run.Line().configured.size(), 1u);
    EXPECT_EQ(run.Line().configured[0].speed, bps);
    const std::string shown = "(" + std::to_string(bps) + ") JOHN DOE";
    EXPECT_NE(run.Row(23).find(shown), std::string::npos) << run.Row(23);
  }
}

TEST_F(StartupTest, RemoteCallerGetsTheLineAndOnlyTheClearScreen) {
  drop.Write("DOOR.SYS", DoorSysText("COM2:", "19200", main.Path()));
  ReadConfig("0");
  h.door.StartDoor();
  ASSERT_TRUE(h.serial.Installed());
  // The opener counts ports from zero: COM2 is 1, and COM1 is 0 in the failure cases below.
  EXPECT_EQ(h.opener.opened, std::vector<int>{1});
  ASSERT_EQ(h.Line().configured.size(), 1u);
  EXPECT_EQ(h.Line().configured[0].speed, 19200);
  EXPECT_EQ(h.Line().configured[0].dataBits, 8);
  EXPECT_FALSE(h.Line().configured[0].evenParity);
  EXPECT_EQ(Info().localMode, 0);
  EXPECT_NE(h.Row(23).find("(14400) JOHN DOE"), std::string::npos) << h.Row(23);
  // The clear and the cursor home are the whole of what the caller receives. The status row is
  // drawn on the local screen and must not add a byte here.
  EXPECT_EQ(h.TakeSent(), "\x1b[2J\x1b[H");
}

TEST_F(StartupTest, StartupFailuresShowTheirMessageLocallyAndEndAtOnce) {
  struct Case {
    const char* name;
    const char* hostType;
    const char* pcboardDat;  // nullptr: no file
    bool pcboardSys;
    const char* doorSysPort;  // nullptr: no DOOR.SYS
    const char* portSpeed;
    // Goes to the opener's available flag: false stands for a port with no device behind it, so
    // the open itself fails.
    bool lineAnswers;
    // The row the message lands on, counted from zero. It is 2 except for the wrong PCBOARD.DAT
    // version, which starts one row higher.
    int row;
    std::string message;
    // The ports the door tried to open before it gave up. An empty list means that it stopped
    // before it reached the opener, as with a missing file or a COM3 that has no IRQ.
    std::vector<int> opened;
    // False lets the port open but refuses its settings, so the door has to close a line it
    // already holds.
    bool deviceTakesSettings = true;
    // What the sysop's screen and standard error add on the next row, after the directory of
    // the files; empty: nothing.
    std::string reason = "";
  };
  const Case cases[] = {
      {"no DOOR.SYS", "0", nullptr, false, nullptr, "", true, 2, "Could Not Read DOOR.SYS", {},
       true, "/DOOR.SYS cannot be opened: No such file or directory"},
      {"no PCBOARD.DAT",
       "1",
       nullptr,
       true,
       nullptr,
       "",
       true,
       2,
       "Could Not Read PCBOARD.DAT",
       {},
       true,
       "/PCBOARD.DAT cannot be opened: No such file or directory"},
      {"no PCBOARD.SYS",
       "1",
       "PCBoard 14.5",
       false,
       nullptr,
       "",
       true,
       2,
       "Could Not Read PCBOARD.SYS",
       {},
       true,
       "/PCBOARD.SYS cannot be opened: No such file or directory"},
      {"PCBOARD.DAT of another version",
       "1",
       "PCBoard 15.0",
       true,
       nullptr,
       "",
       true,
       1,
       "Wrong Version Of PCBOARD.DAT!",
       {},
       true,
       "/PCBOARD.DAT line 1 does not give version 14"},
      {"no device on the port",
       "0",
       nullptr,
       false,
       "COM1:",
       "19200",
       false,
       2,
       kPortFailure,
       {0}},
      {"COM3 without an IRQ",
       "0",
       nullptr,
       false,
       "COM3:",
       "19200",
       true,
       2,
       kPortFailure,
       {}},
      {"a serial line that cannot run at the speed",
       "0",
       nullptr,
       false,
       "COM1:",
       "12345",
       true,
       2,
       kPortFailure,
       {0},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness run;
    ScratchDir files;
    // These switches have to be set before StartDoor runs, because that call opens and configures
    // the port.
    run.opener.available = c.lineAnswers;
    run.opener.acceptConfigure = c.deviceTakesSettings;
    if (c.pcboardDat != nullptr) files.Write("PCBOARD.DAT", PcboardDatText(c.pcboardDat));
    if (c.pcboardSys) files.Write("PCBOARD.SYS", std::string(kPcboardSysSize, ' '));
    if (c.doorSysPort != nullptr)
      files.Write("DOOR.SYS", DoorSysText(c.doorSysPort, c.portSpeed, main.Path()));
    run.door.ReadDoorConfig(
        files.Write("tavrin.cnf", files.Path() + "\r\nTest BBS\r\n" + c.hostType + "\r\n/tmp\r\n"));
    const std::int64_t before = run.clock.ms;

    testing::internal::CaptureStderr();
    // The message goes through the local screen although the last three cases have a remote caller
    // in their drop file: no line was ready to carry it.
    run.ExpectExit([&] { run.door.StartDoor(); });
    const std::string reason = c.reason.empty() ? "" : files.Path() + c.reason;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              c.message + "\n" + (reason.empty() ? "" : reason + "\n"));

    EXPECT_EQ(run.Row(c.row).substr(0, c.message.size()), c.message);
    if (!reason.empty()) {
      ASSERT_LE(reason.size(), 80u);
      EXPECT_EQ(run.Row(c.row + 1).substr(0, reason.size()), reason);
    }
    // The other rows of the 25 stay blank, the status rows 23 and 24 included, so a failed start
    // must not have drawn the status.
    for (int row = 0; row < 25; ++row) {
      if (row == c.row || (!reason.empty() && row == c.row + 1)) continue;
      EXPECT_EQ(run.Row(row), std::string(80, ' ')) << row;
    }
    // No time passes here, in contrast to an unreadable configuration, which is held on the screen
    // for five seconds.
    EXPECT_EQ(run.clock.ms, before);
    EXPECT_EQ(run.door.info.localMode, 1);
    EXPECT_FALSE(run.serial.Installed());
    EXPECT_EQ(run.opener.opened, c.opened);
    // Runs for cases in which the opener handed out a line. Such a line has to be closed again
    // without a byte having been sent to the caller.
    for (const auto& line : run.opener.lines) {
      EXPECT_TRUE(line->closed);
      EXPECT_EQ(line->sent, "");
    }
  }
}

// Headless, the plain lines go to standard error for the host's log. A sysop terminal shows
// the screen, which is left when the run ends, so the plain lines are kept for the terminal's
// normal screen as well; a standard error that is a file (as here) still gets them.
TEST_F(StartupTest, StartupMessageCopiesPlainLinesToStandardErrorOrTheTerminalsNormalScreen) {
  // What is logged loses its escape sequences, bells and empty lines but keeps its tabs, and each
  // remaining line ends in a single LF even if the text had no line end. A text of line breaks
  // alone logs nothing.
  const std::pair<std::string, std::string> cases[] = {
      {"\r\n\r\nCould Not Read x.cnf", "Could Not Read x.cnf\n"},
      {"\x1b[0;1;31m\r\nError 62\x1b[0m\r\nagain\r\n", "Error 62\nagain\n"},
      {"tab\tkept\a\r\n", "tab\tkept\n"},
      {"\r\n\r\n", ""},
  };
  Info().localMode = 1;
  for (const auto& [text, logged] : cases) {
    SCOPED_TRACE(testing::PrintToString(text));
    testing::internal::CaptureStderr();
    h.door.StartupMessage(text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), logged);
  }

  // The console keeps a pointer to the view, and the door is handed the console, so they are
  // declared in this order and destroyed in the reverse one.
  test::FakeView terminal;
  terminal.isTerminal = true;
  LocalConsole console{h.keyboard, &terminal};
  Door door{DoorServices{h.clock, console, h.serial, h.runner}};
  door.info.localMode = 1;
  testing::internal::CaptureStderr();
  door.StartupMessage("\r\n\x1b[0;1;31mshown\r\n");
  // The second message checks that the exit note grows: it must hold both lines afterwards, not
  // just the latest.
  door.StartupMessage("\r\n\r\nand kept\r\n");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "shown\nand kept\n");
  EXPECT_EQ(console.Grid().RowText(1).substr(0, 5), "shown");
  EXPECT_EQ(terminal.exitNote, "shown\nand kept\n");
}

// Lines of text ended by CR LF.
std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Every start-up failure of the configuration and the drop files keeps the caller's text and
// gives the sysop, on the local screen and standard error, the file, the line and the fault.
TEST(StartupReasons, NameTheFileTheLineAndTheFault) {
  // One byte more than the longest line accepted, so it is the shortest line that must be refused.
  const std::string longLine(kMaxLineLength + 1, 'x');
  std::vector<std::string> door32(11, "1");
  door32[0] = "0";
  struct Case {
    const char* name;
    // The configuration's lines after line 1 (the drop-file directory) and its text when it
    // must be other than those lines; an empty hostLines leaves the file as configText.
    std::vector<std::string> configLines;
    // Null means that the text is built from configLines. The empty string is a real value, a file
    // with no bytes at all.
    const char* configText;
    bool readLineFour;
    // A file in the drop-file directory (-D when its name is not DOOR.SYS or PCBOARD.*).
    std::vector<std::pair<std::string, std::string>> files;
    bool dropFileOption;
    // Lines that are too long and lines that are missing share one code, so only the reason text
    // tells the sysop which of the two it was.
    int code;
    std::string reason;  // "@" stands for the drop-file directory, "%" for the configuration
  };
  std::vector<std::string> doorSys20(20, "0");
  doorSys20[0] = "COM0:";
  std::vector<std::string> doorSysLong(35, "0");
  doorSysLong[0] = "COM0:";
  doorSysLong[9] = longLine;
  std::vector<std::string> pcboardDat(29, "x");
  pcboardDat[0] = "PCBoard 14.5";
  std::string pcboardSys(kPcboardSysSize, ' ');
  pcboardSys[23] = 0;
  pcboardSys[24] = 0;
  const std::vector<Case> cases = {
      {"empty configuration", {}, "", false, {}, false, kErrPastEndOfFile,
       "% line 1 is missing: the file ends before its first line"},
      {"configuration without line 3", {"Test BBS"}, nullptr, false, {}, false, kErrPastEndOfFile,
       "% line 3 is missing: the file ends after line 2"},
      {"configuration without line 4", {"Test BBS", "0"}, nullptr, true, {}, false,
       kErrPastEndOfFile, "% line 4 is missing: the file ends after line 3"},
      {"configuration line past the longest", {longLine, "0"}, nullptr, false, {}, false,
       kErrPastEndOfFile, "% line 2 is longer than 4096 bytes, more than any line the door uses"},
      {"DOOR.SYS of 20 lines", {"Test BBS", "0", "/tmp"}, nullptr, false,
       {{"DOOR.SYS", CrLfLines(doorSys20)}}, false, kErrPastEndOfFile,
       "@/DOOR.SYS line 21 is missing: the file ends after line 20"},
      {"DOOR.SYS with a name past the longest", {"Test BBS", "0", "/tmp"}, nullptr, false,
       {{"DOOR.SYS", CrLfLines(doorSysLong)}}, false, kErrPastEndOfFile,
       "@/DOOR.SYS line 10 is longer than 4096 bytes, more than any line the door uses"},
      {"DOOR32.SYS of 3 lines", {"Test BBS", "0", "/tmp"}, nullptr, false,
       {{"node1.sys", "0\r\n0\r\n38400\r\n"}}, true, kErrPastEndOfFile,
       "@/node1.sys line 4 is missing: the file ends after line 3"},
      {"PCBOARD.DAT of 29 lines", {"Test BBS", "1", "/tmp"}, nullptr, false,
       {{"PCBOARD.DAT", CrLfLines(pcboardDat)}}, false, kErrPastEndOfFile,
       "@/PCBOARD.DAT line 30 is missing: the file ends after line 29"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness run;
    ScratchDir files;
    ScratchDir config;
    std::string configText = c.configText != nullptr ? c.configText : "";
    if (c.configText == nullptr) configText = CrLfLines(c.configLines);
    if (!configText.empty()) configText = files.Path() + "\r\n" + configText;
    const std::string configPath = config.Write("tavrin.cnf", configText);
    std::string dropPath;
    for (const auto& [name, text] : c.files) dropPath = files.Write(name, text);
    if (c.dropFileOption) run.door.options.dropFile = dropPath;

    testing::internal::CaptureStderr();
    // The steps run in the order of a real start, and the first failure ends them, so a fault in
    // the configuration keeps StartDoor from running.
    const int code = FailureCode([&] {
      run.door.ReadDoorConfig(configPath);
      if (c.readLineFour) (void)run.door.ReadConfigLine();
      run.door.StartDoor();
    });
    // As the fatal error handler shows it.
    run.door.StartupMessage("\r\n\r\nError in Module DOORCORE. Error # =  62\r\n\r\n");
    const std::string logged = testing::internal::GetCapturedStderr();

    EXPECT_EQ(code, c.code);
    std::string reason;
    // Fills in the scratch paths, which differ from run to run: "@" becomes the drop-file
    // directory, "%" the configuration's path, and other characters are copied.
    for (const char ch : c.reason) {
      reason += ch == '@' ? files.Path() : ch == '%' ? configPath : std::string(1, ch);
    }
    EXPECT_EQ(logged, "Error in Module DOORCORE. Error # =  62\n" + reason + "\n");
    // Below the caller's text on the sysop's screen, which the caller's line never gets.
    std::string screen;
    // The rows are joined with nothing between them and 40 characters are compared, so the check
    // does not depend on a long reason fitting into one row.
    for (int row = 0; row < 25; ++row) screen += run.Row(row);
    EXPECT_NE(screen.find(reason.substr(0, 40)), std::string::npos) << screen;
  }
}

// DOOR32.SYS with the lines as Magicka writes them (CR LF): comm type, handle, speed, software,
// record, real name, alias, level, minutes, emulation, node.
std::string Door32Text(const std::string& type, const std::string& handle,
                       const std::string& emulation = "1", const std::string& node = "4") {
  // Level 20, 120 minutes, record 9 and the default node 4 are all different, so a value taken
  // from the wrong line shows up in the checks.
  return type + "\r\n" + handle +
         "\r\n38400\r\nMagicka 0.15\r\n9\r\nAnn Lee\r\nann\r\n20\r\n120\r\n" + emulation + "\r\n" +
         node + "\r\n";
}

// The command line's options, set on the door as the entry does before start-up.
class CommandLineStartup : public StartupTest {
 protected:
  // tavrin.cnf whose lines 1 and 3 would send the door to PCBoard files elsewhere.
  void ReadConfigWith(const CommandLineOptions& options) {
    h.door.options = options;
    h.door.ReadDoorConfig(dir.Write("tavrin.cnf", "/nonexistent\r\nTest BBS\r\n1\r\n/tmp\r\n"));
  }
  std::string StatusRow() const { return h.Row(23); }
};

TEST_F(CommandLineStartup, Door32SysGivesTheCallersFactsAndTheSocketWithTelnet) {
  CommandLineOptions o;
  // Comm type 2 with handle 5 means that the host passes on an open telnet socket, descriptor 5.
  o.dropFile = drop.Write("door32.sys", Door32Text("2", "5"));
  ReadConfigWith(o);
  EXPECT_EQ(Info().pcboardFlag, 0) << "-D stands for line 3 too";
  h.door.StartDoor();

  // A descriptor from the host arrives in handed, while COM ports the door opens itself are listed
  // in opened. One entry here and none there shows that the socket was adopted and no port tried.
  ASSERT_EQ(h.opener.handed.size(), 1u);
  EXPECT_EQ(h.opener.handed[0].kind, HandedLine::Kind::kSocket);
  EXPECT_EQ(h.opener.handed[0].descriptor, 5);
  EXPECT_TRUE(h.opener.opened.empty());
  ASSERT_EQ(h.Line().configured.size(), 1u);
  EXPECT_EQ(h.Line().configured[0].speed, 38400);
  EXPECT_EQ(Info().localMode, 0);
  EXPECT_EQ(Caller().callerName, "Ann Lee");
  EXPECT_EQ(Caller().minutesAtEntry, 120);
  EXPECT_EQ(Info().colourMode, ColourMode::kColour);
  EXPECT_EQ(Caller().securityLevel, 20);
  EXPECT_EQ(Caller().nodeNumber, 4);
  EXPECT_EQ(StatusRow().substr(0, 24), " 4 (38400) Ann Lee      ") << StatusRow();
  // The telnet negotiation opens the line; the door's clear follows it.
  const std::string opening("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x03\xff\xfb\x00\xff\xfd\x00", 15);
  EXPECT_EQ(h.TakeSent(), opening + "\x1b[2J\x1b[H");

  // -NOTELNET leaves the codec out: nothing but the door's bytes.
  DoorHarness plain;
  plain.door.options = o;
  plain.door.options.telnet = false;
  plain.door.ReadDoorConfig(dir.File("tavrin.cnf"));
  plain.door.StartDoor();
  EXPECT_EQ(plain.TakeSent(), "\x1b[2J\x1b[H");
}

TEST_F(CommandLineStartup, TheDropFilesKindComesFromItsNameOrItsText) {
  struct Case {
    const char* name;
    std::string text;
    const char* caller;
  };
  // "info.txt" and "drop.txt" say nothing about their kind, so those two must be recognised by
  // their text. The caller's name shows which reader was used, since the two formats hold
  // different names.
  const Case cases[] = {
      {"DOOR32.SYS", Door32Text("0", "0"), "Ann Lee"},
      {"info.txt", Door32Text("0", "0"), "Ann Lee"},
      {"drop.txt", DoorSysText("COM0:", "N", main.Path()), "JOHN DOE"},
      {"door.sys", DoorSysText("COM0:", "N", main.Path()), "JOHN DOE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness run;
    run.door.options.dropFile = drop.Write(c.name, c.text);
    run.door.ReadDoorConfig(dir.Write("tavrin.cnf", "/x\r\nTest BBS\r\n0\r\n/tmp\r\n"));
    run.door.StartDoor();
    EXPECT_EQ(run.door.caller.callerName, c.caller);
    EXPECT_EQ(run.door.info.localMode, 1);
    EXPECT_FALSE(run.serial.Installed());
  }
}

TEST_F(CommandLineStartup, TheNodeOnTheCommandLineWinsOverTheDropFileAndDummylok) {
  // An empty DUMMYLOK.DAT is put in the main directory named by the first case. The second case
  // names a directory that does not exist, so there the file cannot be found.
  main.Write("DUMMYLOK.DAT", "");
  dir.Write("tavrin.cnf", "/x\r\nTest BBS\r\n0\r\n/tmp\r\n");
  struct Case {
    const char* what;
    std::string name;
    std::string text;
  };
  const Case cases[] = {
      {"DOOR.SYS with DUMMYLOK.DAT", "DOOR.SYS", DoorSysText("COM1:", "19200", main.Path())},
      {"DOOR.SYS without it", "DOOR.SYS", DoorSysText("COM1:", "19200", "/nonexistent")},
      {"DOOR32.SYS line 11", "DOOR32.SYS", Door32Text("2", "5")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorHarness run;
    run.door.options.dropFile = drop.Write(c.name, c.text);
    // The drop file in the third case says node 4, so a 7 on the status row can only have come
    // from this option.
    run.door.options.node = 7;
    run.door.ReadDoorConfig(dir.File("tavrin.cnf"));
    run.door.StartDoor();
    EXPECT_EQ(run.door.caller.nodeNumber, 7);
    EXPECT_EQ(run.Row(23).substr(0, 3), " 7 ") << run.Row(23);
  }
}

TEST_F(CommandLineStartup, StdioMakesALocalDropFileARemoteCaller) {
  // "COM0:" alone would make the caller local. The stdio option has to win, after which the door
  // treats the caller as remote and sends the clear.
  drop.Write("DOOR.SYS", DoorSysText("COM0:", "57600", main.Path()));
  CommandLineOptions o;
  o.line = CommandLineOptions::Line::kStdio;
  o.dropFile = drop.File("DOOR.SYS");
  ReadConfigWith(o);
  h.door.StartDoor();
  ASSERT_EQ(h.opener.handed.size(), 1u);
  EXPECT_EQ(h.opener.handed[0].kind, HandedLine::Kind::kStdio);
  EXPECT_EQ(Info().localMode, 0);
  EXPECT_NE(StatusRow().find("(14400) JOHN DOE"), std::string::npos) << StatusRow();
  // No telnet negotiation precedes the clear on standard streams, unlike on the DOOR32.SYS socket.
  EXPECT_EQ(h.TakeSent(), "\x1b[2J\x1b[H");
}

TEST_F(CommandLineStartup, ALineThatCannotBeEndsWithThePortMessage) {
  struct Case {
    const char* what;
    std::string door32;
    bool lineAnswers;
    std::size_t handed;
  };
  // The last column tells where the door stops. A descriptor of -1 or comm type 7 is turned down
  // before the opener is asked, hence 0; descriptor 5 is offered once and refused, hence 1.
  const Case cases[] = {
      {"a telnet socket -1", Door32Text("2", "-1"), true, 0},
      {"a serial line -1", Door32Text("1", "-1"), true, 0},
      {"an unknown comm type", Door32Text("7", "5"), true, 0},
      {"a descriptor that is no socket", Door32Text("2", "5"), false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorHarness run;
    run.opener.available = c.lineAnswers;
    run.door.options.dropFile = drop.Write("DOOR32.SYS", c.door32);
    run.door.ReadDoorConfig(dir.Write("tavrin.cnf", "/x\r\nTest BBS\r\n0\r\n/tmp\r\n"));
    testing::internal::CaptureStderr();
    run.ExpectExit([&] { run.door.StartDoor(); });
    // The port message stands alone here, with no second line for a reason as the unreadable files
    // have.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could Not Initialize Communications Port\n");
    EXPECT_EQ(run.opener.handed.size(), c.handed);
    EXPECT_TRUE(run.opener.opened.empty()) << "no COM port is guessed";
    EXPECT_FALSE(run.serial.Installed());
  }
}

TEST_F(CommandLineStartup, AnUnreadableDropFileIsNamed) {
  // The path is formed but the file is not written yet, so the first start finds nothing there.
  // The message names the full path from the option, not just a file name.
  const std::string path = drop.File("DOOR32.SYS");
  CommandLineOptions o;
  o.dropFile = path;
  ReadConfigWith(o);
  testing::internal::CaptureStderr();
  h.ExpectExit([&] { h.door.StartDoor(); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Could Not Read " + path + "\n" + path +
                " cannot be opened: No such file or directory\n");

  // A DOOR32.SYS shorter than its 11 lines is past the end of the file, as DOOR.SYS is.
  DoorHarness run;
  run.door.options = o;
  drop.Write("DOOR32.SYS", "2\r\n5\r\n38400\r\n");
  run.door.ReadDoorConfig(dir.File("tavrin.cnf"));
  EXPECT_EQ(FailureCode([&] { run.door.StartDoor(); }), kErrPastEndOfFile);
}

// -C is entered before the configuration is read; a relative -D stays the host's, from where it
// started the door.
TEST_F(CommandLineStartup, TheDoorDirectoryIsEnteredFirst) {
  const std::string start = Door::CurrentDirectory();
  // Starts from main, where node3 lies, while the door directory is dir. The relative drop file
  // exists under main alone, so it is found only if its path is resolved before the door changes
  // directory.
  ASSERT_EQ(::chdir(main.Path().c_str()), 0);
  std::filesystem::create_directory(main.File("node3"));
  main.Write("node3/DOOR32.SYS", Door32Text("0", "0"));
  dir.Write("door.cnf", "/x\r\nDoor Dir BBS\r\n0\r\n/tmp\r\n");
  CommandLineOptions o;
  o.doorDirectory = dir.Path();
  o.dropFile = "node3/DOOR32.SYS";
  h.door.options = o;
  // A relative name that exists only in dir, so reading it succeeds only once the door directory
  // has been entered.
  h.door.ReadDoorConfig("door.cnf");
  // The system reports the current directory with symbolic links resolved, so the scratch path is
  // made canonical before the two are compared.
  EXPECT_EQ(Door::CurrentDirectory(), std::filesystem::canonical(dir.Path()).string());
  EXPECT_EQ(Info().bbsName, "Door Dir BBS");
  h.door.StartDoor();
  EXPECT_EQ(Caller().callerName, "Ann Lee");

  DoorHarness run;
  run.door.options.doorDirectory = main.File("missing");
  testing::internal::CaptureStderr();
  const std::int64_t before = run.clock.ms;
  run.ExpectExit([&] { run.door.ReadDoorConfig("door.cnf"); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Could Not Enter " + main.File("missing") + "\nthe door directory " +
                main.File("missing") + " cannot be entered: No such file or directory\n");
  EXPECT_GE(run.clock.ms - before, 5000);
  // The current directory belongs to the process. Later tests would otherwise start in a scratch
  // directory that may be gone.
  ASSERT_EQ(::chdir(start.c_str()), 0);
}

// A caller on the door's standard streams is a host's pty: a failure before the line opened is
// written there too, as it is, and never when the caller is elsewhere.
TEST_F(CommandLineStartup, AStartupFailureReachesACallerOnStdio) {
  for (const bool stdio : {true, false}) {
    SCOPED_TRACE(stdio);
    DoorHarness run;
    if (stdio) run.door.options.line = CommandLineOptions::Line::kStdio;
    // Both streams are captured, because the caller's copy goes to standard output and the log
    // goes to standard error. Only the first is checked here.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run.ExpectExit([&] { run.door.ReadDoorConfig(dir.File("none.cnf")); });
    (void)testing::internal::GetCapturedStderr();
    const std::string shown = testing::internal::GetCapturedStdout();
    // The caller gets the message with its leading line breaks, but not the reason, which is meant
    // for the sysop.
    EXPECT_EQ(shown, stdio ? "\r\n\r\nCould Not Read " + dir.File("none.cnf") : "");
  }
}

TEST_F(CommandLineStartup, ARefusedCommandLineShowsTheProblemAndTheUsage) {
  const CommandLineError error{"The following argument was not expected: -X", "Usage: tavrin x",
                               false};
  testing::internal::CaptureStderr();
  const std::int64_t before = h.clock.ms;
  h.ExpectExit([&] { h.door.RefuseCommandLine(error); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "The following argument was not expected: -X\nUsage: tavrin x\n");
  // rfind with position 0 tests for a prefix. The blank at the end of the expected text shows that
  // nothing follows it directly on the row.
  EXPECT_EQ(h.Row(2).rfind("The following argument was not expected: -X ", 0), 0u) << h.Row(2);
  EXPECT_EQ(h.Row(3).rfind("Usage: tavrin x ", 0), 0u) << h.Row(3);
  EXPECT_EQ(h.clock.ms, before) << "no caller waits to read it";
  EXPECT_TRUE(h.opener.opened.empty());

  // On a host's pty the caller is shown it and given the time to read it.
  DoorHarness run;
  run.door.options.line = CommandLineOptions::Line::kStdio;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.ExpectExit([&] { run.door.RefuseCommandLine(error); });
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "\r\n\r\nThe following argument was not expected: -X\r\nUsage: tavrin x\r\n");
  // The starting time was taken from the first harness's clock, so this relies on both fake clocks
  // starting at the same value and on the first run not having moved its own.
  EXPECT_GE(run.clock.ms - before, 5000);
}

TEST(FileTest, OnlyReadableRegularFilesPass) {
  ScratchDir dir;
  const std::string file = dir.Write("file", "x");
  dir.Write("empty", "");
  std::filesystem::create_symlink(file, dir.File("link"));
  std::filesystem::create_symlink(dir.File("gone"), dir.File("dangling"));
  ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
  // Zero means that the file can be read and 1 that it cannot. Links are followed, so a link
  // passes or fails with its target. The last two cases go through a regular file as if it were a
  // directory and give an empty path.
  const std::pair<std::string, std::int16_t> cases[] = {
      {file, 0},
      {dir.File("empty"), 0},
      {dir.File("link"), 0},
      {dir.Path(), 1},
      {dir.File("missing"), 1},
      {dir.File("dangling"), 1},
      {dir.File("fifo"), 1},
      {file + "/below", 1},
      {"", 1},
  };
  // dup returns the lowest free descriptor number. If the calls below close what they open, the
  // same number comes back afterwards; a higher one means that a descriptor is still in use.
  const int firstFree = dup(0);
  close(firstFree);
  for (const auto& [path, result] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Door::FileTest(path), result);
  }
  const int stillFree = dup(0);
  close(stillFree);
  EXPECT_EQ(stillFree, firstFree) << "FileTest left a descriptor open";
}

TEST(FileTest, UnreadableFileFails) {
  // Permission bits do not hold root back from reading, so the file would pass and the test would
  // say nothing.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ScratchDir dir;
  const std::string file = dir.Write("locked", "x");
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  EXPECT_EQ(Door::FileTest(file), 1);
}

TEST(FindHostFile, ExactNameFirstThenAnyCase) {
  ScratchDir dir;
  // PCBOARD.DAT exists in two spellings, and asking for either must give that one. This needs a
  // file system that tells upper and lower case apart; on another, the two writes would hit one
  // file.
  dir.Write("door.sys", "");
  dir.Write("PCBOARD.DAT", "");
  dir.Write("pcboard.dat", "");
  dir.Write("Pcboard.Sys", "");
  const std::pair<std::string, std::string> cases[] = {
      {"DOOR.SYS", "door.sys"},         {"PCBOARD.DAT", "PCBOARD.DAT"},
      {"pcboard.dat", "pcboard.dat"},   {"PCBOARD.SYS", "Pcboard.Sys"},
      {"DUMMYLOK.DAT", "DUMMYLOK.DAT"},
  };
  for (const auto& [name, found] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FindHostFile(dir.Path(), name), dir.File(found));
  }
  // If nothing matches, or the directory is missing, the result is the path with the name as it
  // was asked for. A later failure to open it then reports the name the door expects.
  EXPECT_EQ(FindHostFile(dir.File("none"), "DOOR.SYS"), dir.File("none") + "/DOOR.SYS");
}

TEST(Directories, ChangeAndComeBack) {
  ScratchDir dir;
  const std::string start = Door::CurrentDirectory();
  ASSERT_FALSE(start.empty());
  Door::ChangeDirectory(dir.Path());
  EXPECT_EQ(Door::CurrentDirectory(), std::filesystem::canonical(dir.Path()).string());
  Door::ChangeDirectory(start);
  EXPECT_EQ(Door::CurrentDirectory(), start);

  // An empty path, a missing one and a regular file give the same code, and a failed change leaves
  // the current directory as it was.
  const std::string bad[] = {"", dir.File("missing"), dir.Write("file", "x")};
  for (const std::string& path : bad) {
    SCOPED_TRACE(path);
    EXPECT_EQ(FailureCode([&] { Door::ChangeDirectory(path); }), kErrPathNotFound);
    EXPECT_EQ(Door::CurrentDirectory(), start);
  }
}

}  // namespace
}  // namespace tavrin

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "door/log.h"
#include "drivers/log_file.h"
#include "drivers/signals.h"
#include "support/door_harness.h"
#include "support/temp_dir.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at) + "<no line end>");
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Every line starts with the date, the time, the node and the process.
const std::regex kStamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node \d+ pid \d+: )");

// The lines of the log without their stamps, each checked to carry one.
std::vector<std::string> Events(const fs::path& log) {
  std::vector<std::string> events;
  for (const std::string& line : LinesOf(ReadAll(log))) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(line, m, kStamp)) << line;
    events.push_back(m.empty() ? line : line.substr(static_cast<std::size_t>(m.length(0))));
  }
  return events;
}

// Each way a session ends gives one end line with its reason, written once even where one
// ending leads into another (the carrier lost during the goodbye of a time limit).
TEST(DoorLog, EveryEndingLogsItsReasonOnce) {
  struct Row {
    const char* name;
    std::function<void(DoorHarness&)> end;  // must end the door
    std::vector<std::string> events;
  };
  const Row rows[] = {
      {"quit", [](DoorHarness& h) { h.door.LeaveDoor(); }, {"end: quit"}},
      {"carrier lost",
       [](DoorHarness& h) {
         h.Line().carrier = false;
         for (;;) h.door.GetKey();
       },
       {"end: carrier lost"}},
      {"time limit",
       [](DoorHarness& h) {
         h.clock.AdvanceSeconds(60);
         h.door.TimeLimitCheck();
       },
       {"end: time limit"}},
      {"idle",
       [](DoorHarness& h) {
         h.clock.AdvanceSeconds(Door::kInactivitySeconds + 1);
         h.door.IdleCheck();
       },
       {"end: idle: no key in 4 minutes"}},
      {"sysop's F8",
       [](DoorHarness& h) {
         h.keyboard.Press(kScanF8);
         h.door.GetKey();
       },
       {"end: sysop: F8"}},
      {"lost while the time limit's goodbye runs",
       [](DoorHarness& h) {
         h.clock.onWait = [&h] { h.Line().carrier = false; };
         h.clock.AdvanceSeconds(60);
         h.door.TimeLimitCheck();
       },
       {"end: time limit"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    DoorHarness h;
    h.door.options.logFile = (dir.Path() / "door.log").string();
    ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 1));
    h.ExpectExit([&] { row.end(h); });
    EXPECT_EQ(Events(dir.Path() / "door.log"), row.events);
  }
}

// The host's signals and a dropped carrier while the sysop chats: the chat's start, then the
// ending with the signal named.
TEST(DoorLog, SignalsAndTheCarrierNameTheirEnding) {
  struct Row {
    const char* name;
    int signal;  // 0: the carrier drops
    std::string end;
  };
  const Row rows[] = {
      {"carrier lost", 0, "end: carrier lost"},
      {"SIGHUP", SIGHUP, "end: carrier lost (SIGHUP)"},
      {"SIGTERM", SIGTERM, "end: signal SIGTERM"},
  };
  InstallSignalHandlers();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ClearSignalsForTest();
    TempDir dir;
    DoorHarness h;
    h.door.options.logFile = (dir.Path() / "door.log").string();
    ASSERT_NO_FATAL_FAILURE(h.Start(true, false));
    int waits = 0;
    h.clock.onWait = [&] {
      if (++waits != 3) return;
      if (row.signal != 0)
        std::raise(row.signal);
      else
        h.Line().carrier = false;
    };
    h.ExpectExit([&] { h.door.DoChat(); });
    ClearSignalsForTest();
    const std::vector<std::string> expected = {"chat: the sysop opened a chat", row.end};
    EXPECT_EQ(Events(dir.Path() / "door.log"), expected);
  }
}

// The sysop's keys that change the session are logged as they are served.
TEST(DoorLog, SysopKeysThatChangeTheSessionAreLogged) {
  TempDir dir;
  DoorHarness h;
  h.door.options.logFile = (dir.Path() / "door.log").string();
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 30));
  h.keyboard.Press(kScanUp);
  (void)h.door.GetKey();
  h.keyboard.Press(kScanDown);
  h.keyboard.Press(kScanDown);
  (void)h.door.GetKey();
  (void)h.door.GetKey();
  h.keyboard.Press(kScanF5);
  (void)h.door.GetKey();
  h.keyboard.Press(kScanF10);
  h.keyboard.Type("\x1b");
  (void)h.door.GetKey();
  const std::vector<std::string> expected = {
      "sysop: Up, 35 minutes left",  "sysop: Down, 30 minutes left",
      "sysop: Down, 25 minutes left", "sysop: F5, a shell",
      "chat: the sysop opened a chat", "chat: ended",
  };
  EXPECT_EQ(Events(dir.Path() / "door.log"), expected);
  EXPECT_EQ(h.runner.runs.size(), 1U) << "the shell ran";
}

// %N is the node number when the line is written; no log option, no file.
TEST(DoorLog, PathTakesTheNodeAndNoOptionWritesNothing) {
  TempDir dir;
  {
    DoorHarness h;
    h.door.options.logFile = (dir.Path() / "node%N.log").string();
    ASSERT_NO_FATAL_FAILURE(h.Start(true, false));
    h.door.caller.nodeNumber = 7;
    h.door.LogEvent("something");
    const std::vector<std::string> expected = {"something"};
    EXPECT_EQ(Events(dir.Path() / "node7.log"), expected);
    EXPECT_NE(ReadAll(dir.Path() / "node7.log").find(" node 7 pid "), std::string::npos);
  }
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false));
  h.door.LogEvent("nothing");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 1U) << "only node7.log";
}

// A caller's name with a line end in it cannot forge a line; code page 437 shows as UTF-8.
TEST(DoorLog, CallerTextCannotBreakALine) {
  EXPECT_EQ(CallerTextForLog("Z\x81rich\r\nend: quit"), "Z\xC3\xBCrich  end: quit");
  TempDir dir;
  DoorHarness h;
  h.door.options.logFile = (dir.Path() / "door.log").string();
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false));
  h.door.LogEvent("one\ntwo");
  const std::vector<std::string> expected = {"one two"};
  EXPECT_EQ(Events(dir.Path() / "door.log"), expected);
}

// A log that cannot be written is passed over: the session goes on and ends as it would.
TEST(DoorLog, AnUnwritableLogNeverStopsTheDoor) {
  TempDir dir;
  fs::create_directory(dir.Path() / "a-directory");
  ASSERT_EQ(mkfifo((dir.Path() / "fifo").c_str(), 0600), 0);
  for (const fs::path& path : {dir.Path() / "a-directory", dir.Path() / "missing" / "door.log",
                               dir.Path() / "fifo", fs::path("/dev/null")}) {
    SCOPED_TRACE(path.string());
    EXPECT_FALSE(AppendLogLine(path.string(), "x\n"));
    DoorHarness h;
    h.door.options.logFile = path.string();
    ASSERT_NO_FATAL_FAILURE(h.Start(true, false));
    h.keyboard.Press(kScanUp);
    EXPECT_EQ(h.door.GetKey(), kKeyNone);
    h.ExpectExit([&] { h.door.LeaveDoor(); });
    EXPECT_NE(h.Line().sent.find("Returning to Test BBS."), std::string::npos);
  }
}

TEST(DoorLog, FailureNumbersAreNamed) {
  EXPECT_EQ(DoorErrorText(kErrDiskFull), "error 61, disk full");
  EXPECT_EQ(DoorErrorText(kErrPathFileAccess), "error 75, path/file access error");
  EXPECT_EQ(DoorErrorText(kErrOther + 1), "error 102, out of memory");
  EXPECT_EQ(DoorErrorText(9999), "error 9999, a failure of the system");
}

}  // namespace
}  // namespace tavrin::test

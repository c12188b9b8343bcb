#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "e2e/dialogue.h"
#include "e2e/door_files.h"
#include "e2e/door_process.h"
#include "e2e/nodes.h"
#include "support/expected_text.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDropFilePasswordLine = 14;
constexpr std::string_view kPassword = "SWORDFISH7";
const std::regex kLogLine(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d node (\d+) pid (\d+): (.*)$)");

struct LogLine {
  int node = -1;
  long pid = -1;
  std::string event;
};

// The log's lines; each must be whole: a stamp, one event, a line end.
std::vector<LogLine> ReadLog(const fs::path& log) {
  std::vector<LogLine> lines;
  const std::string text = ReadWholeFile(log);
  EXPECT_TRUE(text.empty() || text.back() == '\n') << "a torn last line:\n" << text;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    std::smatch m;
    if (!std::regex_match(line, m, kLogLine)) {
      ADD_FAILURE() << "not a whole log line: " << line;
      continue;
    }
    lines.push_back({std::stoi(m[1]), std::stol(m[2]), m[3]});
  }
  return lines;
}

std::vector<std::string> EventsOf(const std::vector<LogLine>& lines) {
  std::vector<std::string> events;
  for (const LogLine& l : lines) events.push_back(l.event);
  return events;
}

// The demo directory with a remote caller on COM1 whose drop file holds a password the log
// must never show.
fs::path DoorDirWithPassword() {
  const fs::path dir = MakeDoorDir(true, false);
  SetFileLine(dir / "DOOR.SYS", kDropFilePasswordLine, std::string(kPassword));
  return dir;
}

std::string StartLine(const fs::path& dir) {
  return "start: caller \"Dana Whitfield\", line COM1, drop file " + (dir / "DOOR.SYS").string();
}

// Each ending of a session started by the built door gives its start and its end with the
// reason; no line holds the caller's password.
TEST(DoorLogTest, EachEndingOfTheBuiltDoor) {
  struct Row {
    const char* name;
    bool sysopTerminal;
    std::function<void(const fs::path& dir)> setUp;
    std::function<void(DoorProcess&)> end;  // at the main menu
    std::string endLine;
  };
  const Row rows[] = {
      {"quit", false, {}, [](DoorProcess& d) { d.Send("q\r"); }, "end: quit"},
      {"carrier lost", false, {}, [](DoorProcess& d) { d.HangUp(); }, "end: carrier lost"},
      {"SIGTERM", false, {}, [](DoorProcess& d) { d.Signal(SIGTERM); }, "end: signal SIGTERM"},
      {"SIGHUP", false, {}, [](DoorProcess& d) { d.Signal(SIGHUP); },
       "end: carrier lost (SIGHUP)"},
      {"sysop's F8", true, {}, [](DoorProcess& d) { d.SendSysop("\x1b[19~"); }, "end: sysop: F8"},
      {"run-time failure",
       false,
       [](const fs::path& dir) {
         fs::remove(dir / "tavrin.dat");
         ASSERT_EQ(mkfifo((dir / "tavrin.dat").c_str(), 0644), 0);
       },
       [](DoorProcess& d) { d.Send("v\r"); }, "end: failure: error 75, path/file access error"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path dir = DoorDirWithPassword();
    if (row.setUp) {
      ASSERT_NO_FATAL_FAILURE(row.setUp(dir));
    }
    DoorProcess::Options options = DoorProcess::For(
        dir, DoorProcess::Line::kComPort,
        row.sysopTerminal ? DoorProcess::Sysop::kTerminal : DoorProcess::Sysop::kNone);
    options.args = {"-LOG", (dir / "door.log").string(), "tavrin.cnf"};
    DoorProcess door(options);
    ASSERT_TRUE(door.Start());
    std::size_t from = 0;
    ASSERT_TRUE(ToTheMainMenu(door, from));
    row.end(door);
    EXPECT_EQ(door.Wait(15000), 0);
    const std::vector<LogLine> lines = ReadLog(dir / "door.log");
    const std::vector<std::string> expected = {StartLine(dir), row.endLine};
    EXPECT_EQ(EventsOf(lines), expected);
    for (const LogLine& l : lines) EXPECT_EQ(l.pid, lines.front().pid);
    EXPECT_EQ(ReadWholeFile(dir / "door.log").find(kPassword), std::string::npos);
    fs::remove_all(dir);
  }
}

// A start-up failure is logged with its reason, before any session: the log named in line 5
// of the configuration file, relative to where the host started the door, %N the node.
TEST(DoorLogTest, AStartUpFailureInTheLogOfLineFive) {
  const fs::path dir = DoorDirWithPassword();
  fs::create_directory(dir / "logs");
  SetFileLine(dir / "tavrin.cnf", 5, "-LOG logs/node%N.log -D missing/DOOR.SYS");
  DoorProcess::Options options = DoorProcess::For(dir);
  options.args = {"-N", "4", "tavrin.cnf"};
  DoorProcess door(options);
  ASSERT_TRUE(door.Start());
  EXPECT_EQ(door.Wait(15000), 0);
  const std::vector<LogLine> lines = ReadLog(dir / "logs" / "node4.log");
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(lines[0].node, 4);
  // The reason is the start-up message the sysop sees, naming the drop file.
  EXPECT_EQ(lines[0].event.rfind("end: failure: Could Not Read ", 0), 0U) << lines[0].event;
  EXPECT_NE(lines[0].event.find("missing/DOOR.SYS"), std::string::npos) << lines[0].event;
  fs::remove_all(dir);
}

bool ArchiverInstalled() {
  return std::system("command -v zip >/dev/null && command -v unzip >/dev/null") == 0;
}

// A visit that adds a board and zips a list: each is a line of its own, between the start and
// the end, appended to what the log already held.
TEST(DoorLogTest, BoardsAddedAndListsZipped) {
  if (!ArchiverInstalled()) GTEST_SKIP() << "zip and unzip are installed by the project's set-up";
  const fs::path dir = DoorDirWithPassword();
  const std::string before = "an earlier line\n";
  WriteWholeFile(dir / "door.log", before);
  const std::size_t entries = fs::file_size(dir / "tavrin.dat") / 101;
  DoorProcess::Options options = DoorProcess::For(dir);
  options.args = {"--log=door.log", "tavrin.cnf"};
  DoorProcess door(options);
  ASSERT_TRUE(door.Start());
  std::size_t from = 0;
  const DialogueStep opening[] = {{"help question", kHelpQuestion, "n\r"}};
  ASSERT_TRUE(Play(door, opening, from));
  const BoardForm form("6035550142", 1, 0);
  ASSERT_TRUE(Play(door, form.Steps(), from));
  const DialogueStep rest[] = {
      {"save, redo or abort", kSaveRedoAbortPrompt, "s\r"},
      {"description line 1", "1: ", "A board the log must name\r"},
      {"description line 2", "2: ", "\r"},
      {"description line 3", "3: ", "\r"},
      {"description menu", kDescMenuPrompt, "s\r"},
      {"main menu", kMainPrompt, "z\r"},
      {"search menu", kSelectionPrompt, "s\r"},
      {"state", kStatePrompt, "nh\r"},
      {"key after the totals", kAnyKeyPrompt, "\r"},
      {"key after the zip message", kAnyKeyPrompt, "\r"},
      {"main menu", kMainPrompt, "q\r"},
  };
  ASSERT_TRUE(Play(door, rest, from));
  EXPECT_EQ(door.Wait(15000), 0);
  const std::string text = ReadWholeFile(dir / "door.log");
  ASSERT_EQ(text.substr(0, before.size()), before);
  WriteWholeFile(dir / "door.log", text.substr(before.size()));
  const std::vector<std::string> expected = {
      StartLine(dir),
      "board added: " + std::to_string(entries + 1) + " \"N1 B0\"",
      "list zipped: " + (dir / "BBSLIST.ZIP").string(),
      "end: quit",
  };
  EXPECT_EQ(EventsOf(ReadLog(dir / "door.log")), expected);
  EXPECT_TRUE(fs::exists(dir / "BBSLIST.ZIP"));
  fs::remove_all(dir);
}

// Eight nodes share one log and come and go at once: every line is whole, and each node has
// its own start and end, under its own number and process.
TEST(DoorLogTest, NodesAtOnceWriteWholeLines) {
  constexpr std::size_t kNodes = 8;
  constexpr int kVisitsPerNode = 3;
  const fs::path dir = MakeDoorDir(true, false);
  for (std::size_t node = 1; node <= kNodes; ++node) AddNode(dir, node);
  const fs::path log = dir / "shared.log";
  RunConcurrently(kNodes, kNodes, [&](std::size_t i) {
    const std::size_t node = i + 1;
    for (int visit = 0; visit < kVisitsPerNode; ++visit) {
      DoorProcess::Options options = DoorProcess::For(dir);
      options.args = {"-N", std::to_string(node), "-LOG", log.string(),
                      "node" + std::to_string(node) + ".cnf"};
      DoorProcess door(options);
      ASSERT_TRUE(door.Start());
      std::size_t from = 0;
      ASSERT_TRUE(ToTheMainMenu(door, from));
      door.Send("q\r");
      EXPECT_EQ(door.Wait(15000), 0);
    }
  });
  const std::vector<LogLine> lines = ReadLog(log);
  EXPECT_EQ(lines.size(), kNodes * kVisitsPerNode * 2);
  std::map<long, std::vector<LogLine>> byProcess;
  for (const LogLine& l : lines) byProcess[l.pid].push_back(l);
  EXPECT_EQ(byProcess.size(), kNodes * kVisitsPerNode);
  std::map<int, int> visits;
  for (const auto& [pid, own] : byProcess) {
    SCOPED_TRACE(pid);
    ASSERT_EQ(own.size(), 2U);
    const int node = own[0].node;
    EXPECT_EQ(own[1].node, node);
    ++visits[node];
    EXPECT_EQ(own[0].event, "start: caller \"" + CallerName(static_cast<std::size_t>(node)) +
                                "\", line COM1, drop file " +
                                (dir / ("node" + std::to_string(node)) / "DOOR.SYS").string());
    EXPECT_EQ(own[1].event, "end: quit");
  }
  for (std::size_t node = 1; node <= kNodes; ++node)
    EXPECT_EQ(visits[static_cast<int>(node)], kVisitsPerNode) << "node " << node;
  fs::remove_all(dir);
}

// A log that cannot be written (no such directory, a directory, a full file) leaves the visit
// as it would be without one.
TEST(DoorLogTest, AnUnwritableLogLeavesTheVisitAlone) {
  struct Row {
    const char* name;
    std::string log;      // relative to the door's directory
    rlim_t sizeLimit;     // the door's RLIMIT_FSIZE; 0 keeps it
  };
  const Row rows[] = {
      {"no such directory", "no/such/dir/door.log", 0},
      {"a directory", "files", 0},
      {"the file size limit", "full.log", 64},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path dir = MakeDoorDir(true, false);
    fs::create_directory(dir / "files");
    WriteWholeFile(dir / "full.log", std::string(64, 'x'));
    DoorProcess::Options options = DoorProcess::For(dir);
    options.args = {"-LOG", (dir / row.log).string(), "tavrin.cnf"};
    options.fileSizeLimit = row.sizeLimit;
    DoorProcess door(options);
    ASSERT_TRUE(door.Start());
    std::size_t from = 0;
    ASSERT_TRUE(ToTheMainMenu(door, from));
    door.Send("q\r");
    EXPECT_EQ(door.Wait(15000), 0);
    EXPECT_NE(door.caller.find("Returning to Lone Cypress BBS."), std::string::npos)
        << door.caller;
    EXPECT_EQ(ReadWholeFile(dir / "full.log"), std::string(64, 'x'));
    EXPECT_TRUE(fs::is_directory(dir / "files"));
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace tavrin::test

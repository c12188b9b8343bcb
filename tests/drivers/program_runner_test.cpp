#include "drivers/program_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "drivers/clock.h"
#include "drivers/signals.h"
#include "support/fakes.h"

namespace tavrin {
namespace {

using Mode = ProgramRunner::Mode;

Clock& RealClock() {
  static SystemClock clock;
  return clock;
}

// Everything the runner leaves behind must already have been waited for.
void ExpectNoChildLeft() {
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(PosixRunner, ReturnsTheExitStatus) {
  struct Row {
    std::vector<std::string> argv;
    int status;
  };
  const Row kRows[] = {
      {{"true"}, 0},
      {{"false"}, 1},
      {{"sh", "-c", "exit 7"}, 7},
      // A program that exits with 127 itself did start.
      {{"sh", "-c", "exit 127"}, 127},
      {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
      // Arguments reach the program as they are, with no shell in between.
      {{"sh", "-c", "test \"$1\" = 'a b;$HOME*'", "sh", "a b;$HOME*"}, 0},
  };
  PosixRunner runner(RealClock());
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.argv.back());
    EXPECT_EQ(runner.Run(row.argv, Mode::kQuiet, {}, ""), row.status);
    ExpectNoChildLeft();
  }
}

TEST(PosixRunner, ProgramThatCannotStartGivesMinusOne) {
  PosixRunner runner(RealClock());
  for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
           {"tavrin-no-such-program"}, {"/etc/passwd"}, {"/tmp"}, {""}, {}}) {
    SCOPED_TRACE(argv.empty() ? "(empty)" : argv[0]);
    EXPECT_EQ(runner.Run(argv, Mode::kInteractive, {}, ""), -1);
    ExpectNoChildLeft();
  }
}

// Runs argv with the test's standard output and error on a pipe, and returns what reached it.
std::string OutputOf(const std::vector<std::string>& argv, Mode mode) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  fflush(stdout);
  fflush(stderr);
  const int savedOut = dup(STDOUT_FILENO);
  const int savedErr = dup(STDERR_FILENO);
  dup2(fds[1], STDOUT_FILENO);
  dup2(fds[1], STDERR_FILENO);
  close(fds[1]);
  const int status = PosixRunner(RealClock()).Run(argv, mode, {}, "");
  dup2(savedOut, STDOUT_FILENO);
  dup2(savedErr, STDERR_FILENO);
  close(savedOut);
  close(savedErr);
  std::string got;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
    got.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  return status == 0 ? got : "status " + std::to_string(status);
}

// The program runs in the directory it is given, relative names resolving there, and the
// door's own working directory stays as it was; a directory that cannot be entered is a
// program that could not be started.
TEST(PosixRunner, RunsInTheGivenWorkingDirectory) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/tavrin-runner-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const fs::path before = fs::current_path();
  PosixRunner runner(RealClock());
  for (const Mode mode : {Mode::kQuiet, Mode::kInteractive}) {
    SCOPED_TRACE(mode == Mode::kQuiet ? "quiet" : "interactive");
    fs::remove(dir / "here");
    EXPECT_EQ(runner.Run({"sh", "-c", "pwd -P > here"}, mode, {}, dir.string()), 0);
    std::ifstream in(dir / "here");
    std::string where;
    std::getline(in, where);
    EXPECT_EQ(where, fs::canonical(dir).string());
    EXPECT_EQ(fs::current_path(), before);
    EXPECT_EQ(runner.Run({"true"}, mode, {}, (dir / "missing").string()), -1);
    ExpectNoChildLeft();
  }
  fs::remove_all(dir);
}

TEST(PosixRunner, QuietProgramsWriteNowhere) {
  const std::vector<std::string> argv = {"sh", "-c", "echo out; echo err >&2"};
  EXPECT_EQ(OutputOf(argv, Mode::kInteractive), "out\nerr\n");
  EXPECT_EQ(OutputOf(argv, Mode::kQuiet), "");
}

TEST(PosixRunner, QuietProgramsReadNothing) {
  // Our standard input holds bytes that a program reading an inherited stdin would see.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "leak", 4), 4);
  close(fds[1]);
  const int savedIn = dup(STDIN_FILENO);
  dup2(fds[0], STDIN_FILENO);
  close(fds[0]);
  const int status = PosixRunner(RealClock()).Run({"sh", "-c", "test \"$(cat)\" = ''"}, Mode::kQuiet, {}, "");
  dup2(savedIn, STDIN_FILENO);
  close(savedIn);
  EXPECT_EQ(status, 0);
}

TEST(PosixRunner, DoorDescriptorsAreNotInherited) {
  // Like the caller's line: a descriptor opened without close-on-exec.
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_GT(fd, STDERR_FILENO);
  const std::string probe = "test ! -e /proc/self/fd/" + std::to_string(fd);
  EXPECT_EQ(PosixRunner(RealClock()).Run({"sh", "-c", probe}, Mode::kInteractive, {}, ""), 0);
  EXPECT_EQ(PosixRunner(RealClock()).Run({"sh", "-c", "test -e /proc/self/fd/0"}, Mode::kInteractive, {}, ""), 0);
  close(fd);
}

TEST(PosixRunner, ChildGetsDefaultSignalsWhileTheDoorIgnoresThem) {
  InstallSignalHandlers();
  // SIGINT ignored in the child would let the shell carry on and exit with 0.
  EXPECT_EQ(PosixRunner(RealClock()).Run({"sh", "-c", "kill -INT $$; exit 0"}, Mode::kQuiet, {}, ""),
            128 + SIGINT);
  EXPECT_EQ(PosixRunner(RealClock()).Run({"sh", "-c", "kill -PIPE $$; exit 0"}, Mode::kQuiet, {}, ""),
            128 + SIGPIPE);
  ClearSignalsForTest();
  ResetSignalsForChild();
}

// False once pid has ended: gone, or a zombie waiting for init.
bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// A program is stopped when its stop check says the door cannot wait any longer: it gets
// SIGTERM and, when it does not end within the grace, SIGKILL; so do the programs it started.
TEST(PosixRunner, AStopCheckThatAnswersTrueEndsTheProgramAndWhatItStarted) {
  struct Row {
    const char* name;
    const char* script;  // $1: the file the script writes its background child's pid into
    int status;
  };
  const Row kRows[] = {
      {"ends on SIGTERM", "sleep 60 & echo $! > \"$1\"; wait", 128 + SIGTERM},
      {"ignores SIGTERM", "trap '' TERM; sleep 60 & echo $! > \"$1\"; wait; wait", 128 + SIGKILL},
  };
  char dirTemplate[] = "/tmp/tavrin-runner-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    const std::string pidFile = std::string(dirTemplate) + "/child";
    std::remove(pidFile.c_str());
    pid_t child = 0;
    int checks = 0;
    const auto stop = [&] {
      ++checks;
      std::ifstream in(pidFile);
      return static_cast<bool>(in >> child);
    };
    const auto start = std::chrono::steady_clock::now();
    const int status =
        PosixRunner(RealClock()).Run({"sh", "-c", row.script, "sh", pidFile}, Mode::kQuiet, stop, "");
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    EXPECT_EQ(status, row.status);
    EXPECT_LT(ms, 5000) << "the program was waited for";
    EXPECT_GT(checks, 0);
    ASSERT_GT(child, 0);
    // SIGKILL has been sent when Run returns; the process needs a moment to be gone.
    const auto killedAt = std::chrono::steady_clock::now();
    while (Running(child) && std::chrono::steady_clock::now() - killedAt < std::chrono::seconds(1))
      poll(nullptr, 0, 10);
    EXPECT_FALSE(Running(child)) << "what the program started lives on";
    ExpectNoChildLeft();
  }
  std::filesystem::remove_all(dirTemplate);
}

// The runner's waits are the clock's: on the fake clock the grace before SIGKILL passes at once
// in real time, and the clock shows it was waited for.
TEST(PosixRunner, TheGraceIsWaitedForOnTheClock) {
  test::FakeClock clock;
  PosixRunner runner(clock);
  char dirTemplate[] = "/tmp/tavrin-runner-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string ready = std::string(dirTemplate) + "/ready";
  std::int64_t stoppedAt = 0;
  const auto start = std::chrono::steady_clock::now();
  // Once the shell takes no SIGTERM, only the SIGKILL after the grace ends it.
  const int status = runner.Run(
      {"sh", "-c", "trap '' TERM; : > \"$1\"; while :; do sleep 1; done", "sh", ready},
      Mode::kQuiet,
      [&] {
        stoppedAt = clock.ms;
        return std::filesystem::exists(ready);
      },
      "");
  std::filesystem::remove_all(dirTemplate);
  EXPECT_EQ(status, 128 + SIGKILL);
  EXPECT_GE(clock.ms - stoppedAt, ProgramRunner::kStopGraceMs);
  EXPECT_LT(clock.ms - stoppedAt, ProgramRunner::kStopGraceMs + 100);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ExpectNoChildLeft();
}

// A stop check that never answers true changes nothing: the program runs to its end.
TEST(PosixRunner, AStopCheckThatAnswersFalseWaitsForTheProgram) {
  int checks = 0;
  const auto stop = [&] {
    ++checks;
    return false;
  };
  EXPECT_EQ(PosixRunner(RealClock()).Run({"sh", "-c", "sleep 0.2; exit 3"}, Mode::kQuiet, stop, ""), 3);
  EXPECT_GT(checks, 1) << "the stop check was not asked while the program ran";
  ExpectNoChildLeft();
}

TEST(PosixRunner, ExistsSearchesPathForExecutableFiles) {
  char dirTemplate[] = "/tmp/tavrin-runner-XXXXXX";
  ASSERT_NE(mkdtemp(dirTemplate), nullptr);
  const std::string dir = dirTemplate;
  std::ofstream(dir + "/tool") << "#!/bin/sh\n";
  chmod((dir + "/tool").c_str(), 0755);
  std::ofstream(dir + "/plain") << "text\n";
  mkdir((dir + "/folder").c_str(), 0755);

  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath != nullptr ? oldPath : "";
  setenv("PATH", ("/nonexistent::" + dir + ":/bin:/usr/bin").c_str(), 1);
  struct Row {
    std::string program;
    bool exists;
  };
  const Row kRows[] = {
      {"tool", true},           {"sh", true},      {"plain", false},      {"folder", false},
      {"nonesuch", false},      {"", false},       {dir + "/tool", true}, {dir + "/plain", false},
      {dir + "/folder", false}, {"/bin/sh", true},
  };
  PosixRunner runner(RealClock());
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.program);
    EXPECT_EQ(runner.Exists(row.program), row.exists);
  }
  setenv("PATH", saved.c_str(), 1);

  remove((dir + "/tool").c_str());
  remove((dir + "/plain").c_str());
  rmdir((dir + "/folder").c_str());
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace tavrin

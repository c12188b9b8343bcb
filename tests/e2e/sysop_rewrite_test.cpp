// The sysop's tool rewriting tavrin.dat and longdesc.dat through the real binaries: a rewrite
// stopped at any system call (an error injected by strace, or SIGKILL) leaves the old pair or
// the new one once the next holder has opened it; a door adding a board meanwhile loses
// nothing; owners, modes and links are kept or the rewrite refused; leftovers of ended runs go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/pair_lock.h"
#include "app/records.h"
#include "e2e/dialogue.h"
#include "e2e/door_files.h"
#include "e2e/door_process.h"
#include "e2e/nodes.h"
#include "support/exec_strings.h"
#include "support/records_fixture.h"
#include "sysop/sysop_fixture.h"
#include "sysop/tool_process.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStrace = "/usr/bin/strace";
constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr std::string_view kListingPrompt = "[C]ontinue [Q]uit [E]xtended: ";

struct Pair {
  std::string entries;
  std::string descriptions;
  bool operator==(const Pair&) const = default;
};

Pair ReadPair(const fs::path& dir, const char* suffix = "") {
  return {ReadWholeFile(dir / (std::string("tavrin.dat") + suffix)),
          ReadWholeFile(dir / (std::string("longdesc.dat") + suffix))};
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

// The names of the rewrite's own files (temporary copies, the commit record) in dir.
std::vector<std::string> RewriteFiles(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(kRewriteRecordName, 0) == 0) names.push_back(name);
  }
  return names;
}

// A copy of the demo directory (31 boards); damaged, its tavrin.dat ends in a torn record and
// description 3 is lost, so the later ones stand a slot early: what repair mends.
fs::path DemoDir(bool damaged) {
  const fs::path dir = MakeDoorDir(true, false);
  if (damaged) {
    const std::string descs = ReadWholeFile(dir / "longdesc.dat");
    WriteWholeFile(dir / "longdesc.dat", descs.substr(0, 2 * LongDescRecord::kSize) +
                                             descs.substr(3 * LongDescRecord::kSize));
    WriteWholeFile(dir / "tavrin.dat", ReadWholeFile(dir / "tavrin.dat") + std::string(50, 'Z'));
  }
  return dir;
}

// Runs the tool under strace with one injection; injected says whether strace made it.
struct Injected {
  ToolRun run;
  bool injected = false;
};
Injected RunInjected(const fs::path& dir, const std::vector<std::string>& args,
                     const std::string& syscall, const std::string& action, int when) {
  const fs::path log = dir.parent_path() / (dir.filename().string() + ".strace");
  ToolOptions options;
  options.prefix = {kStrace,
                    "-f",
                    "-o",
                    log.string(),
                    "-e",
                    "trace=" + syscall,
                    "-e",
                    "inject=" + syscall + ":" + action + ":when=" + std::to_string(when)};
  Injected result;
  result.run = RunTool(dir, args, options);
  const std::string traced = ReadWholeFile(log);
  result.injected = traced.find("(INJECTED)") != std::string::npos ||
                    traced.find("killed by SIGKILL") != std::string::npos;
  fs::remove(log);
  return result;
}

// The fault walk: each command is stopped at its 1st, 2nd, ... call of each system call a
// rewrite makes, by an error or by SIGKILL, until the call is past its last. After the next
// opener, the pair is the old or the new one, never a mix; a run that reported success made the
// new one; with the new pair come the backups of the old one and with the old one no backup; and
// after check no rewrite file is left.
TEST(SysopRewrite, StoppedAtAnySystemCallLeavesTheOldPairOrTheNew) {
  struct Command {
    const char* what;
    std::vector<std::string> args;
    bool damaged;
  };
  const Command commands[] = {
      {"remove", {"remove", "1", "5"}, false},
      {"edit", {"edit", "2", "--city", "Nowhere"}, false},
      {"repair", {"repair"}, true},
  };
  struct Fault {
    const char* syscall;
    const char* action;
  };
  const Fault faults[] = {
      {"write", "error=EIO"},   {"fsync", "error=EIO"},      {"renameat", "error=EIO"},
      {"openat", "error=EIO"},  {"fchmod", "error=EIO"},     {"fsync", "signal=SIGKILL"},
      {"write", "signal=SIGKILL"}, {"renameat", "signal=SIGKILL"}, {"unlinkat", "signal=SIGKILL"},
  };
  for (const Command& c : commands) {
    const fs::path base = DemoDir(c.damaged);
    const Pair before = ReadPair(base);
    const fs::path clean = DemoDir(c.damaged);
    const ToolRun done = RunTool(clean, c.args);
    ASSERT_EQ(done.exitCode, 0) << done.err;
    const Pair after = ReadPair(clean);
    ASSERT_NE(after, before);
    fs::remove_all(clean);
    for (const Fault& f : faults) {
      int stopped = 0;
      for (int when = 1; when < 200; ++when) {
        SCOPED_TRACE(std::string(c.what) + ", " + f.syscall + " " + f.action + " at call " +
                     std::to_string(when));
        const fs::path dir = MakeDoorDir(true, false);
        WriteWholeFile(dir / "tavrin.dat", before.entries);
        WriteWholeFile(dir / "longdesc.dat", before.descriptions);
        const Injected r = RunInjected(dir, c.args, f.syscall, f.action, when);
        if (!r.injected) {
          EXPECT_EQ(r.run.exitCode, 0) << r.run.err;
          EXPECT_EQ(ReadPair(dir), after);
          fs::remove_all(dir);
          break;
        }
        ++stopped;
        // The next opener: a reading run of the tool.
        const ToolRun list = RunTool(dir, {"list"});
        EXPECT_EQ(list.exitCode, 0) << list.err;
        const Pair now = ReadPair(dir);
        EXPECT_TRUE(now == before || now == after) << "a mixed pair";
        if (r.run.exitCode == 0) {
          EXPECT_EQ(now, after) << "success reported for the old pair";
        }
        if (r.run.exitCode == 1) {
          EXPECT_EQ(r.run.err.find('\n'), r.run.err.size() - 1) << r.run.err;
        }
        if (now == after) {
          EXPECT_EQ(ReadPair(dir, ".bak"), before);
        } else {
          EXPECT_FALSE(Exists(dir / "tavrin.dat.bak"));
          EXPECT_FALSE(Exists(dir / "longdesc.dat.bak"));
        }
        EXPECT_FALSE(Exists(dir / kRewriteRecordName));
        (void)RunTool(dir, {"check"});
        EXPECT_EQ(RewriteFiles(dir), std::vector<std::string>{});
        fs::remove_all(dir);
      }
      EXPECT_GT(stopped, 0) << c.what << ": " << f.syscall << " never called";
    }
    fs::remove_all(base);
  }
}

// Entries and descriptions enough for a rewrite to take a while, so that kills land inside it.
void WriteManyBoards(const fs::path& dir, std::int32_t count) {
  std::string entries;
  std::string descriptions;
  for (std::int32_t n = 1; n <= count; ++n) {
    const std::string phone = std::to_string(2000000000LL + n);
    entries += Bytes(MakeEntry(static_cast<std::int16_t>(n), "Board " + std::to_string(n),
                               "Austin", "TX", "2400", phone, "PCB"));
    descriptions += Bytes(MakeDesc(static_cast<std::int16_t>(n), "About " + phone));
  }
  WriteWholeFile(dir / "tavrin.dat", entries);
  WriteWholeFile(dir / "longdesc.dat", descriptions);
}

// Plays a door run that opens the directory (the full listing) and leaves; the total it shows.
std::string DoorListingTotal(const fs::path& dir, bool unprivileged) {
  // Run as another user, the door's line is its standard streams (the pty is root's).
  DoorProcess::Options options =
      unprivileged ? DoorProcess::For(dir, DoorProcess::Line::kStdio) : DoorProcess::For(dir);
  options.unprivileged = unprivileged;
  DoorProcess door(std::move(options));
  if (!door.Start()) return "door did not start";
  std::size_t from = 0;
  const DialogueStep opening[] = {{"help question", kHelpQuestion, "n\r"},
                                  {"main menu", kMainPrompt, "v\r"}};
  if (!Play(door, opening, from)) return "no listing";
  std::string total;
  for (int page = 0; page < 4000 && total.empty(); ++page) {
    if (!door.WaitFor(kListingPrompt, kDialogueTimeoutMs, from)) return "listing stopped";
    const std::size_t at = door.caller.find("Total Records Found:", from);
    from = door.caller.size();
    if (at != std::string::npos) {
      total = door.caller.substr(at, door.caller.find('\r', at) - at);
      door.Send("q");
    } else {
      door.Send("c");
    }
  }
  const DialogueStep leave[] = {{"main menu", kMainPrompt, "q\r"}};
  if (!Play(door, leave, from)) return "no main menu";
  door.Wait();
  return total;
}

// Killed at random moments of a rewrite of a large pair (a bounded number of times), the tool
// leaves the old pair or the new one to the next opener, whether that is the tool or a door;
// the copies the killed runs left are all gone after check.
TEST(SysopRewrite, KilledAtRandomMomentsLeavesAWholePair) {
  constexpr std::int32_t kBoards = 20000;
  constexpr int kKills = 24;
  const fs::path base = MakeDoorDir(true, false);
  WriteManyBoards(base, kBoards);
  const Pair before = ReadPair(base);
  const fs::path clean = MakeDoorDir(true, false);
  WriteManyBoards(clean, kBoards);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(RunTool(clean, {"remove", "1"}).exitCode, 0);
  const auto took = std::chrono::steady_clock::now() - start;
  const Pair after = ReadPair(clean);
  fs::remove_all(clean);

  const fs::path dir = base;
  std::mt19937 random(18);
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
  std::uniform_int_distribution<long> delay(0, std::max<long>(span, 1));
  int doorOpeners = 0;
  int mixedOnDisk = 0;
  const std::string program = TAVRIN_SYSOP_BINARY;
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    WriteWholeFile(dir / "tavrin.dat", before.entries);
    WriteWholeFile(dir / "longdesc.dat", before.descriptions);
    fs::remove(dir / "tavrin.dat.bak");
    fs::remove(dir / "longdesc.dat.bak");
    const ExecStrings argv({program, "remove", "1"});
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execve(argv.Get()[0], argv.Get(), environ);
      _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    const Pair onDisk = ReadPair(dir);
    if (!(onDisk == before || onDisk == after)) ++mixedOnDisk;
    // A door opens next where a committed rewrite was left unfinished (a few times), else the
    // tool.
    if (Exists(dir / kRewriteRecordName) && doorOpeners < 3) {
      ++doorOpeners;
      const std::string total = DoorListingTotal(dir, false);
      EXPECT_TRUE(total == "Total Records Found:  " + std::to_string(kBoards - 1)) << total;
    } else {
      EXPECT_EQ(RunTool(dir, {"list"}).exitCode, 0);
    }
    const Pair now = ReadPair(dir);
    EXPECT_TRUE(now == before || now == after) << "a mixed pair";
    EXPECT_FALSE(Exists(dir / kRewriteRecordName));
  }
  const ToolRun check = RunTool(dir, {"check"});
  EXPECT_EQ(check.out, "no problems\n") << check.out;
  EXPECT_EQ(RewriteFiles(dir), std::vector<std::string>{});
  RecordProperty("mixed on disk before the next opener", mixedOnDisk);
  RecordProperty("door openers", doorOpeners);
  fs::remove_all(dir);
}

// A door adds a board while the tool's rewrite holds the lock, paused by strace, and the
// rewrite then fails: at its commit (rolled back) or at a rename after it (finished by the
// door before it appends). The board the door reported saved is on file with its description,
// beside the old pair or the new one.
TEST(SysopRewrite, ADoorAddingWhileARewriteFailsLosesNothing) {
  struct Case {
    const char* what;
    int failingRename;  // the renameat that fails: 1 is the commit
    std::size_t entries;
    const char* error;
  };
  const Case cases[] = {
      {"the commit fails", 1, 32, "cannot commit the rewrite; nothing was changed"},
      {"a rename after the commit fails", 3, 31, "the rewrite stopped after its commit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = MakeDoorDir(true, false);
    const std::string phone = "9985550123";
    DoorProcess door(DoorProcess::For(dir));
    ASSERT_TRUE(door.Start());
    std::size_t from = 0;
    const DialogueStep opening[] = {{"help question", kHelpQuestion, "n\r"}};
    ASSERT_TRUE(Play(door, opening, from));
    const BoardForm form(phone, 1, 0);
    ASSERT_TRUE(Play(door, form.Steps(), from));
    ASSERT_TRUE(door.WaitFor(kSaveRedoAbortPrompt, kDialogueTimeoutMs, from));
    ToolRun tool;
    std::thread rewrite([&] {
      ToolOptions options;
      options.prefix = {kStrace,
                        "-o",
                        "/dev/null",
                        "-e",
                        "inject=fsync:delay_enter=1500000:when=1",
                        "-e",
                        "inject=renameat:error=EIO:when=" + std::to_string(c.failingRename)};
      tool = RunTool(dir, {"remove", "1"}, options);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    from = door.caller.size();
    door.Send("s\r");
    const std::string line = "Line of " + phone + "\r";
    const DialogueStep describe[] = {
        {"description line 1", "1: ", line},
        {"description line 2", "2: ", "\r"},
        {"description line 3", "3: ", "\r"},
        {"description menu", kDescMenuPrompt, "s\r"},
        {"main menu", kMainPrompt, "q\r"},
    };
    ASSERT_TRUE(Play(door, describe, from));
    rewrite.join();
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_EQ(tool.exitCode, 1);
    EXPECT_NE(tool.err.find(c.error), std::string::npos) << tool.err;
    (void)RunTool(dir, {"list"});
    DirectoryCounts counts;
    ASSERT_TRUE(WholeAndNumbered(dir, &counts));
    EXPECT_EQ(counts.entries, c.entries);
    const std::string dat = ReadWholeFile(dir / "tavrin.dat");
    const std::string desc = ReadWholeFile(dir / "longdesc.dat");
    EXPECT_EQ(dat.substr((c.entries - 1) * BbsRecord::kSize + BbsRecord::kPhoneAt, 10), phone);
    ASSERT_EQ(desc.size(), c.entries * LongDescRecord::kSize);
    EXPECT_EQ(desc.substr((c.entries - 1) * LongDescRecord::kSize + 2, 71),
              FitField("Line of " + phone, 71));
    const ToolRun check = RunTool(dir, {"check"});
    EXPECT_EQ(check.out, "no problems\n");
    fs::remove_all(dir);
  }
}

// A door that may not rename in the directory (run as another user) opening after a rewrite
// was killed past its commit reads the new pair the commit names; the sysop's next run of the
// tool finishes the rewrite.
TEST(SysopRewrite, AReaderThatMayNotFinishARewriteReadsTheNewPair) {
  const fs::path dir = MakeDoorDir(true, false);
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  const Pair before = ReadPair(dir);
  // The second renameat is the first rename after the commit.
  const Injected r = RunInjected(dir, {"remove", "1"}, "renameat", "signal=SIGKILL", 2);
  ASSERT_TRUE(r.injected);
  ASSERT_TRUE(Exists(dir / kRewriteRecordName));
  for (const auto& e : fs::directory_iterator(dir))
    fs::permissions(e.path(), fs::perms::others_read, fs::perm_options::add);
  EXPECT_EQ(DoorListingTotal(dir, true), "Total Records Found:  30");
  EXPECT_TRUE(Exists(dir / kRewriteRecordName)) << "nobody finished a rewrite in root's directory";
  EXPECT_EQ(ReadPair(dir), before);
  const ToolRun check = RunTool(dir, {"check"});
  EXPECT_EQ(check.out, "no problems\n");
  EXPECT_FALSE(Exists(dir / kRewriteRecordName));
  EXPECT_EQ(ReadPair(dir, ".bak"), before);
  EXPECT_EQ(ReadWholeFile(dir / "tavrin.dat").size(), 30u * BbsRecord::kSize);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrin::test

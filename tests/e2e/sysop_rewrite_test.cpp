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
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "directory/pair_lock.h"
#include "directory/records.h"
#include "e2e/dialogue.h"
#include "e2e/door_files.h"
#include "e2e/door_process.h"
#include "e2e/nodes.h"
#include "support/exec_strings.h"
#include "support/expected_text.h"
#include "support/records_fixture.h"
#include "sysop/sysop_fixture.h"
#include "sysop/tool_process.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kStrace = "/usr/bin/strace";
// The leak checker of a sanitizer build cannot run under ptrace and says so on standard error
// at the exit; strace sets this for the tool it runs.
constexpr const char* kNoLeakCheck = "ASAN_OPTIONS=detect_leaks=0";
constexpr const char* kSetpriv = "/usr/bin/setpriv";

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
  options.prefix = {kStrace, "-f", "-E", kNoLeakCheck,
                    "-o",    log.string(),
                    "-e",    "trace=" + syscall,
                    "-e",    "inject=" + syscall + ":" + action + ":when=" + std::to_string(when)};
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
// opener (list, or repair, which must find nothing to repair), the pair is the old or the new
// one, never a mix; a run that reported success made the
// new one; with the new pair come the backups of the old one and with the old one no backup; and
// after check no rewrite file is left.
TEST(SysopRewrite, StoppedAtAnySystemCallLeavesTheOldPairOrTheNew) {
#ifdef TAVRIN_SANITIZED
  // A sanitizer's runtime makes write, openat and other calls of its own before the tool's
  // first, so the walk's "call N" would not be the tool's; the plain build walks them.
  GTEST_SKIP() << "the sanitizer runtime's own system calls would be counted as the tool's";
#endif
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
      {"write", "error=EIO"},      {"fsync", "error=EIO"},         {"renameat", "error=EIO"},
      {"openat", "error=EIO"},     {"fchmod", "error=EIO"},        {"fsync", "signal=SIGKILL"},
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
        // The next opener: a reading run of the tool, or every other time (on a pair that was
        // whole) repair, which must find nothing to repair rather than run over a rewrite.
        if (!c.damaged && when % 2 == 0) {
          const ToolRun repair = RunTool(dir, {"repair"});
          EXPECT_EQ(repair.exitCode, 0) << repair.err;
          EXPECT_EQ(repair.out, "nothing to repair\n");
        } else {
          const ToolRun list = RunTool(dir, {"list"});
          EXPECT_EQ(list.exitCode, 0) << list.err;
        }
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
    entries += Bytes(MakeEntry(static_cast<std::int16_t>(n), "Board " + std::to_string(n), "Austin",
                               "TX", "2400", phone, "PCB"));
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

// Killed at random moments of a rewrite of a large pair (a bounded number of times; every other
// time once it has committed), the tool leaves the old pair or the new one to the next opener,
// whether that is the tool or a door; the copies the killed runs left are all gone after check.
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
    if (kill % 2 == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    } else {
      // Every other kill lands once the commit record is there, while the renames are made.
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      auto running = [pid] {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
      };
      while (!Exists(dir / kRewriteRecordName) && std::chrono::steady_clock::now() < give_up &&
             running()) {
      }
    }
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
      EXPECT_TRUE(total == kTotalsStart + std::to_string(kBoards - 1)) << total;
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
                        "-E",
                        kNoLeakCheck,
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
        {"description line 1", "1: ", line}, {"description line 2", "2: ", "\r"},
        {"description line 3", "3: ", "\r"}, {"description menu", kDescMenuPrompt, "s\r"},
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

// The tool runs as a user for whom the directory and its files are set up in turn. A rewrite
// gives the new files the old owner, group and mode; where it cannot (another user's files it
// may write but not give away; files it may not write) it refuses in one line, exit 1, and
// leaves every file as it was.
TEST(SysopRewrite, OwnerAndModeAreKeptOrNothingIsDone) {
  constexpr uid_t kBbs = 1001;
  constexpr uid_t kSysop = 1002;
  struct Case {
    const char* what;
    uid_t dirOwner;
    mode_t fileMode;
    std::optional<uid_t> runAs;  // none: root
    const char* error;           // empty: the rewrite is made
    bool fchownRefused = false;  // strace makes the first fchown fail with EPERM
  };
  const Case cases[] = {
      {"a sysop who may write the directory but not the files", kSysop, 0644, kSysop,
       "cannot rewrite tavrin.dat: user uid 1002 may not write it (owner uid 1001, mode 0644); "
       "nothing was changed"},
      {"a sysop who may write the files but not give them to their owner", kSysop, 0666, kSysop,
       "cannot give the new tavrin.dat.bak the owner and group of the old (uid 1001:1001): "
       "Operation not permitted; nothing was changed"},
      {"the files' own user", kBbs, 0640, kBbs, ""},
      {"root", kBbs, 0640, std::nullopt, ""},
      {"root, its change of owner refused", kBbs, 0640, std::nullopt,
       "cannot give the new tavrin.dat.bak the owner and group of the old (uid 1001:1001): "
       "Operation not permitted; nothing was changed",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = MakeDoorDir(true, false);
    ASSERT_EQ(chown(dir.c_str(), c.dirOwner, c.dirOwner), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    for (const char* name : {"tavrin.dat", "longdesc.dat"}) {
      ASSERT_EQ(chown((dir / name).c_str(), kBbs, kBbs), 0);
      ASSERT_EQ(chmod((dir / name).c_str(), c.fileMode), 0);
    }
    const auto before = Snapshot(dir);
    ToolOptions options;
    if (c.fchownRefused)
      options.prefix = {kStrace, "-E", kNoLeakCheck, "-o", "/dev/null", "-e",
                        "inject=fchown:error=EPERM:when=1"};
    if (c.runAs)
      options.prefix = {kSetpriv, "--reuid=" + std::to_string(*c.runAs),
                        "--regid=" + std::to_string(*c.runAs), "--clear-groups", "--"};
    const ToolRun run = RunTool(dir, {"remove", "1"}, options);
    if (*c.error != '\0') {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.err, std::string("tavrin-sysop: ") + c.error + "\n");
      EXPECT_EQ(Snapshot(dir), before);
    } else {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      EXPECT_EQ(ReadWholeFile(dir / "tavrin.dat").size(), 30u * BbsRecord::kSize);
      for (const char* name :
           {"tavrin.dat", "longdesc.dat", "tavrin.dat.bak", "longdesc.dat.bak"}) {
        struct stat st {};
        ASSERT_EQ(stat((dir / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_uid, kBbs) << name;
        EXPECT_EQ(st.st_gid, kBbs) << name;
        EXPECT_EQ(st.st_mode & 07777, c.fileMode) << name;
      }
    }
    EXPECT_EQ(RewriteFiles(dir), std::vector<std::string>{});
    fs::remove_all(dir);
  }
}

// A directory file that is a link is followed only to a file of the directory's owner: a link
// to another user's file (made by anyone who may write the directory) is refused with the
// reason by every command that reads or writes the pair, and nothing of that file is shown or
// changed.
TEST(SysopRewrite, ALinkToAnotherUsersFileIsRefused) {
  constexpr uid_t kOther = 1003;
  const fs::path elsewhere = MakeDoorDir(true, false);
  ASSERT_EQ(chmod(elsewhere.c_str(), 0755), 0);
  // The other user's file: a board whose name must never be printed.
  const std::string secret =
      Bytes(MakeEntry(1, "Secret Board", "Nowhere", "NV", "2400", "7025550100", "PCB"));
  WriteWholeFile(elsewhere / "private.dat", secret);
  ASSERT_EQ(chown((elsewhere / "private.dat").c_str(), kOther, kOther), 0);
  const ToolRun exported = RunTool(elsewhere, {"export", "--format", "csv"});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  WriteWholeFile(elsewhere / "board.csv", exported.out);
  const std::vector<std::vector<std::string>> commands = {
      {"list"},
      {"show", "1"},
      {"check"},
      {"repair"},
      {"remove", "1"},
      {"edit", "1", "--city", "Reno"},
      {"export", "--format", "csv"},
      {"import", (elsewhere / "board.csv").string()},
  };
  for (const char* linked : {"tavrin.dat", "longdesc.dat"}) {
    const fs::path dir = MakeDoorDir(true, false);
    fs::remove(dir / linked);
    fs::create_symlink(elsewhere / "private.dat", dir / linked);
    const auto before = Snapshot(dir);
    for (const auto& args : commands) {
      SCOPED_TRACE(std::string(linked) + ": " + args[0]);
      const ToolRun run = RunTool(dir, args);
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.err, std::string("tavrin-sysop: ") + linked + " is a link to " +
                             (elsewhere / "private.dat").string() +
                             ", a file of uid 1003, not of the directory's owner root (uid 0); "
                             "refusing to follow it\n");
      EXPECT_EQ(run.out.find("Secret"), std::string::npos) << run.out;
      EXPECT_EQ(Snapshot(dir), before);
      EXPECT_EQ(ReadWholeFile(elsewhere / "private.dat"), secret);
      EXPECT_TRUE(fs::is_symlink(dir / linked));
    }
    fs::remove_all(dir);
  }
  fs::remove_all(elsewhere);
}

// Two door directories share one pair through links. A rewrite run in either replaces the files
// behind the links, in their own directory, with the backups beside them; the links stay, so
// both doors go on sharing the pair; and the two share one lock too.
TEST(SysopRewrite, APairSharedThroughLinksStaysShared) {
  const fs::path shared = MakeDoorDir(true, false);
  const Pair before = ReadPair(shared);
  std::vector<fs::path> doors;
  for (int i = 0; i < 2; ++i) {
    doors.push_back(MakeDoorDir(true, false));
    for (const char* name : {"tavrin.dat", "longdesc.dat"}) {
      fs::remove(doors.back() / name);
      fs::create_symlink(shared / name, doors.back() / name);
    }
  }
  const ToolRun removed = RunTool(doors[0], {"remove", "1"});
  ASSERT_EQ(removed.exitCode, 0) << removed.err;
  const ToolRun edited = RunTool(doors[1], {"edit", "1", "--city", "Linked"});
  ASSERT_EQ(edited.exitCode, 0) << edited.err;
  for (const fs::path& door : doors) {
    EXPECT_TRUE(fs::is_symlink(door / "tavrin.dat"));
    EXPECT_TRUE(fs::is_symlink(door / "longdesc.dat"));
    EXPECT_FALSE(Exists(door / "tavrin.dat.bak"));
    EXPECT_EQ(ReadPair(door), ReadPair(shared));
  }
  EXPECT_EQ(ReadWholeFile(shared / "tavrin.dat").size(), 30u * BbsRecord::kSize);
  EXPECT_EQ(ReadWholeFile(shared / "tavrin.dat").substr(BbsRecord::kCityAt, 6), "Linked");
  EXPECT_EQ(ReadWholeFile(shared / "tavrin.dat.bak").size(), 30u * BbsRecord::kSize);
  // A rewrite interrupted past its commit from one door directory is finished by a door run
  // in the other, which holds the same lock.
  const Injected r = RunInjected(doors[0], {"remove", "1"}, "renameat", "signal=SIGKILL", 2);
  ASSERT_TRUE(r.injected);
  ASSERT_TRUE(Exists(shared / kRewriteRecordName));
  EXPECT_EQ(DoorListingTotal(doors[1], false), "Total Records Found:  29");
  EXPECT_FALSE(Exists(shared / kRewriteRecordName));
  EXPECT_TRUE(fs::is_symlink(doors[1] / "tavrin.dat"));
  EXPECT_NE(ReadPair(shared), before);
  for (const fs::path& door : doors) fs::remove_all(door);
  fs::remove_all(shared);
}

// Temporary copies are named for the run that made them. The next check or rewrite removes
// those of runs that have ended (a pid no process has; this pid with another start time) and
// check reports those it keeps (this very run's).
TEST(SysopRewrite, LeftoversOfEndedRunsAreRemoved) {
  const std::string self = RunTag();
  const std::string pid = self.substr(0, self.find('.'));
  struct Leftover {
    std::string name;
    bool alive;
  };
  const Leftover leftovers[] = {
      {std::string(kRewriteTempPrefix) + "4194305.1.tavrin.dat", false},
      {std::string(kRewriteTempPrefix) + pid + ".1.longdesc.dat.bak", false},
      {std::string(kRewriteTempPrefix) + self + ".tavrin.dat", true},
  };
  struct Command {
    std::vector<std::string> args;
    int exitCode;
  };
  const Command commands[] = {{{"check"}, 1}, {{"remove", "1"}, 0}};
  for (const Command& c : commands) {
    SCOPED_TRACE(c.args[0]);
    const fs::path dir = MakeDoorDir(true, false);
    for (const Leftover& l : leftovers) WriteWholeFile(dir / l.name, "a full copy");
    const ToolRun run = RunTool(dir, c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    for (const Leftover& l : leftovers) {
      EXPECT_EQ(Exists(dir / l.name), l.alive) << l.name;
      const bool reported =
          run.out.find("kept " + l.name + ": the run that made it is still alive") !=
          std::string::npos;
      EXPECT_EQ(reported, l.alive && c.args[0] == "check") << run.out;
    }
    fs::remove_all(dir);
  }
}

// A tavrin.dat of more entries than the 16-bit reference number can count (numbered as the
// field wraps): check says so in one line, repair refuses without touching a file, and remove
// works there, so that the sysop can bring it under the limit; then check passes.
TEST(SysopRewrite, MoreEntriesThanCanBeNumbered) {
  constexpr std::int32_t kEntries = 33000;
  constexpr std::int32_t kOver = kEntries - 32767;
  const fs::path dir = MakeDoorDir(true, false);
  WriteManyBoards(dir, kEntries);
  WriteWholeFile(dir / "tavrin.dat.bak", "an earlier backup");
  WriteWholeFile(dir / "longdesc.dat.bak", "and its descriptions");
  const ToolRun check = RunTool(dir, {"check"});
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_EQ(check.out,
            "tavrin.dat: it holds 33000 entries, more than can be numbered (at most 32767); "
            "remove entries to bring it under\n");
  const auto before = Snapshot(dir);
  const ToolRun repair = RunTool(dir, {"repair"});
  EXPECT_EQ(repair.exitCode, 1);
  EXPECT_EQ(repair.err,
            "tavrin-sysop: cannot number the entries: tavrin.dat holds 33000, more than 32767; "
            "remove entries first, nothing was changed\n");
  EXPECT_EQ(Snapshot(dir), before);
  std::vector<std::string> remove = {"remove"};
  for (std::int32_t n = 1; n <= kOver; ++n) remove.push_back(std::to_string(n * 100));
  const ToolRun removed = RunTool(dir, remove);
  EXPECT_EQ(removed.exitCode, 0) << removed.err;
  const ToolRun after = RunTool(dir, {"check"});
  EXPECT_EQ(after.out, "no problems\n");
  DirectoryCounts counts;
  ASSERT_TRUE(WholeAndNumbered(dir, &counts));
  EXPECT_EQ(counts.entries, 32767u);
  EXPECT_EQ(counts.descriptions, 32767u);
  // Entry 100 was removed: entry 100 now is the board that was 101, with its description.
  const std::string dat = ReadWholeFile(dir / "tavrin.dat");
  const std::string desc = ReadWholeFile(dir / "longdesc.dat");
  EXPECT_EQ(dat.substr(99 * BbsRecord::kSize + BbsRecord::kPhoneAt, 10), "2000000101");
  EXPECT_EQ(desc.substr(99 * LongDescRecord::kSize + 2, 16), "About 2000000101");
  fs::remove_all(dir);
}

// repair never puts a pair out of step over a backup pair in step, the last good copy; with no
// backup, or one out of step, the files as repair found them become the backup.
TEST(SysopRewrite, RepairKeepsAGoodBackupPair) {
  struct Case {
    const char* what;
    bool goodBackup;
    bool badBackup;
    const char* note;
  };
  const Case cases[] = {
      {"no backup", false, false, "kept the previous files as tavrin.dat.bak and longdesc.dat.bak"},
      {"a backup pair in step", true, false,
       "kept tavrin.dat.bak and longdesc.dat.bak as they were: they are the last pair in step"},
      {"a backup pair out of step", false, true,
       "kept the previous files as tavrin.dat.bak and longdesc.dat.bak"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path dir = DemoDir(false);
    const Pair good = ReadPair(dir);
    if (c.goodBackup) {
      WriteWholeFile(dir / "tavrin.dat.bak", good.entries);
      WriteWholeFile(dir / "longdesc.dat.bak", good.descriptions);
    }
    if (c.badBackup) {
      WriteWholeFile(dir / "tavrin.dat.bak", good.entries);
      WriteWholeFile(dir / "longdesc.dat.bak", good.descriptions.substr(LongDescRecord::kSize));
    }
    const Pair backupBefore = ReadPair(dir, ".bak");
    // Description 3 lost: the later ones stand a slot early.
    WriteWholeFile(dir / "longdesc.dat", good.descriptions.substr(0, 2 * LongDescRecord::kSize) +
                                             good.descriptions.substr(3 * LongDescRecord::kSize));
    const Pair damaged = ReadPair(dir);
    const ToolRun repair = RunTool(dir, {"repair"});
    EXPECT_EQ(repair.exitCode, 0) << repair.err;
    EXPECT_NE(repair.out.find(std::string(c.note) + "\n"), std::string::npos) << repair.out;
    EXPECT_EQ(ReadPair(dir, ".bak"), c.goodBackup ? backupBefore : damaged);
    EXPECT_TRUE(WholeAndNumbered(dir));
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace tavrin::test

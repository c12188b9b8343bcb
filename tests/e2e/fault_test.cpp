#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/dialogue.h"
#include "e2e/door_files.h"
#include "e2e/door_process.h"
#include "support/expected_text.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

// What one answer of the walk adds to the directory files.
enum class Stores { kNothing, kEntry, kDescription };

struct Step {
  std::string_view what;
  std::string_view waitFor;  // the end of the prompt the caller waits for
  std::string_view keys;     // the caller's answer
  Stores stores = Stores::kNothing;
};

constexpr std::string_view kMore = kMorePrompt;
constexpr std::string_view kAnyKey = kAnyKeyPrompt;
constexpr std::string_view kSelection = kSelectionPrompt;
constexpr std::string_view kDescMenu = kDescMenuPrompt;

// A remote caller's visit through every dialogue of the door, on the demo directory of 31
// boards: the help file with its MORE prompts, the whole add form and description editor, a
// search with a retry and its listing prompt, the full listing with its paging prompt, the
// extended view from a listing and from the menu, a zip, the colour switch and quit.
constexpr Step kWalk[] = {
    {"help question", kHelpQuestion, "y\r"},
    {"first MORE prompt of the help file", kMore, "\r"},
    {"second MORE prompt", kMore, "y"},
    {"third MORE prompt", kMore, "c"},
    {"key after the help file", kAnyKey, "\r"},
    {"main menu before adding", kMainPrompt, "a\r"},
    {"add confirmation", kAddConfirmation, "\r"},
    {"phone number, no digit yet", kPhonePrompt, "303555"},
    {"phone number, six digits in", "303)555-", "0199"},
    {"phone number, all ten in", "0199", "\r"},
    {"name", kEnterName, "Walk Board\r"},
    {"city", kEnterCity, "Denver\r"},
    {"state", kEnterState, "co\r"},
    {"speed menu", kSelection, "c\r"},
    {"software menu", kSelection, "b\r"},
    {"save, redo or abort", kSaveRedoAbortPrompt, "s\r", Stores::kEntry},
    {"description line 1", "1: ", "Mail and files all night\r"},
    {"description line 2", "2: ", "second\r"},
    {"description line 3", "3: ", "third\r"},
    {"description menu", kDescMenu, "l\r"},
    {"description menu after the list", kDescMenu, "e\r"},
    {"line number to change", "Enter the linenumber to edit [1 - 3] : ", "2\r"},
    {"change entry", "Enter changes (Original;Replacement) : ", "second;2nd\r"},
    {"description menu after the change", kDescMenu, "s\r", Stores::kDescription},
    {"main menu before searching", kMainPrompt, "s\r"},
    {"search menu", kSelection, "c\r"},
    {"city criterion", kCityPrompt, "d\r"},
    {"retry question", "Improper City! Do you wish to continue? (Y/n) ", "\r"},
    {"city criterion again", kCityPrompt, "de\r"},
    {"listing prompt after the search", kListingPrompt, "q"},
    {"main menu before viewing all", kMainPrompt, "v\r"},
    {"paging prompt of the full listing", kListingPrompt, "c"},
    {"listing prompt after the totals", kListingPrompt, "e"},
    {"reference number from a listing", kRefPrompt, "3\r"},
    {"view another, from a listing", kViewAnother, "n\r"},
    {"main menu before the extended view", kMainPrompt, "e\r"},
    {"extended view explanation", kContinueQuestion, "\r"},
    {"reference number from the menu", kRefPrompt, "32\r"},
    {"view another, from the menu", kViewAnother, "n\r"},
    {"main menu before zipping", kMainPrompt, "z\r"},
    {"search menu of the zip", kSelection, "s\r"},
    {"state criterion", kStatePrompt, "co\r"},
    {"key after the zip's totals", kAnyKey, "\r"},
    {"key after the zip message", kAnyKey, "\r"},
    {"main menu before the colour switch", kMainPrompt, "c\r"},
    {"main menu in colour", kMainPrompt, "q\r"},
};
constexpr std::size_t kSteps = std::size(kWalk);
constexpr std::size_t kDemoBoards = 31;

constexpr int kStepTimeoutMs = kDialogueTimeoutMs;
constexpr int kExitTimeoutMs = 5000;
// A door must be gone this soon after the caller hangs up or the host signals it: the goodbye
// pause is at most one second, and the door takes 1.0 s on an idle machine (the benchmark's
// figure); the rest is margin for a loaded test machine running many doors at once.
constexpr long kPromptExitMs = 2000;
// Doors run at the same time by one test.
constexpr std::size_t kDoorsAtOnce = 24;

// Hangs up (signal 0) or sends the signal, then checks that the door ends at once with exit
// code 0 and leaves no process behind.
void EndAndExpectPromptExit(DoorProcess& door, int signal) {
  const auto faultAt = std::chrono::steady_clock::now();
  if (signal != 0) {
    door.Signal(signal);
  } else {
    door.HangUp();
  }
  const int code = door.Wait(kExitTimeoutMs);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - faultAt)
                      .count();
  EXPECT_EQ(code, 0);
  EXPECT_LT(ms, kPromptExitMs);
  EXPECT_EQ(door.LeftoversAfter(), std::vector<pid_t>{}) << "processes left behind";
}

// One injected fault: where in the walk and what.
struct Fault {
  std::size_t step;
  bool afterKeys;  // false: at the prompt of the step, before its answer is sent
  int signal;      // 0: the caller hangs up
  DoorProcess::Line line = DoorProcess::Line::kComPort;
  bool goodbye = false;  // the caller must get the goodbye after the fault
};

std::string Describe(const Fault& f) {
  const char* name = f.signal != 0 ? sigabbrev_np(f.signal) : nullptr;
  const std::string what = f.signal == 0      ? "hang-up"
                           : name != nullptr ? "SIG" + std::string(name)
                                             : "signal " + std::to_string(f.signal);
  return what + (f.afterKeys ? " right after the answer at " : " at the prompt of ") +
         std::string(kWalk[f.step].what) + " (step " + std::to_string(f.step) + ")" +
         (f.line == DoorProcess::Line::kStdio ? " on the standard streams" : "");
}

// How many entries (or descriptions) the directory may hold after the fault: the answers sent
// before the fault's step were all carried out; the step's own answer may or may not have been.
struct Range {
  std::size_t low;
  std::size_t high;
};
Range Expected(const Fault& f, Stores what) {
  Range r{kDemoBoards, kDemoBoards};
  for (std::size_t i = 0; i < f.step; ++i)
    if (kWalk[i].stores == what) ++r.low, ++r.high;
  if (f.afterKeys && kWalk[f.step].stores == what) ++r.high;
  return r;
}

bool SameSettings(const termios& a, const termios& b) {
  if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag ||
      a.c_lflag != b.c_lflag || a.c_line != b.c_line)
    return false;
  if (cfgetispeed(&a) != cfgetispeed(&b) || cfgetospeed(&a) != cfgetospeed(&b)) return false;
  for (std::size_t i = 0; i < NCCS; ++i)
    if (a.c_cc[i] != b.c_cc[i]) return false;
  return true;
}

// Runs the walk up to the fault, injects it and checks how the door ended.
void RunWalkWithFault(const Fault& f) {
  SCOPED_TRACE(Describe(f));
  const fs::path dir = MakeDoorDir(true, false);
  const auto sysop = f.signal != 0 ? DoorProcess::Sysop::kTerminal : DoorProcess::Sysop::kNone;
  DoorProcess::Options options = DoorProcess::For(dir, f.line, sysop);
  // The door's temporary files (the zip's private directory) go into a directory of the test's.
  fs::create_directory(dir / "tmp");
  options.env.push_back("TMPDIR=" + (dir / "tmp").string());
  DoorProcess door(std::move(options));
  ASSERT_TRUE(door.Start());
  std::size_t from = 0;
  for (std::size_t i = 0; i <= f.step; ++i) {
    ASSERT_TRUE(door.WaitFor(kWalk[i].waitFor, kStepTimeoutMs, from))
        << "no prompt of " << kWalk[i].what << "; the caller got:\n"
        << door.caller.substr(from);
    if (i == f.step && !f.afterKeys) break;
    from = door.caller.size();
    door.Send(kWalk[i].keys);
  }

  const std::size_t beforeFault = door.caller.size();
  EndAndExpectPromptExit(door, f.signal);
  EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the door left temporary files behind";
  if (f.goodbye) {
    EXPECT_NE(door.caller.find("Returning to Lone Cypress BBS.", beforeFault), std::string::npos)
        << door.caller.substr(beforeFault);
  }

  DirectoryCounts counts;
  EXPECT_TRUE(WholeAndNumbered(dir, &counts));
  const Range entries = Expected(f, Stores::kEntry);
  const Range descriptions = Expected(f, Stores::kDescription);
  EXPECT_GE(counts.entries, entries.low);
  EXPECT_LE(counts.entries, entries.high);
  EXPECT_GE(counts.descriptions, descriptions.low);
  EXPECT_LE(counts.descriptions, descriptions.high);

  if (f.signal != 0) {
    termios after{};
    ASSERT_EQ(tcgetattr(door.SysopFd(), &after), 0);
    EXPECT_TRUE(SameSettings(after, door.SysopTermiosBefore()))
        << "the sysop's terminal settings were not put back";
    const std::size_t left = door.sysop.rfind("\x1b[?1049l");
    const std::size_t entered = door.sysop.rfind("\x1b[?1049h");
    EXPECT_NE(left, std::string::npos) << "the alternate screen was never left";
    EXPECT_NE(entered, std::string::npos) << "the door never took the sysop's screen";
    if (left != std::string::npos && entered != std::string::npos) {
      EXPECT_GT(left, entered) << "the alternate screen was taken again after leaving it";
    }
  }
  fs::remove_all(dir);
}

void RunFaults(const std::vector<Fault>& faults) {
  RunConcurrently(faults.size(), kDoorsAtOnce, [&](std::size_t i) { RunWalkWithFault(faults[i]); });
}

// Every step, at its prompt and right after its answer: the caller closes the line.
TEST(FaultWalkTest, HangUpAtEveryStep) {
  std::vector<Fault> faults;
  for (std::size_t k = 0; k < kSteps; ++k)
    for (bool afterKeys : {false, true}) faults.push_back({k, afterKeys, 0});
  RunFaults(faults);
}

// The same with the caller's line on the door's standard streams, as a Linux host runs it.
TEST(FaultWalkTest, HangUpAtEveryStepOnTheStandardStreams) {
  std::vector<Fault> faults;
  for (std::size_t k = 0; k < kSteps; ++k)
    for (bool afterKeys : {false, true})
      faults.push_back({k, afterKeys, 0, DoorProcess::Line::kStdio});
  RunFaults(faults);
}

// The host ends the door with SIGTERM, or reports the line gone with SIGHUP, at every prompt.
TEST(FaultWalkTest, SigtermAtEveryPrompt) {
  std::vector<Fault> faults;
  for (std::size_t k = 0; k < kSteps; ++k) faults.push_back({k, false, SIGTERM});
  RunFaults(faults);
}

TEST(FaultWalkTest, SighupAtEveryPrompt) {
  std::vector<Fault> faults;
  for (std::size_t k = 0; k < kSteps; ++k) faults.push_back({k, false, SIGHUP});
  RunFaults(faults);
}

// The same signals while the door is busy with an answer: printing a page, writing a record,
// running the archiver.
TEST(FaultWalkTest, SignalsRightAfterEveryAnswer) {
  std::vector<Fault> faults;
  for (std::size_t k = 0; k < kSteps; ++k)
    for (int signal : {SIGTERM, SIGHUP}) faults.push_back({k, true, signal});
  RunFaults(faults);
}

// The walk's step of that name.
std::size_t StepNamed(std::string_view what) {
  for (std::size_t k = 0; k < kSteps; ++k)
    if (kWalk[k].what == what) return k;
  ADD_FAILURE() << "no step " << what;
  return 0;
}

// Every other signal whose default action would end the door ends it as SIGTERM does: the
// goodbye, the terminal restored, whole records, exit code 0. At the main prompt, and while the
// door stores an entry or runs the archiver.
TEST(FaultWalkTest, EverySignalThatWouldEndTheDoorEndsItAsSigtermDoes) {
  const int signals[] = {SIGTERM, SIGUSR1,   SIGUSR2,  SIGALRM,  SIGXCPU,      SIGVTALRM,
                         SIGPROF, SIGPWR,    SIGSTKFLT, SIGRTMIN, SIGRTMIN + 5, SIGRTMAX};
  const std::size_t atPrompt = StepNamed("main menu before adding");
  const std::size_t storing = StepNamed("save, redo or abort");
  const std::size_t zipping = StepNamed("key after the zip's totals");
  std::vector<Fault> faults;
  for (int signal : signals) {
    faults.push_back({atPrompt, false, signal, DoorProcess::Line::kComPort, true});
    faults.push_back({storing, true, signal, DoorProcess::Line::kComPort, true});
    faults.push_back({zipping, true, signal, DoorProcess::Line::kComPort, true});
  }
  RunFaults(faults);
}

// An archiver that takes its time: it notes that it started, then waits in a child of its own
// for far longer than any host would let a door linger.
constexpr std::string_view kSlowArchiver =
    "#!/bin/sh\n"
    "printf PK > \"$1\"\n"
    ": > \"${1%/*}/archiver-started\"\n"
    "sleep 60\n";

constexpr DialogueStep kZipWalk[] = {
    {"help question", kHelpQuestion, "n\r"},
    {"main menu", kMainPrompt, "z\r"},
    {"search menu", kSelection, "s\r"},
    {"state criterion", kStatePrompt, "tx\r"},
    {"key after the totals", kAnyKey, "\r"},
};

bool WaitForFile(const fs::path& file, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    poll(nullptr, 0, 10);
  }
  return true;
}

// The caller hangs up or the host signals the door while the archiver is still packing: the door
// must not sit out the archiver, and must not leave it running either.
TEST(FaultWalkTest, EndsWhileTheArchiverRuns) {
  const int kinds[] = {0, SIGTERM, SIGHUP};
  RunConcurrently(std::size(kinds), std::size(kinds), [&](std::size_t i) {
    const int signal = kinds[i];
    SCOPED_TRACE(signal == 0 ? "hang-up" : signal == SIGTERM ? "SIGTERM" : "SIGHUP");
    const fs::path dir = MakeDoorDir(true, false);
    fs::create_directory(dir / "bin");
    WriteWholeFile(dir / "bin" / "pkzip", std::string(kSlowArchiver));
    fs::permissions(dir / "bin" / "pkzip", fs::perms::owner_all);
    DoorProcess::Options options =
        DoorProcess::For(dir, DoorProcess::Line::kComPort, DoorProcess::Sysop::kTerminal);
    const char* path = std::getenv("PATH");
    options.env.push_back("PATH=" + (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
    fs::create_directory(dir / "tmp");
    options.env.push_back("TMPDIR=" + (dir / "tmp").string());
    DoorProcess door(std::move(options));
    ASSERT_TRUE(door.Start());
    std::size_t from = 0;
    ASSERT_TRUE(Play(door, kZipWalk, from));
    ASSERT_TRUE(WaitForFile(dir / "archiver-started", kStepTimeoutMs)) << "the archiver never ran";

    EndAndExpectPromptExit(door, signal);
    // Neither the private list nor the archiver's unfinished archive stays.
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << "the door left its personal list behind";
    for (const auto& entry : fs::directory_iterator(dir))
      EXPECT_EQ(entry.path().filename().string().find(".BBSLIST"), std::string::npos)
          << entry.path();
    EXPECT_FALSE(fs::exists(dir / "BBSLIST.ZIP")) << "a stopped archiver's archive was kept";
    termios after{};
    ASSERT_EQ(tcgetattr(door.SysopFd(), &after), 0);
    EXPECT_TRUE(SameSettings(after, door.SysopTermiosBefore()));
    EXPECT_TRUE(WholeAndNumbered(dir));
    fs::remove_all(dir);
  });
}

// Waits until what the door sent stops piling up on the caller's side: its writes are blocked.
bool WaitUntilTheLineIsStuck(DoorProcess& door, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  int last = -1;
  while (std::chrono::steady_clock::now() < deadline) {
    door.Drain(100);  // reads the sysop's side only, so the door never blocks there
    const int queued = door.CallerQueued();
    if (queued > 0 && queued == last) return true;
    last = queued;
  }
  return false;
}

// The caller's line stops taking bytes in the middle of a long text (the modem holds CTS
// down, the link stalls) and then the host ends the door or the line drops. The door must not
// sit in its write for the minute a stalled line is given.
TEST(FaultWalkTest, EndsWhileTheCallersLineIsStuck) {
  const int kinds[] = {0, SIGTERM, SIGHUP};
  RunConcurrently(std::size(kinds), std::size(kinds), [&](std::size_t i) {
    const int signal = kinds[i];
    SCOPED_TRACE(signal == 0 ? "hang-up" : signal == SIGTERM ? "SIGTERM" : "SIGHUP");
    const fs::path dir = MakeDoorDir(true, false);
    // A help file far longer than the ptys between the door and the caller hold.
    std::string help;
    for (int line = 1; line <= 3000; ++line)
      help += "Line " + std::to_string(line) + " of a help file that goes on and on and on.\r\n";
    WriteWholeFile(dir / "tavrin.hlp", help);
    DoorProcess door(
        DoorProcess::For(dir, DoorProcess::Line::kComPort, DoorProcess::Sysop::kTerminal));
    ASSERT_TRUE(door.Start());
    std::size_t from = 0;
    const DialogueStep toTheHelp[] = {{"help question", kHelpQuestion, "y\r"}};
    ASSERT_TRUE(Play(door, toTheHelp, from));
    ASSERT_TRUE(door.WaitFor(kMorePrompt, kStepTimeoutMs, from));
    door.StallCaller();
    door.Send("c");
    ASSERT_TRUE(WaitUntilTheLineIsStuck(door, kStepTimeoutMs));

    EndAndExpectPromptExit(door, signal);
    termios after{};
    ASSERT_EQ(tcgetattr(door.SysopFd(), &after), 0);
    EXPECT_TRUE(SameSettings(after, door.SysopTermiosBefore()));
    fs::remove_all(dir);
  });
}

// The sysop has broken in to chat when the caller hangs up or the host signals the door. No key
// comes from either side then, and the door must still notice and end.
TEST(FaultWalkTest, EndsDuringTheSysopsChat) {
  const int kinds[] = {0, SIGTERM, SIGHUP};
  RunConcurrently(std::size(kinds), std::size(kinds), [&](std::size_t i) {
    const int signal = kinds[i];
    SCOPED_TRACE(signal == 0 ? "hang-up" : signal == SIGTERM ? "SIGTERM" : "SIGHUP");
    const fs::path dir = MakeDoorDir(true, false);
    DoorProcess door(
        DoorProcess::For(dir, DoorProcess::Line::kComPort, DoorProcess::Sysop::kTerminal));
    ASSERT_TRUE(door.Start());
    std::size_t from = 0;
    ASSERT_TRUE(ToTheMainMenu(door, from));
    from = door.caller.size();
    door.SendSysop("\x1b[21~");  // F10
    ASSERT_TRUE(door.WaitFor("Hi, This is ", kStepTimeoutMs, from)) << door.caller.substr(from);

    EndAndExpectPromptExit(door, signal);
    termios after{};
    ASSERT_EQ(tcgetattr(door.SysopFd(), &after), 0);
    EXPECT_TRUE(SameSettings(after, door.SysopTermiosBefore()));
    fs::remove_all(dir);
  });
}

}  // namespace
}  // namespace tavrin::test

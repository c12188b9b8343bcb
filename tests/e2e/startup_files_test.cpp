#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/dialogue.h"
#include "e2e/door_files.h"
#include "e2e/door_process.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr off_t kGigabyte = off_t{1} << 30;
constexpr char kError62[] = "Error in Module DOORCORE. Error # =  62\n";

// Makes p a file of `size` bytes that takes no room: what it held, then zeros to the end.
void ExtendSparse(const fs::path& p, off_t size) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

// Waits until the file holds text; false on time-out.
bool FileHolds(const fs::path& p, std::string_view text, int timeoutMs) {
  const auto end = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  while (SteadyClock::now() < end) {
    if (ReadWholeFile(p).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// CPU seconds and the largest resident size (kilobytes) of the reaped children so far.
struct ChildUsage {
  double cpuSeconds;
  long peakKb;
};
ChildUsage Usage() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return {static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
              static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6,
          u.ru_maxrss};
}

// A gigabyte of zeros where the door reads a host's file or its configuration, or after the
// lines it uses: the door reads no more than a line past the longest it takes, so it answers
// at once in a few megabytes, and says which file and line it refused.
TEST(BoundedStartupReads, AGigabyteFileCostsNeitherTimeNorMemory) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    // Empty: the door runs to the main menu; otherwise what standard error holds after the
    // caller's error text.
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"tavrin.cnf of zeros", [](const fs::path& d) {
         fs::remove(d / "tavrin.cnf");
         ExtendSparse(d / "tavrin.cnf", kGigabyte);
       },
       "tavrin.cnf line 1 is longer than 4096 bytes, more than any line the door uses\n"},
      {"DOOR.SYS of zeros", [](const fs::path& d) {
         fs::remove(d / "DOOR.SYS");
         ExtendSparse(d / "DOOR.SYS", kGigabyte);
       },
       "./DOOR.SYS line 1 is longer than 4096 bytes, more than any line the door uses\n"},
      {"PCBOARD.DAT of zeros", [](const fs::path& d) {
         WriteWholeFile(d / "tavrin.cnf", ".\nLone Cypress BBS\n1\n.\n");
         ExtendSparse(d / "PCBOARD.DAT", kGigabyte);
       },
       "./PCBOARD.DAT line 1 is longer than 4096 bytes, more than any line the door uses\n"},
      {"zeros after tavrin.cnf's four lines",
       [](const fs::path& d) { ExtendSparse(d / "tavrin.cnf", kGigabyte); }, ""},
      {"zeros after DOOR.SYS's 35 lines",
       [](const fs::path& d) { ExtendSparse(d / "DOOR.SYS", kGigabyte); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = MakeDoorDir(true, false);
    ASSERT_NO_FATAL_FAILURE(c.make(dir));
    const ChildUsage before = Usage();
    DoorProcess door(DoorProcess::For(dir));
    const auto started = SteadyClock::now();
    ASSERT_TRUE(door.Start());
    if (c.reason.empty()) {
      std::size_t from = 0;
      ASSERT_TRUE(ToTheMainMenu(door, from));
      door.Send("q\r");
    } else {
      ASSERT_TRUE(FileHolds(dir / "door.stderr", c.reason, 10000))
          << ReadWholeFile(dir / "door.stderr");
    }
    const auto answered = std::chrono::duration_cast<std::chrono::milliseconds>(
                              SteadyClock::now() - started)
                              .count();
    // The pause after the error text is for a caller to read it; the test need not wait.
    if (!c.reason.empty()) door.Signal(SIGTERM);
    EXPECT_EQ(door.Wait(10000), 0);
    const ChildUsage after = Usage();
    // Reading the gigabyte took 14 s and more and held 1 GB or more; the bounds leave room for
    // a loaded machine and a sanitizer's build.
    EXPECT_LT(answered, 5000);
    EXPECT_LT(after.cpuSeconds - before.cpuSeconds, 3.0);
    EXPECT_LT(after.peakKb, 256 * 1024);
    if (!c.reason.empty()) {
      EXPECT_EQ(ReadWholeFile(dir / "door.stderr"), kError62 + c.reason);
    }
    fs::remove_all(dir);
  }
}

// With the sysop's console on a terminal and standard error a file (a host's log), the reason
// for a start-up failure reaches both; the caller's text stays as it was.
TEST(StartupReasons, ReachTheSysopsTerminalAndAStandardErrorThatIsAFile) {
  const fs::path dir = MakeDoorDir(true, false);
  WriteWholeFile(dir / "tavrin.cnf", ".\nLone Cypress BBS\n0\n");
  DoorProcess door(
      DoorProcess::For(dir, DoorProcess::Line::kComPort, DoorProcess::Sysop::kTerminal));
  ASSERT_TRUE(door.Start());
  const std::string reason = "tavrin.cnf line 4 is missing: the file ends after line 3";
  EXPECT_TRUE(door.WaitForSysopScreen(reason)) << door.sysop;
  door.Signal(SIGTERM);
  EXPECT_EQ(door.Wait(10000), 0);
  EXPECT_EQ(ReadWholeFile(dir / "door.stderr"), kError62 + reason + "\n");
  // The caller was never shown the reason.
  EXPECT_EQ(door.caller.find("line 4"), std::string::npos) << door.caller;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrin::test

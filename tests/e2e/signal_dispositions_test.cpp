#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/dialogue.h"
#include "e2e/door_files.h"
#include "e2e/door_process.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

std::string SignalName(int signal) {
  const char* name = sigabbrev_np(signal);
  return name != nullptr ? "SIG" + std::string(name) : "signal " + std::to_string(signal);
}

// Signals that are no request to end leave the door at its prompt: SIGINT and SIGQUIT (Ctrl-C
// and Ctrl-Break do nothing), SIGIO (a notice of input on an O_ASYNC descriptor), and those
// whose default is to be ignored. The caller then quits as usual.
TEST(SignalDispositionsTest, SignalsThatAreNoRequestToEndLeaveTheDoorRunning) {
  const int signals[] = {SIGINT, SIGQUIT, SIGIO, SIGCHLD, SIGURG, SIGWINCH, SIGCONT};
  RunConcurrently(std::size(signals), std::size(signals), [&](std::size_t i) {
    SCOPED_TRACE(SignalName(signals[i]));
    const fs::path dir = MakeDoorDir(true, false);
    DoorProcess door(
        DoorProcess::For(dir, DoorProcess::Line::kComPort, DoorProcess::Sysop::kTerminal));
    ASSERT_TRUE(door.Start());
    std::size_t from = 0;
    ASSERT_TRUE(ToTheMainMenu(door, from));
    door.Signal(signals[i]);
    door.Drain(300);
    int code = -2;
    EXPECT_FALSE(door.Exited(&code)) << "ended with " << code;
    from = door.caller.size();
    door.Send("q\r");
    EXPECT_TRUE(door.WaitFor("Tavrin v1.0 Release 10/30/89", kDialogueTimeoutMs, from))
        << door.caller.substr(from);
    EXPECT_EQ(door.Wait(), 0);
    fs::remove_all(dir);
  });
}

// The signals of a crash keep their default: a door that crashes must show as crashed to its
// host, not as a call that ended well. (Built with the address sanitizer, the sanitizer's own
// handler reports some of them and exits with its failure code instead of the signal.)
TEST(SignalDispositionsTest, CrashSignalsStillEndTheDoorAsACrash) {
  const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
  RunConcurrently(std::size(signals), std::size(signals), [&](std::size_t i) {
    SCOPED_TRACE(SignalName(signals[i]));
    const fs::path dir = MakeDoorDir(true, false);
    DoorProcess door(DoorProcess::For(dir));
    ASSERT_TRUE(door.Start());
    std::size_t from = 0;
    ASSERT_TRUE(ToTheMainMenu(door, from));
    door.Signal(signals[i]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int code = 0;
    bool exited = false;
    while (!(exited = door.Exited(&code)) && std::chrono::steady_clock::now() < deadline)
      door.Drain(20);
    EXPECT_TRUE(exited);
    EXPECT_NE(code, 0) << "a crash ended as a call that ended well";
    EXPECT_EQ(door.caller.find("Returning to", from), std::string::npos) << "a goodbye";
    fs::remove_all(dir);
  });
}

// A host that starts the door with every signal blocked: the door unblocks them at start-up,
// so the host's SIGTERM (and a SIGUSR1) still ends it at once, with exit code 0.
TEST(SignalDispositionsTest, SignalsTheHostLeftBlockedStillEndTheDoor) {
  const int signals[] = {SIGTERM, SIGUSR1, SIGHUP};
  RunConcurrently(std::size(signals), std::size(signals), [&](std::size_t i) {
    SCOPED_TRACE(SignalName(signals[i]));
    const fs::path dir = MakeDoorDir(true, false);
    DoorProcess::Options options = DoorProcess::For(dir);
    options.program = {TAVRIN_HOST_SIGNALS, "--block-all", "--", TAVRIN_BINARY, "tavrin.cnf"};
    DoorProcess door(std::move(options));
    ASSERT_TRUE(door.Start());
    std::size_t from = 0;
    ASSERT_TRUE(ToTheMainMenu(door, from));
    const auto signalled = std::chrono::steady_clock::now();
    door.Signal(signals[i]);
    EXPECT_EQ(door.Wait(5000), 0);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - signalled)
                  .count(),
              2000);
    fs::remove_all(dir);
  });
}

}  // namespace
}  // namespace tavrin::test

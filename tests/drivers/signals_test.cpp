#include "drivers/signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tavrin {
namespace {

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

class Signals : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallSignalHandlers();
    ClearSignalsForTest();
  }
  // Leaves the test process as it found it: default dispositions, no recorded signal.
  void TearDown() override {
    ClearSignalsForTest();
    ResetSignalsForChild();
  }
};

TEST_F(Signals, HangupAndTerminateAreRecordedAndWakeThePipe) {
  struct Row {
    int signo;
    bool hangup;
    bool terminate;
  };
  for (const Row& row : {Row{SIGHUP, true, false}, Row{SIGTERM, false, true}}) {
    SCOPED_TRACE(strsignal(row.signo));
    ASSERT_GE(SignalFd(), 0);
    EXPECT_FALSE(Readable(SignalFd()));
    ASSERT_EQ(raise(row.signo), 0);
    EXPECT_EQ(HangupSignalled(), row.hangup);
    EXPECT_EQ(TerminateSignalled(), row.terminate);
    EXPECT_TRUE(Readable(SignalFd()));

    ClearSignalsForTest();
    EXPECT_FALSE(HangupSignalled());
    EXPECT_FALSE(TerminateSignalled());
    EXPECT_FALSE(Readable(SignalFd()));
  }
}

// Every signal whose default would end the door, but for the crash signals, asks it to end as
// SIGTERM does; the first one is kept.
TEST_F(Signals, EveryEndingSignalIsARequestToEnd) {
  const int endings[] = {SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,
                         SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};
  for (int signo : endings) {
    SCOPED_TRACE(strsignal(signo));
    ClearSignalsForTest();
    EXPECT_EQ(EndingSignal(), 0);
    ASSERT_EQ(raise(signo), 0);
    EXPECT_TRUE(TerminateSignalled());
    EXPECT_FALSE(HangupSignalled());
    EXPECT_EQ(EndingSignal(), signo);
    EXPECT_TRUE(Readable(SignalFd()));
    ASSERT_EQ(raise(SIGHUP), 0);
    EXPECT_TRUE(HangupSignalled());
    EXPECT_EQ(EndingSignal(), signo) << "the first signal is the one kept";
  }
}

// SIGIO, a notice of input on an O_ASYNC descriptor, is ignored; SIGCHLD is at its default.
TEST_F(Signals, SigioIsIgnoredAndSigchldAtItsDefault) {
  struct sigaction io {};
  ASSERT_EQ(sigaction(SIGIO, nullptr, &io), 0);
  EXPECT_EQ(io.sa_handler, SIG_IGN);
  struct sigaction child {};
  ASSERT_EQ(sigaction(SIGCHLD, nullptr, &child), 0);
  EXPECT_EQ(child.sa_handler, SIG_DFL);
  ASSERT_EQ(raise(SIGIO), 0);
  EXPECT_FALSE(TerminateSignalled());
  EXPECT_FALSE(Readable(SignalFd()));
}

TEST_F(Signals, HandlerInterruptsABlockingRead) {
  // SIGTERM must end a blocking read at once (no SA_RESTART). The child sends it, then unblocks
  // the read with a byte a little later, so a restarted read shows as a read of one byte.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t self = getpid();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    usleep(20'000);
    kill(self, SIGTERM);
    usleep(300'000);
    [[maybe_unused]] ssize_t ignored = write(fds[1], "x", 1);
    _exit(0);
  }
  char byte;
  const ssize_t got = read(fds[0], &byte, 1);
  const int error = errno;
  waitpid(child, nullptr, 0);
  close(fds[0]);
  close(fds[1]);
  EXPECT_EQ(got, -1);
  EXPECT_EQ(error, EINTR);
  EXPECT_TRUE(TerminateSignalled());
}

TEST_F(Signals, BrokenPipeIsAnErrorNotDeath) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  errno = 0;
  EXPECT_EQ(write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  close(fds[1]);
}

TEST_F(Signals, BreakKeysDoNothing) {
  IgnoreBreak();  // again: must stay harmless
  EXPECT_EQ(raise(SIGINT), 0);
  EXPECT_EQ(raise(SIGQUIT), 0);
  EXPECT_FALSE(HangupSignalled());
  EXPECT_FALSE(TerminateSignalled());
}

// Run in a child: the file size limit and the resets must not touch the test process.
using SignalsDeathTest = Signals;

[[noreturn]] void WritePastFileSizeLimit() {
  InstallSignalHandlers();
  const rlimit limit{1, 1};
  setrlimit(RLIMIT_FSIZE, &limit);
  FILE* file = std::tmpfile();
  if (file == nullptr) std::_Exit(2);
  const bool efbig =
      write(fileno(file), "ab", 2) == 1 && write(fileno(file), "c", 1) == -1 && errno == EFBIG;
  std::_Exit(efbig ? 0 : 1);
}

TEST_F(SignalsDeathTest, FileSizeLimitGivesEfbigInsteadOfKilling) {
  EXPECT_EXIT(WritePastFileSizeLimit(), ::testing::ExitedWithCode(0), "");
}

// A host may start the door with SIGCHLD ignored (the kernel would then reap the archiver and
// its status be lost) and signals blocked (SIGTERM would never arrive): start-up undoes both.
TEST_F(SignalsDeathTest, StartUpUndoesWhatTheHostLeft) {
  EXPECT_EXIT(
      {
        signal(SIGCHLD, SIG_IGN);
        sigset_t all;
        sigfillset(&all);
        sigprocmask(SIG_SETMASK, &all, nullptr);
        raise(SIGUSR1);  // pending until start-up unblocks it
        InstallSignalHandlers();
        struct sigaction child {};
        sigaction(SIGCHLD, nullptr, &child);
        sigset_t blocked;
        sigprocmask(SIG_SETMASK, nullptr, &blocked);
        const pid_t pid = fork();
        if (pid == 0) _exit(7);
        int status = 0;
        const bool reaped = waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
                            WEXITSTATUS(status) == 7;
        std::_Exit(child.sa_handler == SIG_DFL && sigisemptyset(&blocked) && reaped &&
                           TerminateSignalled() && EndingSignal() == SIGUSR1
                       ? 0
                       : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

void MarkCrash(int) {}

// Gives each crash signal a handler of its own, installs the door's, and exits with 0 when
// every crash signal still has that handler.
[[noreturn]] void InstallOverMarkedCrashSignals() {
  const int crashes[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
  for (int signo : crashes) signal(signo, MarkCrash);
  InstallSignalHandlers();
  bool kept = true;
  for (int signo : crashes) {
    struct sigaction now {};
    kept = kept && sigaction(signo, nullptr, &now) == 0 && now.sa_handler == MarkCrash;
  }
  std::_Exit(kept ? 0 : 1);
}

// The door leaves the signals of a crash as it found them (their defaults, or a sanitizer's
// handler), so that a crash still shows as one.
TEST_F(SignalsDeathTest, CrashSignalsAreLeftAsTheyWere) {
  EXPECT_EXIT(InstallOverMarkedCrashSignals(), ::testing::ExitedWithCode(0), "");
}

TEST_F(SignalsDeathTest, ChildResetRestoresDefaultDispositions) {
  for (int signo : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGXCPU, SIGIO,
                    SIGRTMIN}) {
    SCOPED_TRACE(strsignal(signo));
    EXPECT_EXIT(
        {
          InstallSignalHandlers();
          ResetSignalsForChild();
          raise(signo);
          std::_Exit(0);
        },
        ::testing::KilledBySignal(signo), "");
  }
}

}  // namespace
}  // namespace tavrin

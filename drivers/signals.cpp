#include "drivers/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace tavrin {

namespace {

std::atomic<bool> gHangup{false};
std::atomic<bool> gTerminate{false};
static_assert(std::atomic<bool>::is_always_lock_free, "flags are set from a signal handler");

// The self-pipe: the handler writes a byte to [1] so that a poll() on [0] wakes up even when the
// signal arrived just before the poll began.
int gPipe[2] = {-1, -1};

void OnSignal(int signo) {
  const int savedErrno = errno;
  if (signo == SIGHUP) gHangup.store(true);
  if (signo == SIGTERM) gTerminate.store(true);
  const char byte = static_cast<char>(signo);
  // A full pipe already wakes the poll; the byte is not needed then.
  [[maybe_unused]] ssize_t ignored = write(gPipe[1], &byte, 1);
  errno = savedErrno;
}

void SetDisposition(int signo, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(signo, &action, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  if (gPipe[0] < 0 && pipe2(gPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    gPipe[0] = gPipe[1] = -1;
  }
  IgnoreBreak();
  SetDisposition(SIGPIPE, SIG_IGN);
  // A file size limit then makes the write fail with EFBIG, reported like any write error.
  SetDisposition(SIGXFSZ, SIG_IGN);

  // No SA_RESTART: a blocking call ends with EINTR so the door sees the flag at once.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGHUP);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = 0;
  sigaction(SIGHUP, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void IgnoreBreak() {
  SetDisposition(SIGINT, SIG_IGN);
  SetDisposition(SIGQUIT, SIG_IGN);
}

// The signals the door ignores or handles. Ignored dispositions survive exec, so a program the
// door starts must get them back at their defaults; handled ones go back too, so a signal
// before the exec cannot reach the door's handler in the child.
constexpr int kSignalsSet[] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGHUP, SIGTERM, SIGWINCH};

void ResetSignalsForChild() {
  for (int signo : kSignalsSet) SetDisposition(signo, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

sigset_t SignalsSetByTheDoor() {
  sigset_t set;
  sigemptyset(&set);
  for (int signo : kSignalsSet) sigaddset(&set, signo);
  return set;
}

bool HangupSignalled() { return gHangup.load(); }
bool TerminateSignalled() { return gTerminate.load(); }
int SignalFd() { return gPipe[0]; }

void ClearSignalsForTest() {
  gHangup.store(false);
  gTerminate.store(false);
  if (gPipe[0] < 0) return;
  char buffer[64];
  while (read(gPipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace tavrin

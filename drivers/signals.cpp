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
std::atomic<int> gEndingSignal{0};
static_assert(std::atomic<bool>::is_always_lock_free, "flags are set from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// The self-pipe: the handler writes a byte to [1] so that a poll() on [0] wakes up even when the
// signal arrived just before the poll began.
int gPipe[2] = {-1, -1};

// Signals the door ignores: Ctrl-Break and Ctrl-C (SIGINT, SIGQUIT) do nothing; a write to a
// closed pipe or past the file size limit fails with EPIPE or EFBIG and is reported like any
// write error; SIGIO is only a notice that a descriptor someone set to O_ASYNC has input (a
// descriptor shared with the host may be one), never a request to end.
constexpr int kIgnored[] = {SIGINT, SIGQUIT, SIGPIPE, SIGXFSZ, SIGIO};

// Signals whose default action ends the process and that the door takes as the host's request
// to end, as SIGTERM: a goodbye, the terminal restored, no record cut short, exit code 0. The
// real-time signals join them at run time (their numbers are not constants).
constexpr int kEnding[] = {
    SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Every signal the handler serves: SIGHUP and the ending ones.
template <class Fn>
void ForEachHandled(Fn fn) {
  fn(SIGHUP);
  for (int signo : kEnding) fn(signo);
  for (int signo = SIGRTMIN; signo <= SIGRTMAX; ++signo) fn(signo);
}

// Every signal whose disposition the door sets; a program the door starts gets them back at
// their defaults. SIGCHLD and SIGWINCH are among them: a host may have left SIGCHLD ignored,
// and the sysop's terminal handles SIGWINCH.
template <class Fn>
void ForEachSet(Fn fn) {
  for (int signo : kIgnored) fn(signo);
  ForEachHandled(fn);
  fn(SIGCHLD);
  fn(SIGWINCH);
}

void OnSignal(int signo) {
  const int savedErrno = errno;
  if (signo == SIGHUP) {
    gHangup.store(true);
  } else {
    gTerminate.store(true);
  }
  int none = 0;
  gEndingSignal.compare_exchange_strong(none, signo);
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

void UnblockAll() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  if (gPipe[0] < 0 && pipe2(gPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    gPipe[0] = gPipe[1] = -1;
  }
  for (int signo : kIgnored) SetDisposition(signo, SIG_IGN);
  // A host that ignores SIGCHLD would have the kernel reap the archiver, and its status lost.
  SetDisposition(SIGCHLD, SIG_DFL);

  // No SA_RESTART: a blocking call ends with EINTR so the door sees the flag at once. The
  // handler runs with every other signal blocked.
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigfillset(&action.sa_mask);
  action.sa_flags = 0;
  ForEachHandled([&](int signo) { sigaction(signo, &action, nullptr); });
  // Last: a signal the host left blocked and pending arrives now, at its handler.
  UnblockAll();
}

void IgnoreBreak() {
  SetDisposition(SIGINT, SIG_IGN);
  SetDisposition(SIGQUIT, SIG_IGN);
}

// Ignored dispositions survive exec, so a program the door starts must get them back at their
// defaults; handled ones go back too, so a signal before the exec cannot reach the door's
// handler in the child.
void ResetSignalsForChild() {
  ForEachSet([](int signo) { SetDisposition(signo, SIG_DFL); });
  UnblockAll();
}

sigset_t SignalsSetByTheDoor() {
  sigset_t set;
  sigemptyset(&set);
  ForEachSet([&](int signo) { sigaddset(&set, signo); });
  return set;
}

bool HangupSignalled() { return gHangup.load(); }
bool TerminateSignalled() { return gTerminate.load(); }
int EndingSignal() { return gEndingSignal.load(); }
int SignalFd() { return gPipe[0]; }

void ClearSignalsForTest() {
  gHangup.store(false);
  gTerminate.store(false);
  gEndingSignal.store(0);
  if (gPipe[0] < 0) return;
  char buffer[64];
  while (read(gPipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace tavrin

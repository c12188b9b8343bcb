#include "drivers/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "drivers/signals.h"

namespace tavrin {

namespace {

// Only async-signal-safe calls from here to exec: the child of fork() must not allocate.
[[noreturn]] void ExecChild(char* const* argv, ProgramRunner::Mode mode, const char* workingDir,
                            int errorFd) {
  ResetSignalsForChild();
  // A directory that cannot be entered is reported like a program that cannot be started.
  if (workingDir != nullptr && chdir(workingDir) != 0) {
    const int error = errno;
    [[maybe_unused]] ssize_t ignored = write(errorFd, &error, sizeof error);
    _exit(127);
  }
  if (mode == ProgramRunner::Mode::kQuiet) {
    setpgid(0, 0);
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      if (null > STDERR_FILENO) close(null);
    }
  }
  // The caller's line and the door's files stay with the door; the error pipe is close-on-exec
  // already and must live until exec.
  if (close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    const long limit = sysconf(_SC_OPEN_MAX);
    for (int fd = STDERR_FILENO + 1; fd < (limit > 0 ? limit : 1024); ++fd) {
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  execvp(argv[0], argv);
  const int error = errno;
  [[maybe_unused]] ssize_t ignored = write(errorFd, &error, sizeof error);
  _exit(127);
}

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits for the child whatever signals arrive meanwhile, so none is left a zombie.
int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return DecodeStatus(status);
}

// True once the child has ended. It is not reaped, so its pid (and with it its process group's
// number) stays taken until WaitFor, and a signal sent to the group cannot reach a stranger.
bool Ended(pid_t pid) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return true;  // nothing left to wait for
  }
  return info.si_pid == pid;
}

// Sleeps until the child ends or ms pass. A pidfd wakes the moment the child ends; without one
// (older kernels) the sleep runs its full slice.
void Nap(int pidFd, int ms) {
  pollfd p{pidFd, POLLIN, 0};
  if (pidFd >= 0) {
    poll(&p, 1, ms);
  } else {
    poll(nullptr, 0, ms);
  }
}

// Waits for the child, asking stop at every slice; when stop answers true the child's process
// group (or the child alone when it has none of its own) gets SIGTERM, and SIGKILL once the
// grace has passed or the child has ended, so that nothing it started lives on.
int WaitOrStop(pid_t pid, bool ownGroup, const ProgramRunner::StopCheck& stop) {
  if (!stop) return WaitFor(pid);
  const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool stopping = false;
  while (!Ended(pid)) {
    if (stop()) {
      stopping = true;
      break;
    }
    Nap(pidFd, ProgramRunner::kStopCheckMs);
  }
  if (stopping) {
    const pid_t target = ownGroup ? -pid : pid;
    kill(target, SIGTERM);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(ProgramRunner::kStopGraceMs);
    while (!Ended(pid) && std::chrono::steady_clock::now() < deadline) Nap(pidFd, 10);
    kill(target, SIGKILL);
  }
  if (pidFd >= 0) close(pidFd);
  return WaitFor(pid);
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

// A close-on-exec pipe tells the parent whether exec succeeded: it reads end of file when the
// program started, or the child's errno when it did not. So a program that itself exits with
// 127 is still reported as having run.
int PosixRunner::Run(const std::vector<std::string>& argv, Mode mode, const StopCheck& stop,
                     const std::string& workingDir) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int errorPipe[2];
  if (pipe2(errorPipe, O_CLOEXEC) != 0) return -1;

  // Blocked across fork so that no signal runs the door's handler in the child.
  sigset_t all;
  sigset_t saved;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &saved);
  const pid_t pid = fork();
  if (pid == 0) {
    close(errorPipe[0]);
    ExecChild(args.data(), mode, workingDir.empty() ? nullptr : workingDir.c_str(), errorPipe[1]);
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  close(errorPipe[1]);
  if (pid < 0) {
    close(errorPipe[0]);
    return -1;
  }
  // Set on both sides, so the group exists whichever of the two runs first.
  const bool ownGroup = mode == Mode::kQuiet;
  if (ownGroup) setpgid(pid, pid);

  int childError = 0;
  ssize_t got;
  do {
    got = read(errorPipe[0], &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  close(errorPipe[0]);

  const int status = WaitOrStop(pid, ownGroup, stop);
  return got > 0 ? -1 : status;
}

bool PosixRunner::Exists(const std::string& program) {
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return IsExecutableFile(program);
  const char* env = std::getenv("PATH");
  // The same search list execvp uses when PATH is not set.
  const std::string path = env != nullptr ? env : "/bin:/usr/bin";
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find(':', start);
    std::string dir =
        path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry means the working directory.
    if (dir.empty()) dir = ".";
    if (IsExecutableFile(dir + "/" + program)) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

}  // namespace tavrin

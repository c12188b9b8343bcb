#include "drivers/program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "drivers/signals.h"

namespace tavrin {

namespace {

// Only async-signal-safe calls from here to exec: the child of fork() must not allocate.
[[noreturn]] void ExecChild(char* const* argv, ProgramRunner::Mode mode, int errorFd) {
  ResetSignalsForChild();
  if (mode == ProgramRunner::Mode::kQuiet) {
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

// Waits for the child whatever signals arrive meanwhile, so none is left a zombie.
int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

// A close-on-exec pipe tells the parent whether exec succeeded: it reads end of file when the
// program started, or the child's errno when it did not. So a program that itself exits with
// 127 is still reported as having run.
int PosixRunner::Run(const std::vector<std::string>& argv, Mode mode) {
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
    ExecChild(args.data(), mode, errorPipe[1]);
  }
  sigprocmask(SIG_SETMASK, &saved, nullptr);
  close(errorPipe[1]);
  if (pid < 0) {
    close(errorPipe[0]);
    return -1;
  }

  int childError = 0;
  ssize_t got;
  do {
    got = read(errorPipe[0], &childError, sizeof childError);
  } while (got < 0 && errno == EINTR);
  close(errorPipe[0]);

  const int status = WaitFor(pid);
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
    std::string dir = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry means the working directory.
    if (dir.empty()) dir = ".";
    if (IsExecutableFile(dir + "/" + program)) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

}  // namespace tavrin

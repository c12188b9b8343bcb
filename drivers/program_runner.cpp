#include "drivers/program_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <span>

#include "drivers/file_io.h"
#include "drivers/signals.h"

extern char** environ;

namespace tavrin {

namespace {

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

bool IsExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// What the child gets before the program starts: the signals the door set at their defaults
// and none blocked; a quiet program its own process group and /dev/null for its standard
// streams; the working directory; no descriptor of the door's above the standard streams.
class SpawnSettings {
 public:
  SpawnSettings(ProgramRunner::Mode mode, const std::string& workingDir) {
    posix_spawnattr_init(&attr_);
    posix_spawn_file_actions_init(&actions_);
    const sigset_t defaults = SignalsSetByTheDoor();
    sigset_t none;
    sigemptyset(&none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    ok_ = posix_spawnattr_setsigdefault(&attr_, &defaults) == 0 &&
          posix_spawnattr_setsigmask(&attr_, &none) == 0;
    if (mode == ProgramRunner::Mode::kQuiet) {
      flags |= POSIX_SPAWN_SETPGROUP;
      ok_ = ok_ && posix_spawnattr_setpgroup(&attr_, 0) == 0 &&
            posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDWR, 0) ==
                0 &&
            posix_spawn_file_actions_adddup2(&actions_, STDIN_FILENO, STDOUT_FILENO) == 0 &&
            posix_spawn_file_actions_adddup2(&actions_, STDIN_FILENO, STDERR_FILENO) == 0;
    }
    // A directory that cannot be entered makes the spawn fail like a program that is missing.
    if (!workingDir.empty()) {
      ok_ = ok_ && posix_spawn_file_actions_addchdir_np(&actions_, workingDir.c_str()) == 0;
    }
    ok_ = ok_ && posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) == 0 &&
          posix_spawnattr_setflags(&attr_, flags) == 0;
  }
  ~SpawnSettings() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSettings(const SpawnSettings&) = delete;
  SpawnSettings& operator=(const SpawnSettings&) = delete;

  bool Ok() const { return ok_; }
  const posix_spawnattr_t* Attr() const { return &attr_; }
  const posix_spawn_file_actions_t* Actions() const { return &actions_; }

 private:
  posix_spawnattr_t attr_;
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

}  // namespace

// Waits for the child, asking stop at every slice; when stop answers true the child's process
// group (or the child alone when it has none of its own) gets SIGTERM, and SIGKILL once the
// grace has passed or the child has ended, so that nothing it started lives on. A pidfd wakes
// the clock's wait the moment the child ends.
int PosixRunner::WaitOrStop(int pid, bool ownGroup, const StopCheck& stop) {
  if (!stop) return WaitFor(pid);
  const UniqueFd pidFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
  const int fd = pidFd.Get();
  const std::span<const int> ended(&fd, fd >= 0 ? 1 : 0);
  bool stopping = false;
  while (!Ended(pid)) {
    if (stop()) {
      stopping = true;
      break;
    }
    clock_.WaitForInput(ended, kStopCheckMs);
  }
  if (stopping) {
    const pid_t target = ownGroup ? -pid : pid;
    kill(target, SIGTERM);
    const std::int64_t deadline = clock_.MonotonicMs() + kStopGraceMs;
    while (!Ended(pid) && clock_.MonotonicMs() < deadline) clock_.WaitForInput(ended, 10);
    kill(target, SIGKILL);
  }
  return WaitFor(pid);
}

// posix_spawnp reports a program that could not start (not found, not executable, a working
// directory that cannot be entered) by its result, so a program that itself exits with 127 is
// still reported as having run.
int PosixRunner::Run(const std::vector<std::string>& argv, Mode mode, const StopCheck& stop,
                     const std::string& workingDir) {
  if (argv.empty() || argv[0].empty()) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const SpawnSettings settings(mode, workingDir);
  if (!settings.Ok()) return -1;
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], settings.Actions(), settings.Attr(), args.data(), environ) !=
      0) {
    return -1;
  }
  return WaitOrStop(pid, mode == Mode::kQuiet, stop);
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

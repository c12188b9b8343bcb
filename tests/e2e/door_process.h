#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "drivers/ansi_interpreter.h"
#include "drivers/screen_grid.h"
#include "e2e/door_files.h"
#include "support/exec_strings.h"
#include "support/program_for_everyone.h"

namespace tavrin::test {

// The built door run as a BBS host runs it: in a directory of its own, with the caller on the
// master side of a pty whose slave is the door's COM1 (or on the door's standard streams), and
// the sysop's side on a second pty or on nothing at all.
class DoorProcess {
 public:
  // kSocket: the caller comes over a socket the test hands the door (passFd); the caller's pty
  // is then not the door's at all.
  enum class Line { kComPort, kStdio, kSocket };
  enum class Sysop { kNone, kTerminal };

  struct Options {
    std::filesystem::path dir;
    Line line = Line::kComPort;
    Sysop sysop = Sysop::kNone;
    std::vector<std::string> args = {"tavrin.cnf"};
    std::vector<std::string> env;  // extra NAME=VALUE settings
    // RLIMIT_FSIZE of the door in bytes; 0 leaves the limit as it is.
    rlim_t fileSizeLimit = 0;
    // The door starts with descriptors 0 and 1 closed (a host that lost them).
    bool closedStandardStreams = false;
    // Run as root, the door becomes the unprivileged user nobody (65534) before it starts, so
    // that permission bits stop it as they stop a door run by a BBS's own user. Files the door
    // is to read must be readable by everyone then, and the COM port is its standard streams
    // (a pty slave belongs to root).
    bool unprivileged = false;
    // How a BBS host starts the door, when it is not the test's default (build/tavrin with args,
    // TAVRIN_COM1 naming the line, the door's directory as the working directory):
    // program replaces the command (argv[0] first; the door's path is TAVRIN_BINARY); cwd is
    // the directory the host starts it in; comEnv false sets no TAVRIN_COM1.
    std::vector<std::string> program;
    std::filesystem::path cwd;
    bool comEnv = true;
    // The caller's pty: its size (0: the kernel's default), both ends raw as some hosts set
    // them, and whether it is the door's controlling terminal (the door then leads its session
    // on it, so the kernel hangs it up when the host closes the master).
    unsigned short rows = 0;
    unsigned short cols = 0;
    bool rawPty = false;
    bool controllingTerminal = false;
    // A descriptor of the test's (an accepted socket) the door inherits as passAs; or, with
    // callerSlaveAs, the caller's pty slave itself (a serial line a host hands over).
    int passFd = -1;
    int passAs = -1;
    int callerSlaveAs = -1;
  };

  static Options For(std::filesystem::path dir, Line line = Line::kComPort,
                     Sysop sysop = Sysop::kNone) {
    Options o;
    o.dir = std::move(dir);
    o.line = line;
    o.sysop = sysop;
    return o;
  }

  explicit DoorProcess(Options options) : options_(std::move(options)) {}
  ~DoorProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    // A door that failed its test may have left programs behind; they go with it.
    for (pid_t left : SessionLeftovers()) kill(left, SIGKILL);
    CloseFd(callerFd_);
    CloseFd(sysopFd_);
    CloseFd(callerSlave_);
    CloseFd(sysopSlave_);
  }
  DoorProcess(const DoorProcess&) = delete;
  DoorProcess& operator=(const DoorProcess&) = delete;

  // Starts build/tavrin; false when the ptys or the process could not be made.
  bool Start() {
    int callerSlave = -1;
    char slaveName[256] = {};
    winsize callerSize{};
    callerSize.ws_row = options_.rows;
    callerSize.ws_col = options_.cols;
    if (openpty(&callerFd_, &callerSlave, slaveName, nullptr,
                options_.rows != 0 ? &callerSize : nullptr) != 0)
      return false;
    if (options_.rawPty) {
      for (int fd : {callerFd_, callerSlave}) {
        termios t{};
        if (tcgetattr(fd, &t) != 0) return false;
        cfmakeraw(&t);
        if (tcsetattr(fd, TCSANOW, &t) != 0) return false;
      }
    }
    int sysopSlave = -1;
    if (options_.sysop == Sysop::kTerminal) {
      winsize ws{};
      ws.ws_row = 25;
      ws.ws_col = 80;
      if (openpty(&sysopFd_, &sysopSlave, nullptr, nullptr, &ws) != 0) return false;
      if (tcgetattr(sysopFd_, &sysopBefore_) != 0) return false;
    }
    // Everything the child needs is made here, so that the child only makes async-signal-safe
    // calls (see ExecStrings).
    std::vector<std::string> environment;
    if (options_.line == Line::kStdio && options_.comEnv) {
      environment.push_back("TAVRIN_COM1=stdio");
    } else if (options_.comEnv && options_.line == Line::kComPort) {
      environment.push_back(std::string("TAVRIN_COM1=") + slaveName);
    }
    environment.push_back("TERM=xterm");
    for (const std::string& e : options_.env) environment.push_back(e);
    const ExecStrings envp(EnvironmentWith(std::move(environment)));
    std::vector<std::string> args = options_.program;
    if (args.empty()) {
      args.push_back(options_.unprivileged ? ProgramForEveryone(TAVRIN_BINARY) : TAVRIN_BINARY);
      args.insert(args.end(), options_.args.begin(), options_.args.end());
    }
    const ExecStrings argv(std::move(args));
    const std::filesystem::path& cwd = options_.cwd.empty() ? options_.dir : options_.cwd;

    pid_ = fork();
    if (pid_ < 0) return false;
    session_ = pid_;
    if (pid_ == 0) {
      setsid();
      if (chdir(cwd.c_str()) != 0) _exit(126);
      int devNull = open("/dev/null", O_RDWR);
      int in = devNull, out = devNull;
      if (options_.line == Line::kStdio) {
        in = out = callerSlave;
      } else if (sysopSlave >= 0) {
        in = out = sysopSlave;
      }
      int err = open("door.stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err >= 0 ? err : devNull, 2);
      if (options_.closedStandardStreams) {
        close(0);
        close(1);
      }
      if (sysopSlave >= 0 && options_.line != Line::kStdio) ioctl(0, TIOCSCTTY, 0);
      if (options_.controllingTerminal && options_.line == Line::kStdio) ioctl(0, TIOCSCTTY, 0);
      // The inherited descriptor, at the number the host gives it, without close-on-exec.
      const int passFd = options_.callerSlaveAs >= 0 ? callerSlave : options_.passFd;
      const int keep = options_.callerSlaveAs >= 0 ? options_.callerSlaveAs
                       : passFd >= 0               ? options_.passAs
                                                   : -1;
      if (keep >= 0 && passFd != keep && dup2(passFd, keep) != keep) _exit(123);
      if (keep >= 0) fcntl(keep, F_SETFD, 0);
      // Every other descriptor goes, however high: a test that runs doors from several threads
      // has the other doors' pty masters open here, and one kept by this door would hide their
      // hang-ups.
      const auto closeFrom = [](unsigned first, unsigned last) {
        if (first > last) return;
        if (close_range(first, last, 0) != 0) {
          for (unsigned fd = first; fd < 65536 && fd <= last; ++fd) close(static_cast<int>(fd));
        }
      };
      if (keep >= 3) {
        closeFrom(3, static_cast<unsigned>(keep) - 1);
        closeFrom(static_cast<unsigned>(keep) + 1, ~0U);
      } else {
        closeFrom(3, ~0U);
      }
      if (options_.fileSizeLimit != 0) {
        const rlimit limit{options_.fileSizeLimit, options_.fileSizeLimit};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
      }
      if (options_.unprivileged && geteuid() == 0 &&
          (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
        _exit(124);
      execve(argv.Get()[0], argv.Get(), envp.Get());
      _exit(127);
    }
    // The slaves stay open here as well, so the masters never read EIO before the door has
    // opened its side; the caller's hang-up is the master closing.
    callerSlave_ = callerSlave;
    sysopSlave_ = sysopSlave;
    fcntl(callerFd_, F_SETFL, O_NONBLOCK);
    if (sysopFd_ >= 0) fcntl(sysopFd_, F_SETFL, O_NONBLOCK);
    return true;
  }

  // Reads what the caller receives until it contains needle (searched from `from`); false on
  // time-out. The sysop's terminal is read all the while, so the door never blocks on it.
  bool WaitFor(std::string_view needle, int timeoutMs = 5000, size_t from = 0) {
    return PumpUntil(caller, needle, timeoutMs, from);
  }
  bool WaitForSysop(std::string_view needle, int timeoutMs = 5000, size_t from = 0) {
    return PumpUntil(sysop, needle, timeoutMs, from);
  }
  // Waits until the sysop's screen, as drawn so far, shows text on one of its rows; false on
  // time-out. (The renderer sends only the cells that change, so a text on the screen need
  // not arrive as one run of bytes.)
  bool WaitForSysopScreen(std::string_view text, int timeoutMs = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      for (const std::string& row : SysopScreen())
        if (row.find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      Pump(50);
    }
  }
  // Collects whatever arrives for ms milliseconds.
  void Drain(int ms) { PumpUntil(caller, {}, ms, 0); }

  void Send(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(callerFd_, bytes.data() + done, bytes.size() - done);
      if (n > 0)
        done += static_cast<size_t>(n);
      else if (errno != EAGAIN && errno != EINTR)
        return;
      else
        poll(nullptr, 0, 5);
    }
  }
  void SendSysop(std::string_view bytes) {
    if (write(sysopFd_, bytes.data(), bytes.size()) < 0) return;
  }
  // Every byte of a long run of keys, waiting while the door reads them (the terminal's input
  // queue holds only a few kilobytes).
  bool SendSysopAll(std::string_view bytes, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!bytes.empty()) {
      const ssize_t n = write(sysopFd_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      if (std::chrono::steady_clock::now() > deadline) return false;
      Pump(5);
    }
    return true;
  }
  // The sysop's terminal window changes size (the kernel sends the door SIGWINCH).
  bool ResizeSysop(int rows, int cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    return ioctl(sysopFd_, TIOCSWINSZ, &ws) == 0;
  }
  // The caller reads at bytesPerSecond for ms milliseconds (the sysop's side as fast as it
  // comes), as over a slow modem.
  void ReadCallerSlowly(int bytesPerSecond, int ms) {
    constexpr int kTickMs = 100;
    const int perTick = std::max(1, bytesPerSecond * kTickMs / 1000);
    for (int waited = 0; waited < ms; waited += kTickMs) {
      char buf[4096];
      const ssize_t n = read(callerFd_, buf, std::min<size_t>(sizeof buf, perTick));
      if (n > 0) caller.append(buf, static_cast<size_t>(n));
      pollfd p{sysopFd_, POLLIN, 0};
      const auto tickEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTickMs);
      while (std::chrono::steady_clock::now() < tickEnd) {
        if (sysopFd_ >= 0 && poll(&p, 1, 10) > 0) {
          const ssize_t m = read(sysopFd_, buf, sizeof buf);
          if (m > 0) sysop.append(buf, static_cast<size_t>(m));
        } else if (sysopFd_ < 0) {
          poll(nullptr, 0, 10);
        }
      }
    }
  }
  // True once the door has exited (it is reaped then); its exit code goes to *code.
  bool Exited(int* code) {
    if (pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
    pid_ = -1;
    if (code != nullptr) *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }
  // The caller's terminal stops taking what the door sends (flow control, a stalled link): the
  // caller's side is no longer read, so the door's writes back up and then block.
  void StallCaller() { callerStalled_ = true; }
  // Bytes the door sent that wait, unread, on the caller's side.
  int CallerQueued() const {
    int queued = 0;
    return ioctl(callerFd_, FIONREAD, &queued) == 0 ? queued : -1;
  }
  // The caller hangs up: the master side closes.
  void HangUp() { CloseFd(callerFd_); }
  void Signal(int sig) { kill(pid_, sig); }

  // Waits for the door to end; its exit code, or -1 on time-out or an abnormal end.
  int Wait(int timeoutMs = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        // What the door wrote just before it ended may still be on its way through the ptys.
        while (Pump(50)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      Pump(20);
    }
    return -1;
  }
  pid_t Pid() const { return pid_; }
  // What is still running in the door's session once timeoutMs have passed without it
  // emptying: a program the door killed on its way out needs a moment to be gone, one it left
  // running stays.
  std::vector<pid_t> LeftoversAfter(int timeoutMs = 1000) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      std::vector<pid_t> left = SessionLeftovers();
      if (left.empty() || std::chrono::steady_clock::now() >= deadline) return left;
      poll(nullptr, 0, 10);
    }
  }
  // Processes still running in the door's session (the door made it with setsid, so everything
  // it started belongs to it unless it left on purpose); empty once the door and its children
  // are gone.
  std::vector<pid_t> SessionLeftovers() const {
    std::vector<pid_t> left;
    if (session_ <= 0) return left;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      // Read with plain calls: a process that ends meanwhile makes the read fail, which an
      // ifstream would turn into an exception.
      const int fd = open((entry.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      char buf[1024];
      const ssize_t n = read(fd, buf, sizeof buf - 1);
      close(fd);
      if (n <= 0) continue;
      const std::string text(buf, static_cast<size_t>(n));
      // Fields after the command name, which is in parentheses and may hold blanks: state,
      // ppid, pgrp, session.
      const size_t close = text.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      long ppid = 0, pgrp = 0, session = 0;
      if (std::sscanf(text.c_str() + close + 1, " %c %ld %ld %ld", &state, &ppid, &pgrp,
                      &session) != 4)
        continue;
      // A zombie has ended; once its parent is gone only init can reap it, and init may take
      // its time.
      if (session == session_ && state != 'Z') left.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return left;
  }
  int SysopFd() const { return sysopFd_; }
  int CallerFd() const { return callerFd_; }
  // The sysop terminal's settings as they were before the door started.
  const termios& SysopTermiosBefore() const { return sysopBefore_; }

  // The rows of the sysop's screen as the door last drew it, before it gave the terminal back
  // (the clear that goes with leaving the alternate screen is left out). The renderer sends
  // only the cells that changed, so a text on the screen need not arrive as one run of bytes;
  // replaying them through the door's own ANSI interpreter shows what the sysop saw.
  std::vector<std::string> SysopScreen() const {
    std::string_view drawn = sysop;
    const size_t left = drawn.rfind("\x1b[?1049l");
    if (left != std::string_view::npos) {
      const size_t clear = drawn.rfind("\x1b[2J", left);
      drawn = drawn.substr(0, clear != std::string_view::npos ? clear : left);
    }
    ScreenGrid grid;
    AnsiInterpreter ansi(grid);
    for (char c : drawn) ansi.Feed(static_cast<std::uint8_t>(c));
    std::vector<std::string> rows;
    for (int row = 0; row < ScreenGrid::kRows; ++row) rows.push_back(grid.RowText(row));
    return rows;
  }

  std::string caller;  // every byte the caller received
  std::string sysop;   // every byte written to the sysop's terminal

 private:
  static void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  // Reads both sides for at most ms milliseconds; false when there was nothing to read.
  bool Pump(int ms) {
    pollfd p[2] = {{callerStalled_ ? -1 : callerFd_, POLLIN, 0}, {sysopFd_, POLLIN, 0}};
    if (poll(p, 2, ms) <= 0) return false;
    bool any = false;
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? caller : sysop).append(buf, static_cast<size_t>(n));
        any = true;
      }
    }
    if (!any) poll(nullptr, 0, 5);  // a side that hung up keeps reporting; do not spin on it
    return any;
  }
  bool PumpUntil(const std::string& into, std::string_view needle, int timeoutMs, size_t from) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (!needle.empty()) {
        if (into.find(needle, from) != std::string::npos) return true;
        // What was searched needs no second look: only a match that reaches new bytes can come.
        if (into.size() >= needle.size()) from = std::max(from, into.size() - needle.size() + 1);
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                      deadline - std::chrono::steady_clock::now())
                      .count();
      if (left <= 0) return false;
      Pump(static_cast<int>(left < 50 ? left : 50));
    }
  }

  Options options_;
  pid_t pid_ = -1;
  pid_t session_ = -1;
  int callerFd_ = -1;
  int sysopFd_ = -1;
  int callerSlave_ = -1;
  int sysopSlave_ = -1;
  bool callerStalled_ = false;
  termios sysopBefore_{};
};

// Replaces line n (from 1) of a CR LF text file.
inline void SetFileLine(const std::filesystem::path& file, std::size_t n, const std::string& text) {
  std::vector<std::string> lines = ReadCrLfLines(file);
  if (lines.size() < n) lines.resize(n);
  lines[n - 1] = text;
  WriteCrLfLines(file, lines);
}

// Copies the bundled demo directory into a fresh temporary directory, with DOOR.SYS
// rewritten to describe a remote caller on COM1 (colour or plain).
inline std::filesystem::path MakeDoorDir(bool remote, bool colour) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "tavrin-e2e-XXXXXX").string();
  fs::path dir = mkdtemp(pattern.data());
  fs::copy(fs::path(TAVRIN_SOURCE_DIR) / "demo", dir, fs::copy_options::recursive);
  std::vector<std::string> lines = ReadCrLfLines(dir / "DOOR.SYS");
  if (lines.size() >= 20) {
    if (remote) lines[0] = "COM1:";
    lines[19] = colour ? "GR" : "NG";
  }
  WriteCrLfLines(dir / "DOOR.SYS", lines);
  return dir;
}

}  // namespace tavrin::test

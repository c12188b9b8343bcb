#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "support/exec_strings.h"

namespace tavrin::test {

constexpr char kTelnetClient[] = "/usr/bin/telnet";

// A connection on the loopback as a BBS host holds one: the test listens, a caller connects,
// and the accepted end is what the host hands the door.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd_, 1) != 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      Close(fd_);
      return;
    }
    port_ = ntohs(addr.sin_port);
  }
  ~LoopbackListener() {
    Close(fd_);
    Close(accepted_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  int Port() const { return port_; }
  // Takes the caller's connection, blocking and inheritable as a host's own descriptor is;
  // -1 on time-out.
  int Accept(int timeoutMs = 5000) {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, timeoutMs) != 1) return -1;
    accepted_ = accept(fd_, nullptr, nullptr);
    return accepted_;
  }
  // A plain client connection, for a host's pass-through socket that carries no telnet.
  int ConnectPlain() const {
    const int c = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    if (c >= 0 && connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return c;
    if (c >= 0) close(c);
    return -1;
  }
  // The test's copy of the accepted end goes once the door holds its own.
  void CloseAccepted() { Close(accepted_); }

 private:
  static void Close(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int fd_ = -1;
  int port_ = 0;
  int accepted_ = -1;
};

// A caller on Debian's telnet client, which runs on a pty the test types into and reads the
// screen of, as a person at a shell would.
class TelnetCaller {
 public:
  ~TelnetCaller() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (pty_ >= 0) close(pty_);
  }

  // Starts the client against port on a pty of the given size; false when it cannot start.
  bool Start(int port, unsigned short rows = 25, unsigned short cols = 80) {
    winsize ws{};
    ws.ws_row = rows;
    ws.ws_col = cols;
    const std::string portText = std::to_string(port);
    // The child only makes async-signal-safe calls: what it needs is made here.
    const ExecStrings argv({"telnet", "127.0.0.1", portText});
    const ExecStrings envp(EnvironmentWith({"TERM=xterm"}));
    pid_ = forkpty(&pty_, nullptr, nullptr, &ws);
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      execve(kTelnetClient, argv.Get(), envp.Get());
      _exit(127);
    }
    fcntl(pty_, F_SETFL, O_NONBLOCK);
    return true;
  }

  // Reads the client's screen until it holds needle at or after from; false on time-out.
  bool WaitFor(std::string_view needle, int timeoutMs = 10000, std::size_t from = 0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (screen.find(needle, from) != std::string::npos) return true;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            end - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return false;
      Read(static_cast<int>(left < 50 ? left : 50));
    }
  }
  // Collects the screen for ms milliseconds.
  void Drain(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) Read(20);
  }
  // Keys typed into the client.
  void Send(std::string_view keys) {
    while (!keys.empty()) {
      const ssize_t n = write(pty_, keys.data(), keys.size());
      if (n > 0) {
        keys.remove_prefix(static_cast<std::size_t>(n));
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        return;
      } else {
        poll(nullptr, 0, 5);
      }
    }
  }
  // The caller closes the client: its escape character, then its close command.
  void CloseClient() {
    Send("\x1d");
    WaitFor("telnet> ", 2000, screen.size() > 64 ? screen.size() - 64 : 0);
    Send("close\r");
  }
  // True once the client has exited (it does after its connection closed).
  bool Exited() {
    if (pid_ <= 0) return true;
    if (waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
    pid_ = -1;
    return true;
  }

  std::string screen;  // everything the client wrote on its terminal
  // Called between reads while the test waits on the client (to read the door's other
  // outputs, such as the sysop's terminal, so the door never blocks on them).
  std::function<void()> whileWaiting;

 private:
  void Read(int ms) {
    if (whileWaiting) whileWaiting();
    pollfd p{pty_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return;
    char buf[4096];
    const ssize_t n = read(pty_, buf, sizeof buf);
    if (n > 0) screen.append(buf, static_cast<std::size_t>(n));
    if (n <= 0) poll(nullptr, 0, 5);  // the client has gone: do not spin on its pty
  }

  pid_t pid_ = -1;
  int pty_ = -1;
};

}  // namespace tavrin::test

// The telnet codec against Debian's own telnet client, driven on a pty as a caller would type
// into it: the door's opening negotiation puts the client in character mode without local
// echo, Enter arrives as one key, a 0xFF byte arrives whole, and closing the client is seen.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "drivers/telnet.h"
#include "support/exec_strings.h"

namespace tavrin {
namespace {

using namespace telnet;
using Clock = std::chrono::steady_clock;
using test::EnvironmentWith;
using test::ExecStrings;

constexpr char kTelnet[] = "/usr/bin/telnet";
constexpr int kTimeoutMs = 5000;

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// One end of a telnet session as the door holds it, with a telnet client on a pty at the other.
class TelnetSession {
 public:
  ~TelnetSession() {
    if (client_ > 0) {
      kill(client_, SIGKILL);
      waitpid(client_, nullptr, 0);
    }
    for (int fd : {listen_, socket_, pty_})
      if (fd >= 0) close(fd);
  }

  // Starts the client against a fresh listening socket and takes its connection.
  bool Connect() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_, 1) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return false;
    const std::string port = std::to_string(ntohs(addr.sin_port));
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    // The child only makes async-signal-safe calls: what it needs is made here.
    const ExecStrings argv({"telnet", "127.0.0.1", port});
    const ExecStrings envp(EnvironmentWith({"TERM=xterm"}));
    client_ = forkpty(&pty_, nullptr, nullptr, &ws);
    if (client_ < 0) return false;
    if (client_ == 0) {
      execve(kTelnet, argv.Get(), envp.Get());
      _exit(127);
    }
    fcntl(pty_, F_SETFL, O_NONBLOCK);
    pollfd p{listen_, POLLIN, 0};
    if (poll(&p, 1, kTimeoutMs) != 1) return false;
    socket_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    return socket_ >= 0;
  }

  // Moves bytes both ways until done() holds or the time runs out: the socket's bytes through
  // the codec (its answers sent back at once), the client's screen into Screen().
  template <class Done>
  bool PumpUntil(Done done) {
    const auto end = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    while (!done()) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fds[2] = {{socket_, POLLIN, 0}, {pty_, POLLIN, 0}};
      if (poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) return false;
      char buf[4096];
      if (fds[0].revents != 0) {
        const ssize_t n = read(socket_, buf, sizeof buf);
        if (n == 0) closed_ = true;
        if (n > 0) {
          codec.Decode(std::string_view(buf, static_cast<std::size_t>(n)), data_);
          const std::string replies = codec.TakeReplies();
          if (!replies.empty()) WriteAll(socket_, replies);
        }
        if (n == 0 && !done()) return false;
      }
      if (fds[1].revents != 0) {
        const ssize_t n = read(pty_, buf, sizeof buf);
        if (n > 0) screen_.append(buf, static_cast<std::size_t>(n));
      }
    }
    return true;
  }

  // Sends the door's bytes, telnet-encoded, then waits until the client has shown them.
  bool Show(std::string_view bytes) {
    std::string wire;
    TelnetCodec::Encode(bytes, wire);
    WriteAll(socket_, wire);
    return PumpUntil([&] { return screen_.find(bytes) != std::string::npos; });
  }

  void Type(std::string_view keys) { WriteAll(pty_, keys); }
  void SendRaw(std::string_view bytes) { WriteAll(socket_, bytes); }
  void HangUpClient() { kill(client_, SIGHUP); }

  TelnetCodec codec;
  const std::string& Data() const { return data_; }
  const std::string& Screen() const { return screen_; }
  void ClearScreen() { screen_.clear(); }
  bool Closed() const { return closed_; }

 private:
  int listen_ = -1;
  int socket_ = -1;
  int pty_ = -1;
  pid_t client_ = -1;
  std::string data_;
  std::string screen_;
  bool closed_ = false;
};

TEST(TelnetClient, CharacterModeNoLocalEchoOneEnterWholeFFAndHangUp) {
  if (access(kTelnet, X_OK) != 0) GTEST_SKIP() << "Debian's telnet is not installed";
  TelnetSession s;
  ASSERT_TRUE(s.Connect());

  s.SendRaw(s.codec.Start());
  ASSERT_TRUE(s.PumpUntil([&] {
    return s.codec.DoorOption(kEcho) && s.codec.DoorOption(kSuppressGoAhead) &&
           s.codec.ClientOption(kSuppressGoAhead) && s.codec.DoorOption(kBinary) &&
           s.codec.ClientOption(kBinary);
  })) << "the client settled: echo "
      << s.codec.DoorOption(kEcho) << ", binary " << s.codec.DoorOption(kBinary) << "/"
      << s.codec.ClientOption(kBinary);
  ASSERT_TRUE(s.Show("Ready>"));
  EXPECT_TRUE(s.Data().empty()) << testing::PrintToString(s.Data());

  // A key reaches the door without Enter, and the client does not echo it itself.
  s.ClearScreen();
  s.Type("q");
  ASSERT_TRUE(s.PumpUntil([&] { return s.Data() == "q"; })) << s.Data();
  ASSERT_TRUE(s.Show("<mark1>"));
  EXPECT_EQ(s.Screen().find('q'), std::string::npos) << testing::PrintToString(s.Screen());

  // Enter is one key, whatever the client sends for it.
  s.Type("\r");
  ASSERT_TRUE(s.PumpUntil([&] { return s.Data().size() >= 2; }));
  ASSERT_TRUE(s.Show("<mark2>"));
  EXPECT_EQ(s.Data(), "q\r");

  // CP437 255 arrives as one byte.
  s.ClearScreen();
  ASSERT_TRUE(s.Show("\xff<mark3>"));
  EXPECT_EQ(s.Screen().find("\xff\xff"), std::string::npos);

  // The caller closes the client: the door's side reads the end of the connection.
  s.HangUpClient();
  EXPECT_TRUE(s.PumpUntil([&] { return s.Closed(); }));
  EXPECT_EQ(s.Data(), "q\r");
}

}  // namespace
}  // namespace tavrin

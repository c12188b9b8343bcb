#include "drivers/socket_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

#include "drivers/line_opener.h"
#include "support/line_reading.h"

namespace tavrin {
namespace {

using Status = LineDevice::Status;
using Clock = std::chrono::steady_clock;

using test::ElapsedMs;
using test::kPatienceMs;
using test::ReadLine;

// A connected TCP pair on the loopback: door is the descriptor a host hands the door, peer the
// caller's end.
class TcpPair : public testing::Test {
 protected:
  void SetUp() override {
    listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length), 0);
    peer = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(peer, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    door = accept(listener, nullptr, nullptr);  // as a host leaves it: blocking, inheritable
    ASSERT_GE(door, 0);
  }
  void TearDown() override {
    for (int fd : {listener, peer, door})
      if (fd >= 0) close(fd);
  }
  int listener = -1;
  int peer = -1;
  int door = -1;
};

TEST_F(TcpPair, OnlyAConnectedStreamSocketIsAdopted) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const int udp = socket(AF_INET, SOCK_DGRAM, 0);
  const int unconnected = socket(AF_INET, SOCK_STREAM, 0);
  const int closed = dup(pipeFds[0]);
  close(closed);
  struct Case {
    const char* what;
    int fd;
  };
  const Case refused[] = {{"a negative handle", -1},
                          {"a closed descriptor", closed},
                          {"a pipe", pipeFds[0]},
                          {"a datagram socket", udp},
                          {"an unconnected socket", unconnected},
                          {"a listening socket", listener}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SocketLine::Adopt(c.fd), nullptr);
  }
  for (int fd : {pipeFds[0], pipeFds[1], udp, unconnected}) close(fd);

  const int statusBefore = fcntl(door, F_GETFL);
  auto line = SocketLine::Adopt(door);
  ASSERT_NE(line, nullptr);
  EXPECT_FALSE(line->IsTerminal());
  EXPECT_TRUE(line->Configure(115200, 8, false)) << "any speed is only shown";
  EXPECT_TRUE(line->Carrier());
  EXPECT_EQ(fcntl(door, F_GETFL), statusBefore) << "the host's flags are shared and untouched";
  EXPECT_NE(fcntl(door, F_GETFD) & FD_CLOEXEC, 0) << "no outside program keeps the call";
}

TEST_F(TcpPair, BytesBothWaysAndAFullSocketNeverBlocks) {
  auto line = SocketLine::Adopt(door);
  ASSERT_NE(line, nullptr);
  const std::string fromCaller("q\r\0\xff\xff\x1b[A", 8);
  ASSERT_EQ(write(peer, fromCaller.data(), fromCaller.size()),
            static_cast<ssize_t>(fromCaller.size()));
  std::string got;
  EXPECT_EQ(ReadLine(*line, got, fromCaller.size()), Status::kOk);
  EXPECT_EQ(got, fromCaller);

  // Far more than the kernel buffers while the caller reads nothing: the line takes part, says
  // so, and returns at once.
  const std::string flood(16 * 1024 * 1024, '\xff');
  std::size_t written = 0;
  const auto start = Clock::now();
  EXPECT_EQ(line->WriteSome(flood, written), Status::kOk);
  EXPECT_LT(ElapsedMs(start), 1000);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, flood.size());
  EXPECT_TRUE(line->Carrier());
}

TEST_F(TcpPair, TheCallersFinComesAfterWhatItSent) {
  auto line = SocketLine::Adopt(door);
  ASSERT_NE(line, nullptr);
  ASSERT_EQ(write(peer, "bye", 3), 3);
  close(peer);
  peer = -1;
  std::string got;
  const auto start = Clock::now();
  Status status = Status::kOk;
  while (status == Status::kOk && ElapsedMs(start) < kPatienceMs) {
    poll(nullptr, 0, 10);
    status = line->ReadAvailable(got);
  }
  EXPECT_EQ(status, Status::kHangup);
  EXPECT_EQ(got, "bye");
  EXPECT_FALSE(line->Carrier());
  std::size_t written = 0;
  EXPECT_EQ(line->WriteSome("x", written), Status::kHangup);
}

// A reset (the caller's machine dropped the connection) is a hang-up for every operation, and
// writing to it raises no SIGPIPE even where the signal's default would end the process.
TEST_F(TcpPair, AResetIsAHangupAndRaisesNoSignal) {
  auto line = SocketLine::Adopt(door);
  ASSERT_NE(line, nullptr);
  const auto before = std::signal(SIGPIPE, SIG_DFL);
  const linger abort{1, 0};
  ASSERT_EQ(setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
  close(peer);
  peer = -1;
  const auto start = Clock::now();
  bool carrier = true;
  while (carrier && ElapsedMs(start) < kPatienceMs) {
    poll(nullptr, 0, 10);
    carrier = line->Carrier();
  }
  EXPECT_FALSE(carrier);
  std::size_t written = 0;
  EXPECT_EQ(line->WriteSome(std::string(100000, 'x'), written), Status::kHangup);
  std::string got;
  EXPECT_EQ(line->ReadAvailable(got), Status::kHangup);
  std::signal(SIGPIPE, before);
}

TEST_F(TcpPair, TheOpenerHandsOverSocketsAndSerialTerminalsOnly) {
  DeviceLineOpener opener;
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  using Kind = HandedLine::Kind;

  EXPECT_NE(opener.OpenHanded({Kind::kSocket, door}), nullptr);
  EXPECT_EQ(opener.OpenHanded({Kind::kSocket, slave}), nullptr) << "a terminal is no socket";
  EXPECT_EQ(opener.OpenHanded({Kind::kSocket, -1}), nullptr);
  EXPECT_EQ(opener.OpenHanded({Kind::kSerial, door}), nullptr) << "a socket is no serial line";
  EXPECT_EQ(opener.OpenHanded({Kind::kSerial, pipeFds[0]}), nullptr);
  EXPECT_EQ(opener.OpenHanded({Kind::kSerial, -1}), nullptr);
  {
    auto serial = opener.OpenHanded({Kind::kSerial, slave});
    ASSERT_NE(serial, nullptr);
    EXPECT_TRUE(serial->IsTerminal());
    ASSERT_EQ(write(master, "k", 1), 1);
    std::string got;
    const auto start = Clock::now();
    while (got.empty() && ElapsedMs(start) < kPatienceMs) {
      poll(nullptr, 0, 10);
      ASSERT_EQ(serial->ReadAvailable(got), Status::kOk);
    }
    EXPECT_EQ(got, "k");
  }
  EXPECT_EQ(fcntl(slave, F_GETFL) & O_NONBLOCK, 0) << "the host's descriptor is put back";
  for (int fd : {master, slave, pipeFds[0], pipeFds[1]}) close(fd);
}

}  // namespace
}  // namespace tavrin

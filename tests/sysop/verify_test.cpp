// verify's checking engine against boards on this machine only: listeners on the loopback that
// speak as telnet, SSH and RLogin boards do, the built door served on a socket, closed ports,
// listeners that never speak, and a small DNS server the test serves on the loopback itself.
#include "sysop/verify.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/door_files.h"
#include "e2e/door_process.h"
#include "e2e/telnet_caller.h"
#include "support/temp_dir.h"
#include "sysop/failure.h"

namespace tavrin::sysop::verify {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using test::DoorProcess;
using test::LoopbackListener;

// What a check may take beyond its timeout on a loaded machine.
constexpr milliseconds kSlack{700};

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

// A socket on the loopback (127.0.0.1 or ::1) at a port of the kernel's choosing.
int LoopbackSocket(int family, int type, std::uint16_t* port) {
  const int fd = socket(family, type | SOCK_CLOEXEC, 0);
  sockaddr_storage s{};
  socklen_t len = 0;
  if (family == AF_INET) {
    auto* v4 = reinterpret_cast<sockaddr_in*>(&s);
    v4->sin_family = AF_INET;
    v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *v4;
  } else {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&s);
    v6->sin6_family = AF_INET6;
    v6->sin6_addr = in6addr_loopback;
    len = sizeof *v6;
  }
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&s), len) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&s), &len) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  *port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&s)->sin_port
                                  : reinterpret_cast<sockaddr_in6*>(&s)->sin6_port);
  return fd;
}

bool HaveIpv6Loopback() {
  std::uint16_t port = 0;
  const int fd = LoopbackSocket(AF_INET6, SOCK_STREAM, &port);
  if (fd < 0) return false;
  close(fd);
  return true;
}

// A poll loop on a thread of its own, ended by the destructor through a pipe.
class Served {
 public:
  Served() {
    if (pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
  }
  virtual ~Served() = default;
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;

 protected:
  void Begin() {
    thread_ = std::thread([this] { Loop(); });
  }
  void End() {
    if (thread_.joinable()) {
      [[maybe_unused]] const ssize_t n = write(stop_[1], "x", 1);
      thread_.join();
    }
    for (int fd : stop_)
      if (fd >= 0) close(fd);
  }
  // The descriptors to wait on; Ready is called for each that is readable.
  virtual std::vector<int> Watched() = 0;
  virtual void Ready(int fd) = 0;

 private:
  void Loop() {
    for (;;) {
      std::vector<pollfd> fds{{stop_[0], POLLIN, 0}};
      for (int fd : Watched()) fds.push_back({fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents != 0) return;
      for (std::size_t k = 1; k < fds.size(); ++k)
        if (fds[k].revents != 0) Ready(fds[k].fd);
    }
  }
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

// A board on the loopback: each caller gets the greeting (then, if closeAfter, the connection
// ends), and afterReply once the caller has sent something; what callers send is kept.
class BoardServer : public Served {
 public:
  BoardServer(int family, std::string greeting, bool closeAfter = false,
              std::string afterReply = "")
      : greeting_(std::move(greeting)),
        afterReply_(std::move(afterReply)),
        closeAfter_(closeAfter) {
    listener_ = LoopbackSocket(family, SOCK_STREAM, &port_);
    if (listener_ >= 0 && listen(listener_, 16) == 0) Begin();
  }
  ~BoardServer() override {
    End();
    for (int fd : connections_) close(fd);
    if (listener_ >= 0) close(listener_);
  }
  std::uint16_t Port() const { return port_; }
  bool Listening() const { return listener_ >= 0; }
  std::string Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  int Accepted() const { return accepted_; }

 protected:
  std::vector<int> Watched() override {
    std::vector<int> fds{listener_};
    fds.insert(fds.end(), connections_.begin(), connections_.end());
    return fds;
  }
  void Ready(int fd) override {
    if (fd == listener_) {
      const int c = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      ++accepted_;
      [[maybe_unused]] const ssize_t n = send(c, greeting_.data(), greeting_.size(), MSG_NOSIGNAL);
      if (closeAfter_) {
        close(c);
      } else {
        connections_.push_back(c);
      }
      return;
    }
    char buf[512];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (received_.empty() && !afterReply_.empty()) {
        [[maybe_unused]] const ssize_t sent =
            send(fd, afterReply_.data(), afterReply_.size(), MSG_NOSIGNAL);
      }
      received_.append(buf, static_cast<std::size_t>(n));
      return;
    }
    close(fd);
    std::erase(connections_, fd);
  }

 private:
  std::string greeting_;
  std::string afterReply_;
  bool closeAfter_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> connections_;
  std::mutex mutex_;
  std::string received_;
  std::atomic<int> accepted_{0};
};

// A port that listens but never accepts: the kernel completes each connection, and nothing is
// ever said on it. Pending() tells whether a caller has connected.
class SilentPort {
 public:
  explicit SilentPort(int family = AF_INET) {
    fd_ = LoopbackSocket(family, SOCK_STREAM, &port_);
    if (fd_ >= 0 && listen(fd_, 16) != 0) {
      close(fd_);
      fd_ = -1;
    }
  }
  ~SilentPort() {
    if (fd_ >= 0) close(fd_);
  }
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  std::uint16_t Port() const { return port_; }
  bool Pending() const {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A port held by a socket that is bound but not listening: every connection is refused, and
// no other program can take the port meanwhile.
class ClosedPort {
 public:
  ClosedPort() { fd_ = LoopbackSocket(AF_INET, SOCK_STREAM, &port_); }
  ~ClosedPort() {
    if (fd_ >= 0) close(fd_);
  }
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  std::uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A DNS server on 127.0.0.1 for the test's own names: A and AAAA records of known names, an
// error code for some, NXDOMAIN for the rest, each answer after delay; or, when mute, one that
// reads and never answers.
class DnsServer : public Served {
 public:
  struct Name {
    int rcode = 0;  // 0 answers with the records (none: no data); 3 NXDOMAIN, 5 REFUSED
    std::vector<std::string> a, aaaa;
  };
  explicit DnsServer(std::map<std::string, Name> names, bool mute = false,
                     milliseconds delay = milliseconds(0))
      : names_(std::move(names)), mute_(mute), delay_(delay) {
    fd_ = LoopbackSocket(AF_INET, SOCK_DGRAM, &port_);
    if (fd_ >= 0) Begin();
  }
  ~DnsServer() override {
    End();
    if (fd_ >= 0) close(fd_);
  }
  ResolverAddress Address() const { return {"127.0.0.1", port_, false}; }
  // The names asked for, in order (lower case, without the final dot), with their types.
  std::vector<std::string> Asked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
  }

 protected:
  std::vector<int> Watched() override { return {fd_}; }
  void Ready(int fd) override {
    unsigned char q[512];
    sockaddr_storage from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = recvfrom(fd, q, sizeof q, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n < 17) return;
    // The question: labels from byte 12, then its type and class.
    std::size_t at = 12;
    std::string name;
    while (at < static_cast<std::size_t>(n) && q[at] != 0) {
      const std::size_t len = q[at];
      if (at + 1 + len >= static_cast<std::size_t>(n)) return;
      if (!name.empty()) name += '.';
      for (std::size_t k = 0; k < len; ++k) name += static_cast<char>(std::tolower(q[at + 1 + k]));
      at += 1 + len;
    }
    if (at + 5 > static_cast<std::size_t>(n)) return;
    const std::size_t questionEnd = at + 5;
    const int type = (q[at + 1] << 8) | q[at + 2];
    {
      std::lock_guard<std::mutex> lock(mutex_);
      asked_.push_back(name + (type == 28 ? " AAAA" : type == 1 ? " A" : " ?"));
    }
    if (mute_) return;
    std::this_thread::sleep_for(delay_);
    const auto found = names_.find(name);
    const int rcode = found == names_.end() ? 3 : found->second.rcode;
    std::vector<std::string> records;
    if (found != names_.end() && rcode == 0) {
      for (const std::string& a : type == 1    ? found->second.a
                                  : type == 28 ? found->second.aaaa
                                               : records) {
        std::array<unsigned char, 16> bytes{};
        const int family = type == 1 ? AF_INET : AF_INET6;
        if (inet_pton(family, a.c_str(), bytes.data()) == 1)
          records.emplace_back(reinterpret_cast<char*>(bytes.data()), type == 1 ? 4 : 16);
      }
    }
    std::string r(reinterpret_cast<char*>(q), questionEnd);
    r[2] = static_cast<char>(0x80 | (q[2] & 0x01));  // a response, recursion as asked
    r[3] = static_cast<char>(0x80 | rcode);          // recursion available
    r[6] = 0;
    r[7] = static_cast<char>(records.size());
    r[8] = r[9] = r[10] = r[11] = 0;
    for (const std::string& data : records) {
      const unsigned char head[] = {0xC0, 0x0C, 0, static_cast<unsigned char>(type),
                                    0,    1,    0, 0,
                                    0,    60,   0, static_cast<unsigned char>(data.size())};
      r.append(reinterpret_cast<const char*>(head), sizeof head);
      r += data;
    }
    sendto(fd, r.data(), r.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
  }

 private:
  std::map<std::string, Name> names_;
  bool mute_;
  milliseconds delay_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> asked_;
};

Options Local(milliseconds timeout = milliseconds(5000)) {
  Options o;
  o.jobs = 8;
  o.timeout = timeout;
  o.allowPrivate = true;
  return o;
}

Service Telnet(std::string host, std::uint16_t port) {
  return {Protocol::kTelnet, std::move(host), port};
}

constexpr char kIac = '\xff';

// What boards send first, and the first text made of it; the replies a telnet board gets and
// the introduction an RLogin board gets are checked too.
TEST(VerifyFirstText, BoardsOnTheLoopback) {
  struct Case {
    const char* what;
    Protocol protocol;
    std::string greeting;
    bool closeAfter;
    std::string text;
    std::string received = "";    // what the board must have been sent
    std::string afterReply = "";  // what the board sends once answered
  };
  const std::string negotiation = std::string() + kIac + "\xfb\x01" + kIac + "\xfb\x03" + kIac +
                                  "\xfd\x18" + kIac + "\xfa\x18\x01" + kIac + "\xf0";
  const Case cases[] = {
      {"telnet negotiation, a clear screen and a coloured banner", Protocol::kTelnet,
       negotiation + "\x1b[2J\x1b[H\x1b[1;33mLone Cypress BBS\x1b[0m\r\nLogin: ", false,
       "Lone Cypress BBS"},
      {"telnet negotiation that waits for its answers", Protocol::kTelnet, negotiation, false,
       "Answered at last",
       std::string() + kIac + "\xfd\x01" + kIac + "\xfd\x03" + kIac + "\xfc\x18",
       "Answered at last\r\n"},
      {"an SSH banner", Protocol::kSsh, "SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3\r\n", false,
       "SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3"},
      {"an SSH banner after a line of its own", Protocol::kSsh,
       "Hello from the board\r\nSSH-2.0-Board_1.0\r\n", false, "SSH-2.0-Board_1.0"},
      {"RLogin: the introduction, then the server's zero and text", Protocol::kRlogin, "", false,
       "Welcome to RLogin", std::string("\0\0\0ansi/38400\0", 14),
       std::string("\0Welcome to RLogin\r\n", 20)},
      {"a prompt with no line end, then silence", Protocol::kTelnet, "Login: ", false, "Login:"},
      {"a board that closes without a word", Protocol::kTelnet, "", true, ""},
      {"text, then the board closes", Protocol::kTelnet, "Too many callers", true,
       "Too many callers"},
  };
  std::vector<std::unique_ptr<BoardServer>> boards;
  std::vector<Service> services;
  for (const Case& c : cases) {
    boards.push_back(
        std::make_unique<BoardServer>(AF_INET, c.greeting, c.closeAfter, c.afterReply));
    ASSERT_TRUE(boards.back()->Listening());
    services.push_back({c.protocol, "127.0.0.1", boards.back()->Port()});
  }
  const auto before = std::chrono::system_clock::now();
  const auto start = Clock::now();
  const std::vector<Outcome> got = CheckServices(services, Local());
  const auto after = std::chrono::system_clock::now();
  EXPECT_LT(MsSince(start), 3000) << "the checks ran one after another, or waited for time-outs";
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_STREQ(Describe(got[i].result), "up");
    EXPECT_EQ(got[i].firstText, cases[i].text);
    EXPECT_EQ(got[i].address, "127.0.0.1");
    EXPECT_GE(got[i].checkedAt, before - std::chrono::seconds(1));
    EXPECT_LE(got[i].checkedAt, after);
    if (!cases[i].received.empty()) {
      const auto end = Clock::now() + std::chrono::seconds(2);
      while (boards[i]->Received().size() < cases[i].received.size() && Clock::now() < end)
        std::this_thread::sleep_for(milliseconds(10));
      EXPECT_EQ(boards[i]->Received(), cases[i].received);
    }
  }
}

// The reader alone, fed whole and a byte at a time: the same text either way.
TEST(VerifyFirstText, ReaderWholeAndSplit) {
  struct Case {
    const char* what;
    Protocol protocol;
    std::string bytes;
    std::string text;
    bool done;
  };
  const std::string longLine(200, 'x');
  const Case cases[] = {
      {"telnet doubled IAC is one data byte, dropped as not text", Protocol::kTelnet,
       std::string("A") + kIac + kIac + "B\r\n", "A B", true},
      {"a subnegotiation holding CR LF is not a line end", Protocol::kTelnet,
       std::string() + kIac + "\xfa\x18\r\n" + kIac + "\xf0Hi there\n", "Hi there", true},
      {"0xFF is data on SSH", Protocol::kSsh,
       "SSH-2.0-a\xff"
       "b\n",
       "SSH-2.0-a b", true},
      {"blank lines and an OSC title come before the text", Protocol::kTelnet,
       "\r\n\r\n\x1b]0;title\x07   Rose  City\t BBS  \r\n", "Rose City BBS", true},
      {"cursor moves break words; UTF-8 kept, C1 and CP437 dropped", Protocol::kTelnet,
       "ENiGMA\xc2\xbd\x1b[5CBBS\xc2\x85\xb0\xb1 caf\xc3\xa9\r\n", "ENiGMA\xc2\xbd BBS caf\xc3\xa9",
       true},
      {"an overlong form and a cut character", Protocol::kTelnet, "a\xc0\xafz\xe2\x82q\r", "a z q",
       true},
      {"a long line is cut at the limit", Protocol::kTelnet, longLine + "\r\n",
       std::string(kFirstTextLimit, 'x'), true},
      {"cut before a character that would not fit", Protocol::kTelnet,
       std::string(kFirstTextLimit - 1, 'y') + "\xc3\xa9\r\n",
       std::string(kFirstTextLimit - 1, 'y'), true},
      {"text with no line end is not done", Protocol::kTelnet, "Login: ", "Login:", false},
      {"an SSH line that is not the version waits for it", Protocol::kSsh, "Board notice\r\n",
       "Board notice", false},
      {"a picture of escapes only is read up to the limit", Protocol::kRlogin,
       std::string(9000, '\x1b'), "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FirstTextReader whole(c.protocol);
    EXPECT_EQ(whole.Feed(c.bytes), c.done);
    EXPECT_EQ(whole.Text(), c.text);
    FirstTextReader split(c.protocol);
    bool done = false;
    for (const char b : c.bytes) done = split.Feed(std::string_view(&b, 1)) || done;
    EXPECT_EQ(done, c.done);
    EXPECT_EQ(split.Text(), c.text);
  }
}

// Telnet requests answered once each: the server's echo and go-ahead suppression agreed to,
// anything else refused, a repeated request not answered again.
TEST(VerifyFirstText, TelnetAnswers) {
  FirstTextReader r(Protocol::kTelnet);
  const std::string asked = std::string() + kIac + "\xfb\x01" + kIac + "\xfb\x1f" + kIac +
                            "\xfd\x18" + kIac + "\xfe\x01" + kIac + "\xfb\x01" + kIac + "\xfc\x03";
  for (const char b : asked) ASSERT_FALSE(r.Feed(std::string_view(&b, 1)));
  EXPECT_EQ(r.TakeReplies(),
            std::string() + kIac + "\xfd\x01" + kIac + "\xfe\x1f" + kIac + "\xfc\x18");
  EXPECT_EQ(r.TakeReplies(), "");
  EXPECT_FALSE(r.HasText());
}

// The door itself, on a socket as a BBS host hands it over: up, with the opening screen's
// first line.
TEST(VerifyDoor, TheDoorServedOnASocket) {
  const test::TempDir scratch;
  const fs::path dir = scratch.Path() / "door";
  fs::copy(fs::path(TAVRIN_SOURCE_DIR) / "demo", dir, fs::copy_options::recursive);
  fs::remove(dir / "DOOR.SYS");
  test::WriteWholeFile(dir / "tavrinG",
                       "\x1b[1;36m  Welcome to Lone Cypress  \x1b[0m\r\n\x1b[33mSecond line\r\n");
  test::WriteWholeFile(dir / "tavrin", "  Welcome to Lone Cypress  \r\nSecond line\r\n");
  test::WriteWholeFile(dir / "DOOR32.SYS",
                       "2\n7\n38400\nVerify Host 1.0\n7\nAnn Lee\nann\n50\n57\n1\n1\n");

  LoopbackListener listener;
  ASSERT_GT(listener.Port(), 0);
  DoorProcess::Options o = DoorProcess::For(dir, DoorProcess::Line::kSocket);
  o.program = {TAVRIN_BINARY, "-D", (dir / "DOOR32.SYS").string(), "-N", "1", "-SOCKET", "7"};
  o.comEnv = false;
  o.passAs = 7;
  std::optional<DoorProcess> door;
  bool started = false;
  // The host's side: the caller's connection accepted and handed to a door started for it.
  std::thread host([&] {
    o.passFd = listener.Accept(10000);
    if (o.passFd < 0) return;
    door.emplace(o);
    started = door->Start();
    listener.CloseAccepted();
  });
  const std::vector<Outcome> got =
      CheckServices({Telnet("127.0.0.1", static_cast<std::uint16_t>(listener.Port()))},
                    Local(milliseconds(15000)));
  host.join();
  ASSERT_TRUE(started) << "the door did not start";
  ASSERT_EQ(got.size(), 1U);
  EXPECT_STREQ(Describe(got[0].result), "up");
  EXPECT_EQ(got[0].firstText, "Welcome to Lone Cypress");
  // The check has hung up; the door sees it and ends.
  int code = -1;
  const auto end = Clock::now() + std::chrono::seconds(10);
  while (!door->Exited(&code) && Clock::now() < end) door->Drain(20);
  EXPECT_EQ(code, 0) << "the door did not end after the check hung up";
}

// Every way a check ends without a board's text, with the time each took held to its bound.
TEST(VerifyResults, RefusedTimedOutAndBadAddresses) {
  ClosedPort closed;
  SilentPort silent;
  const milliseconds timeout(600);
  struct Case {
    const char* what;
    Service service;
    Result result;
    bool waitsForTimeout;
  };
  const Case cases[] = {
      {"a closed port", Telnet("127.0.0.1", closed.Port()), Result::kRefused, false},
      {"a listener that never speaks", Telnet("127.0.0.1", silent.Port()), Result::kTimedOut, true},
      {"an SSH listener that never speaks",
       {Protocol::kSsh, "127.0.0.1", silent.Port()},
       Result::kTimedOut,
       true},
      {"port 0", Telnet("127.0.0.1", 0), Result::kBadAddress, false},
      {"a host with a blank in it", Telnet("bad host", 23), Result::kBadAddress, false},
      {"a host of digits only", Telnet("1234", 23), Result::kBadAddress, false},
      {"an IPv6 literal with a zone", Telnet("fe80::1%lo", 23), Result::kBadAddress, false},
      {"an empty host", Telnet("", 23), Result::kBadAddress, false},
  };
  std::vector<Service> services;
  for (const Case& c : cases) services.push_back(c.service);
  std::vector<std::size_t> told;
  Options options = Local(timeout);
  options.onChecked = [&](std::size_t i, const Outcome& o) {
    told.push_back(i);
    EXPECT_EQ(o.result, cases[i].result) << cases[i].what;
  };
  const auto start = Clock::now();
  const std::vector<Outcome> got = CheckServices(services, options);
  EXPECT_LT(MsSince(start), (timeout + kSlack).count()) << "the checks did not run at once";
  ASSERT_EQ(got.size(), std::size(cases));
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told.size(), got.size());
  EXPECT_EQ(std::unique(told.begin(), told.end()), told.end()) << "a check was told twice";
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_STREQ(Describe(got[i].result), Describe(cases[i].result));
    EXPECT_EQ(got[i].firstText, "");
    if (cases[i].waitsForTimeout) {
      EXPECT_GE(got[i].took, timeout);
      EXPECT_LE(got[i].took, timeout + kSlack);
    } else {
      EXPECT_LT(got[i].took, timeout);
    }
  }
  EXPECT_EQ(got[0].address, "127.0.0.1");
}

// IPv6: a board on ::1, bracketed or not, and a refused port there.
TEST(VerifyResults, Ipv6Loopback) {
  if (!HaveIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  BoardServer board(AF_INET6, "SSH-2.0-Six\r\n");
  ASSERT_TRUE(board.Listening());
  std::uint16_t closedPort = 0;
  const int held = LoopbackSocket(AF_INET6, SOCK_STREAM, &closedPort);
  ASSERT_GE(held, 0);
  const std::vector<Outcome> got = CheckServices({{Protocol::kSsh, "::1", board.Port()},
                                                  {Protocol::kSsh, "[::1]", board.Port()},
                                                  {Protocol::kTelnet, "::1", closedPort}},
                                                 Local());
  close(held);
  ASSERT_EQ(got.size(), 3U);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(got[i].result, Result::kUp) << Describe(got[i].result);
    EXPECT_EQ(got[i].firstText, "SSH-2.0-Six");
    EXPECT_EQ(got[i].address, "::1");
  }
  EXPECT_EQ(got[2].result, Result::kRefused) << Describe(got[2].result);
}

// Names asked of the test's own resolver (A and AAAA, each name once), with what its answers
// make of each check.
TEST(VerifyNames, AnswersOfTheTestsResolver) {
  BoardServer four(AF_INET, "Four here\r\n");
  ASSERT_TRUE(four.Listening());
  const bool six = HaveIpv6Loopback();
  BoardServer sixBoard(six ? AF_INET6 : AF_INET, "Six here\r\n");
  ClosedPort closed;
  DnsServer dns({{"board.test", {0, {"127.0.0.1"}, {}}},
                 {"six.test", {0, {}, {"::1"}}},
                 {"both.test", {0, {"127.0.0.1"}, {"::1"}}},
                 {"closed.test", {0, {"127.0.0.1"}, {}}},
                 {"nodata.test", {0, {}, {}}},
                 {"refused.test", {5, {}, {}}},
                 {"failing.test", {2, {}, {}}}});
  struct Case {
    const char* what;
    Service service;
    Result result;
    std::string text;
  };
  std::vector<Case> cases = {
      {"a name with an A record", Telnet("board.test", four.Port()), Result::kUp, "Four here"},
      {"upper case and a final dot", Telnet("BOARD.Test.", four.Port()), Result::kUp, "Four here"},
      {"a name the resolver does not know", Telnet("gone.test", four.Port()), Result::kNameNotFound,
       ""},
      {"a name with no address records", Telnet("nodata.test", four.Port()), Result::kNameNotFound,
       ""},
      {"a name the resolver refuses", Telnet("refused.test", four.Port()), Result::kResolverFailed,
       ""},
      {"a resolver's server failure", Telnet("failing.test", four.Port()), Result::kResolverFailed,
       ""},
      {"a name whose port is closed", Telnet("closed.test", closed.Port()), Result::kRefused, ""},
  };
  if (six) {
    cases.push_back({"a name with an AAAA record", Telnet("six.test", sixBoard.Port()), Result::kUp,
                     "Six here"});
  }
  std::vector<Service> services;
  for (const Case& c : cases) services.push_back(c.service);
  Options options = Local(milliseconds(4000));
  options.dns = dns.Address();
  const std::vector<Outcome> got = CheckServices(services, options);
  ASSERT_EQ(got.size(), cases.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_STREQ(Describe(got[i].result), Describe(cases[i].result));
    EXPECT_EQ(got[i].firstText, cases[i].text);
    EXPECT_LT(got[i].took, milliseconds(2000)) << "an answer was waited for past its coming";
  }
  const std::vector<std::string> asked = dns.Asked();
  for (const char* q : {"board.test A", "board.test AAAA", "gone.test A", "refused.test A"})
    EXPECT_NE(std::find(asked.begin(), asked.end(), q), asked.end()) << q << " was not asked";
  EXPECT_EQ(std::count(asked.begin(), asked.end(), "gone.test A"), 1)
      << "a name that does not exist was asked again (a search domain, a retry)";
}

// A name with an A and an AAAA record, where only one of the two addresses has a board: the
// other refuses and the next is tried.
TEST(VerifyNames, NextAddressAfterARefusal) {
  if (!HaveIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
  // A board on ::1 at a port that 127.0.0.1 holds closed.
  std::uint16_t port = 0;
  BoardServer* board = nullptr;
  std::unique_ptr<BoardServer> owner;
  int held = -1;
  for (int attempt = 0; attempt < 20 && board == nullptr; ++attempt) {
    owner = std::make_unique<BoardServer>(AF_INET6, "On six only\r\n");
    port = owner->Port();
    held = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (bind(held, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      board = owner.get();
    } else {
      close(held);
    }
  }
  ASSERT_NE(board, nullptr);
  DnsServer dns({{"both.test", {0, {"127.0.0.1"}, {"::1"}}}});
  Options options = Local();
  options.dns = dns.Address();
  const std::vector<Outcome> got = CheckServices({Telnet("both.test", port)}, options);
  close(held);
  ASSERT_EQ(got.size(), 1U);
  EXPECT_STREQ(Describe(got[0].result), "up");
  EXPECT_EQ(got[0].firstText, "On six only");
  EXPECT_EQ(got[0].address, "::1");
}

// A resolver that never answers: the check ends timed out within its bound, the lookup
// included, having asked that resolver and no other.
TEST(VerifyNames, AResolverThatNeverAnswers) {
  DnsServer mute({}, true);
  BoardServer board(AF_INET, "Never reached\r\n");
  const milliseconds timeout(800);
  Options options = Local(timeout);
  options.dns = mute.Address();
  const auto start = Clock::now();
  const std::vector<Outcome> got = CheckServices(
      {Telnet("board.test", board.Port()), Telnet("other.test", board.Port())}, options);
  const long long ms = MsSince(start);
  ASSERT_EQ(got.size(), 2U);
  for (const Outcome& o : got) {
    EXPECT_STREQ(Describe(o.result), "timed out");
    EXPECT_GE(o.took, timeout);
    EXPECT_LE(o.took, timeout + kSlack);
  }
  EXPECT_LE(ms, (timeout + kSlack).count()) << "the two lookups did not run at once";
  EXPECT_EQ(board.Accepted(), 0);
  const std::vector<std::string> asked = mute.Asked();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "board.test A"), asked.end());
  EXPECT_NE(std::find(asked.begin(), asked.end(), "other.test A"), asked.end());
}

// The timeout bounds the whole check: a slow answer leaves the connection only the rest of it.
TEST(VerifyNames, TheTimeoutCountsTheLookup) {
  SilentPort silent;
  // A and AAAA are answered one after the other, half a second each.
  DnsServer slow({{"slow.test", {0, {"127.0.0.1"}, {}}}}, false, milliseconds(500));
  const milliseconds timeout(1500);
  Options options = Local(timeout);
  options.dns = slow.Address();
  const std::vector<Outcome> got = CheckServices({Telnet("slow.test", silent.Port())}, options);
  ASSERT_EQ(got.size(), 1U);
  EXPECT_STREQ(Describe(got[0].result), "timed out");
  EXPECT_TRUE(silent.Pending()) << "the name's address was not connected to";
  EXPECT_GE(got[0].took, timeout);
  EXPECT_LE(got[0].took, timeout + kSlack) << "the timeout started again after the lookup";
}

// A resolver address where nothing listens: the lookup fails as the resolver's failure, not as
// a missing name, before the check's timeout.
TEST(VerifyNames, NothingAtTheResolversPort) {
  std::uint16_t port = 0;
  const int held = LoopbackSocket(AF_INET, SOCK_DGRAM, &port);
  ASSERT_GE(held, 0);
  close(held);  // the port is free now, and nothing answers on it
  BoardServer board(AF_INET, "Never reached\r\n");
  Options options = Local(milliseconds(4000));
  options.dns = ResolverAddress{"127.0.0.1", port, false};
  const std::vector<Outcome> got = CheckServices({Telnet("board.test", board.Port())}, options);
  ASSERT_EQ(got.size(), 1U);
  EXPECT_STREQ(Describe(got[0].result), "resolver failed");
  EXPECT_LT(got[0].took, options.timeout);
  EXPECT_EQ(board.Accepted(), 0);
}

// Without allowPrivate nothing on this machine is connected to, whether given as an address
// or as a name that resolves to one; with it, the same board is up.
TEST(VerifyAddresses, LoopbackRefusedWithoutAllowPrivate) {
  SilentPort four;
  const bool six = HaveIpv6Loopback();
  SilentPort sixPort(six ? AF_INET6 : AF_INET);
  DnsServer dns(
      {{"loop.test", {0, {"127.0.0.1"}, {}}}, {"loops.test", {0, {"127.0.0.1", "127.0.0.2"}, {}}}});
  std::vector<Service> services = {
      Telnet("127.0.0.1", four.Port()),        Telnet("127.9.9.9", four.Port()),
      Telnet("loop.test", four.Port()),        Telnet("loops.test", four.Port()),
      Telnet("::ffff:127.0.0.1", four.Port()), Telnet("[::ffff:127.0.0.1]", four.Port()),
  };
  if (six) services.push_back(Telnet("::1", sixPort.Port()));
  Options options = Local();
  options.allowPrivate = false;
  options.dns = dns.Address();
  const std::vector<Outcome> got = CheckServices(services, options);
  ASSERT_EQ(got.size(), services.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(services[i].host);
    EXPECT_STREQ(Describe(got[i].result), "address not allowed");
    EXPECT_FALSE(got[i].address.empty()) << "the refused address is named";
  }
  EXPECT_EQ(got[2].address, "127.0.0.1");
  EXPECT_FALSE(four.Pending()) << "a connection was made to 127.0.0.1";
  EXPECT_FALSE(sixPort.Pending()) << "a connection was made to ::1";

  BoardServer board(AF_INET, "Allowed now\r\n");
  options.allowPrivate = true;
  const std::vector<Outcome> allowed = CheckServices({Telnet("loop.test", board.Port())}, options);
  ASSERT_EQ(allowed.size(), 1U);
  EXPECT_EQ(allowed[0].result, Result::kUp) << Describe(allowed[0].result);
  EXPECT_EQ(allowed[0].firstText, "Allowed now");
}

// Which addresses count as public, by their form only (nothing is sent).
TEST(VerifyAddresses, PublicAndNotPublic) {
  struct Case {
    const char* address;
    bool isPublic;
  };
  const Case cases[] = {
      {"8.8.8.8", true},
      {"1.1.1.1", true},
      {"172.32.0.1", true},
      {"100.128.0.1", true},
      {"192.169.0.1", true},
      {"2606:4700::1111", true},
      {"[2001:4860::8888]", true},
      {"2002:808:808::1", true},
      {"64:ff9b::808:808", true},
      {"127.0.0.1", false},
      {"127.255.255.254", false},
      {"10.20.30.40", false},
      {"172.16.0.1", false},
      {"172.31.255.255", false},
      {"192.168.1.1", false},
      {"100.64.0.1", false},
      {"169.254.1.1", false},
      {"0.0.0.0", false},
      {"0.1.2.3", false},
      {"224.0.0.1", false},
      {"239.255.255.250", false},
      {"240.0.0.1", false},
      {"255.255.255.255", false},
      {"192.0.2.1", false},
      {"198.51.100.7", false},
      {"203.0.113.9", false},
      {"198.18.0.1", false},
      {"192.0.0.8", false},
      {"::", false},
      {"::1", false},
      {"[::1]", false},
      {"::ffff:8.8.8.8", false},
      {"::ffff:127.0.0.1", false},
      {"fc00::1", false},
      {"fd12:3456::1", false},
      {"fe80::1", false},
      {"febf::1", false},
      {"fec0::1", false},
      {"ff02::1", false},
      {"2001:db8::1", false},
      {"2001::1", false},
      {"2002:a00:1::1", false},
      {"2002:7f00:1::1", false},
      {"64:ff9b::a00:1", false},
      {"3fff::1", false},
      {"100::1", false},
      {"board.example", false},
      {"", false},
      {"[8.8.8.8]", false},
      {"8.8.8", false},
      {"1234", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPublicAddress(c.address), c.isPublic) << c.address;
}

TEST(VerifyAddresses, HostNameRules) {
  struct Case {
    std::string name;
    bool ok;
  };
  const Case cases[] = {
      {"bbs.example.net", true},
      {"rose-city.example.net.", true},
      {"localhost", true},
      {"x", true},
      {"3com.example", true},
      {"a1.b2.c3d", true},
      {std::string(63, 'a') + ".net", true},
      {std::string(64, 'a') + ".net", false},
      {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
           std::string(61, 'd'),
       true},  // 253 bytes
      {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
           std::string(62, 'd'),
       false},
      {"", false},
      {".", false},
      {"a..b", false},
      {".a", false},
      {"-bbs.example", false},
      {"bbs-.example", false},
      {"under_score.example", false},
      {"sp ace.example", false},
      {"1234", false},
      {"10.0.0.300", false},
      {"bbs.example:23", false},
      {"caf\xc3\xa9.example", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsHostName(c.name), c.ok) << c.name;
}

TEST(VerifyOptionsTest, ResolverAddresses) {
  struct Case {
    const char* text;
    bool ok;
    const char* ip;
    std::uint16_t port;
    bool ipv6;
  };
  const Case cases[] = {
      {"127.0.0.1:53", true, "127.0.0.1", 53, false},
      {"127.0.0.1:65535", true, "127.0.0.1", 65535, false},
      {"[::1]:5353", true, "::1", 5353, true},
      {"[2001:db8::53]:53", true, "2001:db8::53", 53, true},
      {"127.0.0.1", false, "", 0, false},
      {"127.0.0.1:", false, "", 0, false},
      {"127.0.0.1:0", false, "", 0, false},
      {"127.0.0.1:65536", false, "", 0, false},
      {"127.0.0.1:+53", false, "", 0, false},
      {"127.0.0.1:5x", false, "", 0, false},
      {"::1:53", false, "", 0, false},
      {"[::1]", false, "", 0, false},
      {"[::1]53", false, "", 0, false},
      {"[127.0.0.1]:53", false, "", 0, false},
      {"resolver.example:53", false, "", 0, false},
      {":53", false, "", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<ResolverAddress> r = ParseResolverAddress(c.text);
    ASSERT_EQ(r.has_value(), c.ok);
    if (!r) continue;
    EXPECT_EQ(r->ip, c.ip);
    EXPECT_EQ(r->port, c.port);
    EXPECT_EQ(r->ipv6, c.ipv6);
  }
}

// No more than `jobs` checks at once: silent listeners take the whole timeout each, so the run
// takes one timeout per round of jobs.
TEST(VerifyOptionsTest, JobsBoundTheChecksAtOnce) {
  std::vector<std::unique_ptr<SilentPort>> ports;
  std::vector<Service> services;
  for (int i = 0; i < 6; ++i) {
    ports.push_back(std::make_unique<SilentPort>());
    services.push_back(Telnet("127.0.0.1", ports.back()->Port()));
  }
  Options options = Local(milliseconds(300));
  options.jobs = 2;
  const auto start = Clock::now();
  const std::vector<Outcome> got = CheckServices(services, options);
  const long long ms = MsSince(start);
  EXPECT_GE(ms, 900) << "more than two checks ran at once";
  EXPECT_LT(ms, 900 + kSlack.count()) << "the rounds did not follow each other at once";
  for (const Outcome& o : got) EXPECT_EQ(o.result, Result::kTimedOut);
}

// Descriptors running out part way: the checks go on, fewer at once, and every one ends as it
// would have (none lost, no failure of the whole run).
TEST(VerifyOptionsTest, FewDescriptorsLeftSlowTheChecksDown) {
  constexpr int kPorts = 24;
  std::vector<std::unique_ptr<SilentPort>> ports;
  std::vector<Service> services;
  for (int i = 0; i < kPorts; ++i) {
    ports.push_back(std::make_unique<SilentPort>());
    services.push_back(Telnet("127.0.0.1", ports.back()->Port()));
  }
  // Room for at most four descriptors more: every number below the lowest free one is taken.
  const int lowestFree = dup(0);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit low = before;
  low.rlim_cur = static_cast<rlim_t>(lowestFree + 4);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  Options options = Local(milliseconds(200));
  options.jobs = kPorts;
  std::vector<Outcome> got;
  const auto start = Clock::now();
  try {
    got = CheckServices(services, options);
  } catch (const CommandFailure& f) {
    setrlimit(RLIMIT_NOFILE, &before);
    FAIL() << f.message;
  }
  const long long ms = MsSince(start);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_EQ(got.size(), services.size());
  for (const Outcome& o : got) EXPECT_STREQ(Describe(o.result), "timed out");
  EXPECT_GE(ms, 3 * 200) << "all the checks ran at once with four descriptors";
  // With no connection open to wait for, running out is the run's failure.
  low.rlim_cur = static_cast<rlim_t>(lowestFree);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  bool failed = false;
  try {
    got = CheckServices({services[0]}, options);
  } catch (const CommandFailure&) {
    failed = true;
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  EXPECT_TRUE(failed) << "no descriptor at all, yet no failure";
}

TEST(VerifyOptionsTest, BadOptionsRefused) {
  Options jobs = Local();
  jobs.jobs = 0;
  EXPECT_THROW(CheckServices({Telnet("127.0.0.1", 1)}, jobs), UsageError);
  Options timeout = Local();
  timeout.timeout = milliseconds(0);
  EXPECT_THROW(CheckServices({Telnet("127.0.0.1", 1)}, timeout), UsageError);
  EXPECT_TRUE(CheckServices({}, Local()).empty());
}

}  // namespace
}  // namespace tavrin::sysop::verify

#include "drivers/line_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "drivers/clock.h"
#include "drivers/line_opener.h"
#include "drivers/serial_port.h"
#include "drivers/signals.h"
#include "drivers/tty_line.h"
#include "support/line_reading.h"

namespace tavrin {
namespace {

using Status = LineDevice::Status;
using Clock = std::chrono::steady_clock;

using test::ElapsedMs;
using test::kPatienceMs;
using test::ReadLine;

std::string Pattern(std::size_t count) {
  std::string s;
  for (std::size_t i = 0; i < count; ++i) s.push_back(static_cast<char>(i * 31 % 256));
  return s;
}

// Reads the caller's side until want bytes arrived or the patience ran out.
std::string ReadPeer(int fd, std::size_t want) {
  std::string got;
  const auto start = Clock::now();
  char buffer[4096];
  while (got.size() < want && ElapsedMs(start) < kPatienceMs) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Hands bytes to the line as the serial port does, waiting in poll() while the line is full.
Status WriteAllWithin(LineDevice& line, std::string_view bytes, int patienceMs) {
  const auto start = Clock::now();
  std::size_t done = 0;
  while (done < bytes.size()) {
    std::size_t written = 0;
    if (line.WriteSome(bytes.substr(done), written) == Status::kHangup) return Status::kHangup;
    done += written;
    if (done == bytes.size()) break;
    if (ElapsedMs(start) > patienceMs) return Status::kHangup;
    pollfd p{line.OutputFd(), POLLOUT, 0};
    poll(&p, 1, 20);
  }
  return Status::kOk;
}

bool WritePeer(int fd, const std::string& bytes) {
  return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// A pty whose master plays the caller; the door's side opens the slave by its path.
class PtyLine : public testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    slavePath = name;
    ASSERT_EQ(tcgetattr(slave, &original), 0);
  }
  void TearDown() override {
    if (master >= 0) close(master);
    close(slave);
  }
  void CloseMaster() {
    close(master);
    master = -1;
  }
  std::unique_ptr<TtyLine> OpenSlave() { return TtyLine::Open(slavePath); }

  int master = -1;
  int slave = -1;
  std::string slavePath;
  termios original{};
};

TEST_F(PtyLine, BytesBothWaysInOrder) {
  auto line = OpenSlave();
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->IsTerminal());
  ASSERT_TRUE(line->Configure(38400, 8, false));

  // Every byte value, including the ones a cooked terminal would act on.
  const std::string fromCaller =
      std::string("\x03\x04\x11\x13\x1a\r\n\x7f\xff\0", 10) + Pattern(2000);
  ASSERT_TRUE(WritePeer(master, fromCaller));
  std::string got;
  EXPECT_EQ(ReadLine(*line, got, fromCaller.size()), Status::kOk);
  EXPECT_EQ(got, fromCaller);

  // Far more than the pty holds, so writes are partial and wait for the reader.
  const std::string toCaller = Pattern(300'000);
  std::string received;
  std::thread reader([&] { received = ReadPeer(master, toCaller.size()); });
  EXPECT_EQ(WriteAllWithin(*line, toCaller, kPatienceMs), Status::kOk);
  reader.join();
  EXPECT_EQ(received.size(), toCaller.size());
  EXPECT_TRUE(received == toCaller) << "bytes lost or reordered";
  EXPECT_TRUE(line->Carrier());
}

TEST(LineSettings, RawLineWithSpeedSizeAndParity) {
  struct Case {
    long speed;
    int dataBits;
    bool evenParity;
    speed_t code;
    tcflag_t size;
  };
  const Case cases[] = {
      {300, 8, false, B300, CS8},      {2400, 7, true, B2400, CS7},
      {9600, 8, true, B9600, CS8},     {38400, 8, false, B38400, CS8},
      {19200, 5, false, B19200, CS5},  {4800, 6, true, B4800, CS6},
      {600, 8, false, B600, CS8},      {57600, 8, false, B57600, CS8},
      {115200, 8, true, B115200, CS8}, {460800, 8, false, B460800, CS8},
  };
  // A cooked terminal with the settings a raw line must not keep.
  termios found{};
  found.c_iflag = ICRNL | IXON | ISTRIP | INPCK | BRKINT;
  found.c_oflag = OPOST | ONLCR;
  found.c_cflag = CS7 | PARENB | PARODD | CSTOPB | HUPCL;
  found.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
  found.c_cc[VMIN] = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.speed << " " << c.dataBits << " " << c.evenParity);
    const std::optional<termios> t = LineSettings(found, c.speed, c.dataBits, c.evenParity);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(cfgetospeed(&*t), c.code);
    EXPECT_EQ(cfgetispeed(&*t), c.code);
    EXPECT_EQ(t->c_cflag & CSIZE, c.size);
    EXPECT_EQ((t->c_cflag & PARENB) != 0, c.evenParity);
    EXPECT_EQ(t->c_cflag & (PARODD | CSTOPB | HUPCL), 0u);
    EXPECT_EQ(t->c_cflag & (CLOCAL | CREAD | CRTSCTS), CLOCAL | CREAD | CRTSCTS);
    EXPECT_EQ(t->c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t->c_iflag & (IXON | ICRNL | ISTRIP | INPCK | BRKINT), 0u);
    EXPECT_EQ(t->c_oflag & OPOST, 0u);
    EXPECT_EQ(t->c_cc[VMIN], 0);
    EXPECT_EQ(t->c_cc[VTIME], 0);
  }
  // Speeds termios has no constant for, which a real serial line cannot run at.
  EXPECT_FALSE(LineSettings(found, 14400, 8, false).has_value());
  EXPECT_FALSE(LineSettings(found, 921600, 8, false).has_value());
  EXPECT_FALSE(LineSettings(found, 0, 8, false).has_value());
  EXPECT_FALSE(LineSettings(found, 2400, 9, false).has_value());
  EXPECT_FALSE(LineSettings(found, 2400, 4, false).has_value());
}

// A pty keeps the speed and flags but always reads 8 bits without parity.
TEST_F(PtyLine, ConfigureAppliesTheSettings) {
  struct Case {
    long speed;
    speed_t code;
  };
  const Case cases[] = {
      {300, B300}, {2400, B2400}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
  auto line = OpenSlave();
  ASSERT_NE(line, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.speed);
    ASSERT_TRUE(line->Configure(c.speed, 8, false));
    termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.code);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD | CRTSCTS | HUPCL), CLOCAL | CREAD | CRTSCTS);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
  }
  // A pty has no line speed: one termios has no constant for (a modem's 14400, a local
  // caller's 0) is only shown, and the pty keeps the speed it had.
  for (const long shownOnly : {14400L, 0L}) {
    SCOPED_TRACE(shownOnly);
    ASSERT_TRUE(line->Configure(115200, 8, false));
    ASSERT_TRUE(line->Configure(shownOnly, 8, false));
    termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B115200);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  }
  termios before;
  ASSERT_EQ(tcgetattr(slave, &before), 0);
  EXPECT_FALSE(line->Configure(2400, 9, false));
  termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before)) << "a refused setting changes nothing";
  EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST_F(PtyLine, SettingsFoundAreRestoredOnClose) {
  {
    auto line = OpenSlave();
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(line->Configure(1200, 7, true));
    termios during;
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    ASSERT_NE(during.c_lflag, original.c_lflag);
  }
  termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_iflag, original.c_iflag);
  EXPECT_EQ(after.c_oflag, original.c_oflag);
  EXPECT_EQ(after.c_cflag, original.c_cflag);
  EXPECT_EQ(after.c_lflag, original.c_lflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&original));
  EXPECT_EQ(after.c_cc[VMIN], original.c_cc[VMIN]);
  EXPECT_EQ(after.c_cc[VTIME], original.c_cc[VTIME]);
}

TEST_F(PtyLine, CallerHangingUpIsSeenByEveryOperation) {
  enum class First { kRead, kWrite, kCarrier };
  struct Case {
    const char* name;
    First first;
  };
  const Case cases[] = {
      {"read", First::kRead}, {"write", First::kWrite}, {"carrier", First::kCarrier}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    auto line = OpenSlave();
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(line->Configure(2400, 8, false));
    ASSERT_TRUE(line->Carrier());
    CloseMaster();
    const auto start = Clock::now();
    std::string got;
    switch (c.first) {
      case First::kRead:
        EXPECT_EQ(line->ReadAvailable(got), Status::kHangup);
        break;
      case First::kWrite: {
        std::size_t written = 0;
        EXPECT_EQ(line->WriteSome("x", written), Status::kHangup);
        break;
      }
      case First::kCarrier: {
        // The peer check runs at most every few milliseconds; it must still come promptly.
        bool up = true;
        while (up && ElapsedMs(start) < 1000) up = line->Carrier();
        EXPECT_FALSE(up);
        break;
      }
    }
    EXPECT_LT(ElapsedMs(start), 1000) << "the hang-up must be seen at once";
    EXPECT_FALSE(line->Carrier());
    EXPECT_EQ(line->ReadAvailable(got), Status::kHangup);
    std::size_t written = 0;
    EXPECT_EQ(line->WriteSome("y", written), Status::kHangup);
  }
}

// A line whose reader takes nothing fills up: a write takes what fits and says so, and the
// line is still there. How long to wait for it is the serial port's business.
TEST_F(PtyLine, AFullLineTakesWhatFitsAndIsNoHangup) {
  auto line = OpenSlave();
  ASSERT_NE(line, nullptr);
  ASSERT_TRUE(line->Configure(2400, 8, false));
  const std::string bytes = Pattern(1 << 20);
  std::size_t written = 0;
  const auto start = Clock::now();
  // The pty moves bytes on to its reader's side on its own, so it may take a little more
  // after the first write; it fills up all the same.
  for (int i = 0; i < 50; ++i) {
    const std::size_t before = written;
    EXPECT_EQ(line->WriteSome(std::string_view(bytes).substr(written), written), Status::kOk);
    if (written == before) break;
    poll(nullptr, 0, 5);
  }
  EXPECT_LT(ElapsedMs(start), 1000) << "a write never waits";
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, bytes.size());
  EXPECT_TRUE(line->Carrier());
  EXPECT_EQ(line->OutputFd(), line->InputFd()) << "one tty descriptor both ways";
  line->DiscardOutput();
  // What the reader's side holds already stays; what the line still queued is gone.
  const std::string got = ReadPeer(master, written);
  EXPECT_LT(got.size(), written);
  EXPECT_EQ(got, bytes.substr(0, got.size()));
}

// Hands one line device to the serial port.
class OneLineOpener final : public LineOpener {
 public:
  explicit OneLineOpener(std::unique_ptr<LineDevice> line) : line_(std::move(line)) {}
  std::unique_ptr<LineDevice> Open(int) override { return std::move(line_); }

 private:
  std::unique_ptr<LineDevice> line_;
};

// The serial port's wait for a full pty gives up at once when SIGHUP (the line is gone) or
// SIGTERM (the host ends the door) is recorded, before it began to wait or while it waits; the
// stall bound is not sat out.
TEST(StalledLine, FlushEndsOnHangupAndTerminationSignals) {
  struct Row {
    const char* name;
    int signal;
    bool whileWaiting;  // raised from another thread once the write has filled the line
  };
  const Row kRows[] = {
      {"SIGHUP before", SIGHUP, false},
      {"SIGTERM before", SIGTERM, false},
      {"SIGHUP while waiting", SIGHUP, true},
      {"SIGTERM while waiting", SIGTERM, true},
  };
  InstallSignalHandlers();
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    ClearSignalsForTest();
    int master = -1;
    int slave = -1;
    char name[256];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    auto line = TtyLine::Open(name);
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(line->Configure(2400, 8, false));
    OneLineOpener opener(std::move(line));
    SystemClock clock;
    SerialPort serial(opener, clock);
    ASSERT_EQ(serial.ComInstall(0, 2400, 0, 0), 0);
    if (!row.whileWaiting) std::raise(row.signal);
    std::thread raiser;
    if (row.whileWaiting) {
      raiser = std::thread([&] {
        int queued = 0;
        const auto start = Clock::now();
        while ((ioctl(master, FIONREAD, &queued) != 0 || queued == 0) &&
               ElapsedMs(start) < kPatienceMs) {
          poll(nullptr, 0, 5);
        }
        std::raise(row.signal);
      });
    }
    const auto start = Clock::now();
    serial.ComSendText(Pattern(1 << 20));
    serial.Flush(clock.MonotonicMs() + 60'000);
    EXPECT_LT(ElapsedMs(start), 1000 + (row.whileWaiting ? kPatienceMs : 0));
    if (raiser.joinable()) raiser.join();
    // A lost line takes nothing; a line the host ends keeps what it did not take.
    EXPECT_EQ(serial.Lost(), row.signal == SIGHUP);
    if (row.signal == SIGTERM) {
      EXPECT_GT(serial.Queued(), 0u);
    }
    serial.DiscardOutput();
    serial.ComRemove();
    close(master);
    close(slave);
  }
  ClearSignalsForTest();
}

TEST_F(PtyLine, OpenerFollowsTheComSetting) {
  char fileTemplate[] = "/tmp/tavrin_line_XXXXXX";
  const int file = mkstemp(fileTemplate);
  ASSERT_GE(file, 0);
  close(file);
  struct Case {
    int portIndex;
    const char* value;  // TAVRIN_COM<portIndex + 1>
    bool opens;
  };
  const Case cases[] = {
      {0, slavePath.c_str(), true},
      {3, slavePath.c_str(), true},
      {1, fileTemplate, false},
      {2, "/nonexistent/tavrin/ttyS9", false},
  };
  DeviceLineOpener opener;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.portIndex << " = " << c.value);
    const std::string name = "TAVRIN_COM" + std::to_string(c.portIndex + 1);
    ASSERT_EQ(setenv(name.c_str(), c.value, 1), 0);
    auto line = opener.Open(c.portIndex);
    unsetenv(name.c_str());
    ASSERT_EQ(line != nullptr, c.opens);
    if (!line) continue;
    EXPECT_TRUE(line->IsTerminal());
    ASSERT_TRUE(line->Configure(2400, 8, false));
    ASSERT_TRUE(WritePeer(master, "ping"));
    std::string got;
    EXPECT_EQ(ReadLine(*line, got, 4), Status::kOk);
    EXPECT_EQ(got, "ping") << "the line is the pty that was named";
  }
  unlink(fileTemplate);
  EXPECT_EQ(opener.Open(-1), nullptr);
}

// The door's standard streams on a socket or pipes, as a Linux BBS host runs a native door.
class StdioStreams : public testing::Test {
 protected:
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
  void TearDown() override {
    for (int fd : {in, out, peerIn, peerOut})
      if (fd >= 0) close(fd);
  }
  // in/out are the door's descriptors; peerOut feeds in, peerIn reads out.
  void MakeSocket() {
    int s[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, s), 0);
    in = s[0];
    out = dup(s[0]);
    peerOut = s[1];
    peerIn = dup(s[1]);
  }
  void MakePipes() {
    int toDoor[2];
    int fromDoor[2];
    ASSERT_EQ(pipe(toDoor), 0);
    ASSERT_EQ(pipe(fromDoor), 0);
    in = toDoor[0];
    peerOut = toDoor[1];
    peerIn = fromDoor[0];
    out = fromDoor[1];
  }
  static void Close(int& fd) {
    close(fd);
    fd = -1;
  }

  int in = -1;
  int out = -1;
  int peerIn = -1;
  int peerOut = -1;
};

TEST_F(StdioStreams, UsedAsTheyAreAndPutBack) {
  for (bool socket : {true, false}) {
    SCOPED_TRACE(socket ? "socket" : "pipes");
    TearDown();
    in = out = peerIn = peerOut = -1;
    if (socket)
      MakeSocket();
    else
      MakePipes();
    const int inFlags = fcntl(in, F_GETFL);
    const int outFlags = fcntl(out, F_GETFL);
    {
      StdioLine line(in, out);
      EXPECT_FALSE(line.IsTerminal());
      EXPECT_TRUE(line.Configure(2400, 8, false));
      EXPECT_EQ(line.InputFd(), in);
      std::string got;
      EXPECT_EQ(line.ReadAvailable(got), Status::kOk) << "a quiet line is not a hang-up";
      EXPECT_EQ(got, "");
      ASSERT_TRUE(WritePeer(peerOut, "hello"));
      EXPECT_EQ(ReadLine(line, got, 5), Status::kOk);
      EXPECT_EQ(got, "hello");
      const std::string reply = Pattern(200'000);
      std::string received;
      std::thread reader([&] { received = ReadPeer(peerIn, reply.size()); });
      EXPECT_EQ(WriteAllWithin(line, reply, kPatienceMs), Status::kOk);
      reader.join();
      EXPECT_TRUE(received == reply) << "bytes lost or reordered";
      EXPECT_TRUE(line.Carrier());
    }
    EXPECT_EQ(fcntl(in, F_GETFL), inFlags);
    EXPECT_EQ(fcntl(out, F_GETFL), outFlags);
  }
}

TEST_F(StdioStreams, EndOfInputAndDeadReaderAreHangups) {
  enum class End { kPeerCloses, kPeerShutsWriting, kReaderCloses };
  enum class First { kRead, kWrite, kCarrier };
  struct Case {
    const char* name;
    bool socket;
    End end;
    First first;
  };
  const Case cases[] = {
      {"socket closed, read", true, End::kPeerCloses, First::kRead},
      {"socket closed, write (EPIPE)", true, End::kPeerCloses, First::kWrite},
      {"socket closed, carrier", true, End::kPeerCloses, First::kCarrier},
      {"socket shut for writing, read", true, End::kPeerShutsWriting, First::kRead},
      {"socket shut for writing, carrier", true, End::kPeerShutsWriting, First::kCarrier},
      {"input pipe closed, read", false, End::kPeerCloses, First::kRead},
      {"input pipe closed, carrier", false, End::kPeerCloses, First::kCarrier},
      {"output pipe reader gone, write (EPIPE)", false, End::kReaderCloses, First::kWrite},
      {"output pipe reader gone, carrier", false, End::kReaderCloses, First::kCarrier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    in = out = peerIn = peerOut = -1;
    if (c.socket)
      MakeSocket();
    else
      MakePipes();
    StdioLine line(in, out);
    ASSERT_TRUE(WritePeer(peerOut, "last"));
    switch (c.end) {
      case End::kPeerCloses:
        Close(peerOut);
        if (c.socket) Close(peerIn);
        break;
      case End::kPeerShutsWriting:
        ASSERT_EQ(shutdown(peerOut, SHUT_WR), 0);
        break;
      case End::kReaderCloses:
        Close(peerIn);
        break;
    }
    std::string got;
    switch (c.first) {
      case First::kRead:
        EXPECT_EQ(line.ReadAvailable(got), Status::kHangup);
        EXPECT_EQ(got, "last") << "bytes sent before the hang-up still arrive";
        break;
      case First::kWrite: {
        std::size_t written = 0;
        EXPECT_EQ(line.WriteSome("bye", written), Status::kHangup);
        break;
      }
      case First::kCarrier:
        EXPECT_FALSE(line.Carrier());
        break;
    }
    EXPECT_FALSE(line.Carrier());
    std::size_t written = 0;
    EXPECT_EQ(line.WriteSome("bye", written), Status::kHangup);
  }
}

TEST_F(PtyLine, StdioTerminalIsRawWhileInUse) {
  const int out = dup(slave);
  ASSERT_GE(out, 0);
  {
    StdioLine line(slave, out);
    EXPECT_TRUE(line.IsTerminal());
    termios during;
    ASSERT_EQ(tcgetattr(slave, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    ASSERT_TRUE(WritePeer(master, "k"));
    std::string got;
    EXPECT_EQ(ReadLine(line, got, 1), Status::kOk);
    EXPECT_EQ(got, "k") << "a single key arrives without a line end";
    EXPECT_TRUE(line.Carrier());
  }
  termios after;
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, original.c_lflag);
  EXPECT_EQ(after.c_iflag, original.c_iflag);
  EXPECT_EQ(fcntl(slave, F_GETFL) & O_NONBLOCK, 0);
  close(out);
}

// "stdio" hands the door's own descriptors 0 and 1 to the line; they are swapped for a socket
// for the length of the test, so nothing is checked until they are back.
TEST_F(StdioStreams, StdioSettingUsesDescriptorsZeroAndOne) {
  MakeSocket();
  const int savedIn = dup(STDIN_FILENO);
  const int savedOut = dup(STDOUT_FILENO);
  ASSERT_GE(savedIn, 0);
  ASSERT_GE(savedOut, 0);
  fflush(stdout);
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  setenv("TAVRIN_COM1", "stdio", 1);
  bool opened = false;
  bool terminal = true;
  std::string got;
  Status readStatus = Status::kHangup;
  Status writeStatus = Status::kHangup;
  {
    auto line = DeviceLineOpener().Open(0);
    opened = line != nullptr;
    if (line) {
      terminal = line->IsTerminal();
      WritePeer(peerOut, "in");
      readStatus = ReadLine(*line, got, 2);
      writeStatus = WriteAllWithin(*line, "out", 1000);
    }
  }
  unsetenv("TAVRIN_COM1");
  dup2(savedIn, STDIN_FILENO);
  dup2(savedOut, STDOUT_FILENO);
  close(savedIn);
  close(savedOut);
  ASSERT_TRUE(opened);
  EXPECT_FALSE(terminal);
  EXPECT_EQ(readStatus, Status::kOk);
  EXPECT_EQ(got, "in");
  EXPECT_EQ(writeStatus, Status::kOk);
  EXPECT_EQ(ReadPeer(peerIn, 3), "out");
}

// Standard streams that cannot carry a caller: closed, or open the wrong way. A host that runs
// the door so must get the port failure at once, and the door's own descriptors (opened after
// the standard streams are looked at) must never stand in for them. Run in a child process,
// whose standard streams the test may spoil; its exit code is the number of the failed check.
TEST(StandardStreamsTest, ClosedOrWrongWayStreamsAreRefusedAndNeverReused) {
  struct Row {
    const char* name;
    bool closeInput;
    bool closeOutput;
    bool readOnlyOutput;
  };
  const Row rows[] = {
      {"both closed", true, true, false},
      {"input closed", true, false, false},
      {"output closed", false, true, false},
      {"output open for reading only", false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fflush(nullptr);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int pipeIn[2];
      if (pipe(pipeIn) != 0) _exit(90);
      dup2(pipeIn[0], STDIN_FILENO);
      dup2(pipeIn[1], STDOUT_FILENO);
      if (row.closeInput) close(STDIN_FILENO);
      if (row.closeOutput) close(STDOUT_FILENO);
      if (row.readOnlyOutput) {
        const int readOnly = open("/dev/null", O_RDONLY);
        dup2(readOnly, STDOUT_FILENO);
      }
      const StandardStreams streams = HoldStandardStreams();
      if (streams.input == row.closeInput) _exit(1);
      if (streams.output == (row.closeOutput || row.readOnlyOutput)) _exit(2);
      if (fcntl(STDIN_FILENO, F_GETFD) < 0 || fcntl(STDOUT_FILENO, F_GETFD) < 0) _exit(3);
      int later[2];
      if (pipe(later) != 0 || later[0] <= STDERR_FILENO || later[1] <= STDERR_FILENO) _exit(4);
      setenv("TAVRIN_COM1", "stdio", 1);
      if (DeviceLineOpener(streams).Open(0) != nullptr) _exit(5);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "check " << WEXITSTATUS(status) << " failed";
  }
}

}  // namespace
}  // namespace tavrin

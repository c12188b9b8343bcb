/*
 * Drives a SerialPort over fake lines and a fake clock, so that deadlines and stalls are measured
 * in the clock's time. Bytes to send wait in the port's queue and reach the line at a Flush or, as
 * far as they fit, at removal. Received bytes go from the line into a ring when a look at the line
 * is due, and from there to the receive calls. A look normally falls due after some milliseconds
 * or after LookAgain, so a test does one of the two before it expects new input. A lost line stays
 * lost until the next install. Signal records belong to the whole process, so the fixtures whose
 * tests raise signals clear them before and after each test.
 */
#include "drivers/serial_port.h"

#include <gtest/gtest.h>

#include <csignal>
#include <limits>
#include <string>

#include "drivers/signals.h"
#include "support/fakes.h"

namespace tavrin {
namespace {

using test::FakeClock;
using test::FakeLine;
using test::FakeLineOpener;

// A line whose read and write results are set apart from its carrier, which counts how often
// it is looked at, and which reports when it is closed.
class ScriptedLine final : public LineDevice {
 public:
  // The count lives outside the line, because the line is gone by the time a test reads it.
  explicit ScriptedLine(int* closed) : closed_(closed) {}
  ~ScriptedLine() override { ++*closed_; }
  bool IsTerminal() const override { return true; }
  bool Configure(long, int, bool) override { return true; }
  // The waiting bytes are handed over whatever the status is, so one read can bring both data and
  // a hang-up.
  Status ReadAvailable(std::string& out) override {
    ++reads;
    out += incoming;
    incoming.clear();
    return readStatus;
  }
  // Takes everything or nothing: with any status but kOk, neither sent nor written changes. The
  // size is added to written, not stored over it.
  Status WriteSome(std::string_view bytes, std::size_t& written) override {
    if (writeStatus == Status::kOk) {
      sent.append(bytes);
      written += bytes.size();
    }
    return writeStatus;
  }
  bool Carrier() override {
    ++carrierLooks;
    return carrier;
  }
  int InputFd() const override { return 42; }
  int OutputFd() const override { return 43; }
  void DiscardOutput() override { ++discards; }

  std::string incoming;
  std::string sent;
  Status readStatus = Status::kOk;
  Status writeStatus = Status::kOk;
  bool carrier = true;
  int reads = 0;
  int carrierLooks = 0;
  int discards = 0;

 private:
  int* closed_;
};

class ScriptedOpener final : public LineOpener {
 public:
  // The port owns the line; the opener keeps only a plain pointer to the newest one. That pointer
  // dangles once the port is removed or installed again, so tests fetch it anew. The opener must
  // outlive the port, since the line's destructor still writes to closed; declaring the opener
  // before the port gives that order.
  std::unique_ptr<LineDevice> Open(int) override {
    auto l = std::make_unique<ScriptedLine>(&closed);
    line = l.get();
    return l;
  }
  ScriptedLine* line = nullptr;
  int closed = 0;
};

TEST(SerialPortInstall, PortAndIrqRules) {
  struct Case {
    std::int16_t port;
    std::int16_t irq;
    bool deviceAnswers;
    std::int16_t expected;
  };
  // Ports 0 and 1 take any IRQ given here, even 0, but ports 2 and 3 need one from 2 to 7. The
  // last two rows have good arguments and fail only because no device answers.
  const Case cases[] = {
      {0, 0, true, 0},  {1, 0, true, 0},  {2, 0, true, 1},  {2, 1, true, 1},
      {2, 2, true, 0},  {3, 7, true, 0},  {3, 8, true, 1},  {4, 4, true, 1},
      {-1, 4, true, 1}, {0, 0, false, 1}, {3, 5, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "port " << c.port << " irq " << c.irq << " device " << c.deviceAnswers);
    FakeLineOpener opener;
    opener.available = c.deviceAnswers;
    FakeClock clock;
    SerialPort serial(opener, clock);
    EXPECT_EQ(serial.ComInstall(c.port, 2400, c.irq, 0), c.expected);
    EXPECT_EQ(serial.Installed(), c.expected == 0);
    // A refused argument and a silent device both give 1, so the result cannot tell them apart.
    // The list of opened ports can: it stays empty for bad arguments and has one entry when the
    // device was tried.
    const bool argumentsValid =
        c.port >= 0 && c.port <= 3 && (c.port < 2 || (c.irq >= 2 && c.irq <= 7));
    if (argumentsValid) {
      ASSERT_EQ(opener.opened.size(), 1u);
      EXPECT_EQ(opener.opened[0], c.port);
    } else {
      EXPECT_TRUE(opener.opened.empty()) << "a bad port or IRQ must not open a device";
    }
  }
}

TEST(SerialPortInstall, ReinstallClosesThePreviousLine) {
  ScriptedOpener opener;
  FakeClock clock;
  SerialPort serial(opener, clock);
  ASSERT_EQ(serial.ComInstall(0, 2400, 0, 0), 0);
  ASSERT_EQ(serial.ComInstall(1, 2400, 0, 0), 0);
  // The second install has destroyed the first line, and only that one; the removal below then
  // accounts for the other.
  EXPECT_EQ(opener.closed, 1);
  serial.ComRemove();
  EXPECT_EQ(opener.closed, 2);
  EXPECT_FALSE(serial.Installed());
}

TEST(SerialPortSetLine, DivisorLineControlAndArguments) {
  struct Case {
    std::int32_t speed;
    std::int16_t parity;
    std::int16_t dataBits;
    std::int16_t expected;
    std::uint16_t divisor;     // for a result of 0
    std::uint8_t lineControl;  // for a result of 0
  };
  // The divisor is 115200 / speed in whole numbers: 2400 gives 48, and 230400 gives 0. The line
  // control byte is the data bits less 5, plus 0x18 for even parity: 7 bits with even parity give
  // 2 + 0x18 = 0x1A. Parity 2 is refused, while -1 passes as no parity. A negative speed is
  // accepted by ComInstall and refused only by ComSetLine.
  const Case cases[] = {
      {38400, 0, 8, 0, 3, 0x03},
      {2400, 1, 7, 0, 48, 0x1A},
      {300, 0, 8, 0, 384, 0x03},
      {1200, 0, 5, 0, 96, 0x00},
      {19200, 1, 8, 0, 6, 0x1B},
      {4800, 0, 7, 0, 24, 0x02},
      {9600, 0, 6, 0, 12, 0x01},
      {2400, 2, 8, 2, 0, 0},
      {2400, 0, 9, 2, 0, 0},
      {2400, 0, 4, 2, 0, 0},
      {2400, -1, 8, 0, 48, 0x03},
      {-2400, 0, 8, 2, 0, 0},
      // Any other speed a drop file gives is the device's to take or refuse; the divisor is
      // the UART clock's where it divides down that far, 0 above it.
      {14400, 0, 8, 0, 8, 0x03},
      {600, 0, 8, 0, 192, 0x03},
      {57600, 0, 8, 0, 2, 0x03},
      {115200, 1, 8, 0, 1, 0x1B},
      {230400, 0, 8, 0, 0, 0x03},
      {460800, 0, 7, 0, 0, 0x02},
      {0, 0, 8, 0, 0, 0x03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "speed " << c.speed << " parity " << c.parity << " bits " << c.dataBits);
    FakeLineOpener opener;
    FakeClock clock;
    SerialPort serial(opener, clock);
    // A known setting comes first, 9600 with even parity and 8 bits, so that a refused one can be
    // seen to leave 12 and 0x1B in place. Both values survive the second install below.
    ASSERT_EQ(serial.ComInstall(0, 9600, 0, 0), 0);
    ASSERT_EQ(serial.ComSetLine(1, 8), 0);
    ASSERT_EQ(serial.Divisor(), 12);
    ASSERT_EQ(serial.LineControl(), 0x1B);

    ASSERT_EQ(serial.ComInstall(0, c.speed, 0, 0), 0);
    EXPECT_EQ(serial.ComSetLine(c.parity, c.dataBits), c.expected);
    // Taken after the second install, so its list of settings holds only what this case configured
    // and not the 9600 from before.
    FakeLine& line = *opener.line;
    if (c.expected == 0) {
      EXPECT_EQ(serial.Divisor(), c.divisor);
      EXPECT_EQ(serial.LineControl(), c.lineControl);
      ASSERT_EQ(line.configured.size(), 1u);
      EXPECT_EQ(line.configured[0].speed, c.speed);
      EXPECT_EQ(line.configured[0].dataBits, c.dataBits);
      EXPECT_EQ(line.configured[0].evenParity, c.parity == 1);
    } else {
      EXPECT_EQ(serial.Divisor(), 12) << "a refused setting must change nothing";
      EXPECT_EQ(serial.LineControl(), 0x1B);
      EXPECT_TRUE(line.configured.empty());
    }
  }
}

TEST(SerialPortSetLine, NoDeviceGivesOne) {
  FakeLineOpener opener;
  FakeClock clock;
  SerialPort serial(opener, clock);
  EXPECT_EQ(serial.ComSetLine(0, 8), 1) << "never installed";

  // A failed install leaves the port without a device, so valid settings give 1 here just as they
  // do before the first install.
  opener.available = false;
  ASSERT_EQ(serial.ComInstall(0, 2400, 0, 0), 1);
  EXPECT_EQ(serial.ComSetLine(0, 8), 1);
  EXPECT_EQ(serial.ComSetLine(0, 9), 2) << "argument checks come before the device test";

  opener.available = true;
  ASSERT_EQ(serial.ComInstall(0, 2400, 0, 0), 0);
  opener.line->acceptConfigure = false;
  EXPECT_EQ(serial.ComSetLine(0, 8), 1) << "a device that refuses the settings";
}

class SerialPortRing : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(serial.ComInstall(0, 2400, 0, 0), 0); }
  // Bytes that have arrived since the door last slept.
  void Deliver(const std::string& bytes) {
    opener.line->incoming += bytes;
    // The clock does not move in these tests, so without this call the port would go by its last
    // look and miss the new bytes.
    serial.LookAgain();
  }
  std::string TakeAll() {
    std::string got;
    // Bytes come back as 0 to 255, so -1 can only mean that nothing is left.
    for (std::int16_t b = serial.ComReceive(); b != -1; b = serial.ComReceive())
      got.push_back(static_cast<char>(b));
    return got;
  }
  static std::string Pattern(int count, int start = 0) {
    std::string s;
    // As 251 is prime, the values repeat only after 251 bytes, and a lost or doubled byte shifts
    // everything behind it. With start set to the count already sent, separate pieces join into
    // one unbroken sequence.
    for (int i = 0; i < count; ++i) s.push_back(static_cast<char>((start + i) * 7 % 251));
    return s;
  }

  FakeLineOpener opener;
  FakeClock clock;
  SerialPort serial{opener, clock};
};

TEST_F(SerialPortRing, EmptyRing) {
  EXPECT_EQ(serial.ComRxEmpty(), 1);
  EXPECT_EQ(serial.PeekRing(), -1);
  EXPECT_EQ(serial.ComReceive(), -1);
}

TEST_F(SerialPortRing, PeekDoesNotTakeAndHighBytesStayPositive) {
  Deliver("\xff\x80");
  EXPECT_EQ(serial.ComRxEmpty(), 0);
  // Read as a signed char, 0xFF would be -1 and look the same as an empty ring.
  EXPECT_EQ(serial.PeekRing(), 0xFF);
  EXPECT_EQ(serial.PeekRing(), 0xFF);
  EXPECT_EQ(serial.ComReceive(), 0xFF);
  EXPECT_EQ(serial.PeekRing(), 0x80);
  EXPECT_EQ(serial.ComReceive(), 0x80);
  EXPECT_EQ(serial.ComRxEmpty(), 1);
}

TEST_F(SerialPortRing, OverflowKeepsTheNewestRingLessOne) {
  const std::string all = Pattern(SerialPort::kRingSize);
  Deliver(all);
  EXPECT_EQ(serial.ComRxEmpty(), 0);
  // A full ring holds kRingSize - 1 bytes, so one byte too many pushes out the oldest, the first
  // of the text.
  EXPECT_EQ(TakeAll(), all.substr(1));
}

TEST_F(SerialPortRing, SplitDeliveriesAcrossTheWrapKeepOrder) {
  struct Step {
    int deliver;
    int take;
  };
  // Deliveries and takes that walk head and tail around the ring's end several times,
  // ending with an overflow that starts past the wrap; then a front of taken bytes a ring long
  // with unread ones behind it, which must move to the front unchanged.
  constexpr int kRing = SerialPort::kRingSize;
  // The takes must never ask for more than is there. The fourth to sixth steps deliver 1000 + 599
  // + 3 = 1602 bytes and take none, so the next take of kRing - 1 works only while kRing is at
  // most 1603. After {10, 13} the ring is empty again, and the last step overfills it by one.
  const Step steps[] = {{700, 700}, {700, 300}, {100, 500},     {1000, 0},
                        {599, 0},   {3, 0},     {0, kRing - 1}, {kRing - 1, kRing - 2},
                        {5, 3},     {10, 13},   {kRing, 0}};
  std::string expected;
  std::string got;
  int sent = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "deliver " << s.deliver << " take " << s.take);
    const std::string bytes = Pattern(s.deliver, sent);
    sent += s.deliver;
    Deliver(bytes);
    expected += bytes;
    // This call also makes the port read the line, which matters in the steps that take nothing.
    // The model is trimmed only afterwards, but trimming never empties it, so the answer is the
    // same.
    EXPECT_EQ(serial.ComRxEmpty(), expected.empty() ? 1 : 0);
    // The model loses its oldest bytes, as the ring does on overflow.
    if (expected.size() > SerialPort::kRingSize - 1)
      expected.erase(0, expected.size() - (SerialPort::kRingSize - 1));
    for (int i = 0; i < s.take; ++i) {
      const std::int16_t b = serial.ComReceive();
      ASSERT_NE(b, -1);
      ASSERT_EQ(static_cast<char>(b), expected.front()) << "byte " << i;
      expected.erase(0, 1);
    }
  }
  got = TakeAll();
  EXPECT_EQ(got.size(), SerialPort::kRingSize - 1u);
  EXPECT_EQ(got, expected);
}

// A line that takes part of what waits each time, over several send buffers' worth: what it
// gets is what was sent, in order, and the port counts exactly what it still holds.
TEST_F(SerialPortRing, PartWritesSendEveryByteInOrder) {
  FakeLine& line = *opener.line;
  std::string all;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round);
    const std::string piece = Pattern(1500 + round * 37, static_cast<int>(all.size()));
    serial.ComSendText(piece);
    all += piece;
    // Room is set, not added to, so each round takes less than it sends: the first sends 1500 and
    // takes 1000. Over 40 rounds 88860 bytes are sent and 48580 taken, which leaves 40280 queued
    // before the final flush.
    line.room = 1000 + static_cast<std::size_t>(round) * 11;
    // A deadline of now writes what fits and returns, so the backlog can build up from round to
    // round.
    serial.Flush(clock.MonotonicMs());
    ASSERT_EQ(serial.Queued(), all.size() - line.sent.size());
    ASSERT_EQ(line.sent, all.substr(0, line.sent.size()));
  }
  EXPECT_GT(serial.Queued(), SerialPort::kSendBufferBytes) << "the line fell behind";
  line.room = FakeLine::kUnlimited;
  serial.Flush(clock.MonotonicMs());
  EXPECT_EQ(serial.Queued(), 0u);
  EXPECT_TRUE(line.sent == all) << "bytes lost or reordered";
}

TEST_F(SerialPortRing, SendsTheTextAndEachByte) {
  serial.ComSendText("Hello");
  serial.ComSendChar('\r');
  serial.ComSendChar(0xB3);
  EXPECT_EQ(opener.line->sent, "") << "texts wait in the buffer until a flush";
  EXPECT_EQ(serial.Queued(), 7u);
  EXPECT_FALSE(serial.BufferFull());
  serial.Flush(clock.ms);
  EXPECT_EQ(opener.line->sent, "Hello\r\xb3");
  EXPECT_EQ(serial.Queued(), 0u);
  // Exactly the buffer's size already counts as full; no extra byte is needed.
  serial.ComSendText(std::string(SerialPort::kSendBufferBytes, 'x'));
  EXPECT_TRUE(serial.BufferFull()) << "the door flushes a full buffer";
}

// A line whose reader takes a little at a time (room is refilled as the fake clock moves).
class SerialPortSlowLine : public testing::Test {
 protected:
  void SetUp() override {
    ClearSignalsForTest();
    ASSERT_EQ(serial.ComInstall(0, 2400, 0, 0), 0);
    line = opener.line;
    // Nothing can be written until a test grants room, either directly or through the clock's
    // onWait.
    line->room = 0;
  }
  void TearDown() override { ClearSignalsForTest(); }
  // The reader takes bytesPerSecond as time passes.
  void ReadsAt(std::size_t bytesPerSecond) {
    clock.onWait = [this, bytesPerSecond, last = clock.ms]() mutable {
      // Room grows by the time since the last wait, in whole bytes: at 100 bytes a second, 10 ms
      // give one byte and 9 ms give none. The fraction is not carried over, because last moves on
      // either way.
      line->room += static_cast<std::size_t>((clock.ms - last) * bytesPerSecond / 1000);
      last = clock.ms;
    };
  }
  static std::string Pattern(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>('a' + i % 26));
    return s;
  }

  FakeLineOpener opener;
  FakeClock clock;
  SerialPort serial{opener, clock};
  FakeLine* line = nullptr;
};

TEST_F(SerialPortSlowLine, FlushWaitsOnTheClockUntilTheReaderHasTakenEverything) {
  ReadsAt(100);
  const std::string text = Pattern(1000);
  serial.ComSendText(text);
  serial.Flush(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(line->sent, text);
  EXPECT_FALSE(serial.Lost());
  EXPECT_GE(clock.ms, 10'000);
  EXPECT_LT(clock.ms, 10'100) << "100 bytes a second, each taken as soon as there is room";
  EXPECT_EQ(clock.outputWaits, clock.waits) << "every wait was for room to write";
}

TEST_F(SerialPortSlowLine, FlushStopsAtItsDeadlineAndKeepsTheRest) {
  ReadsAt(100);
  serial.ComSendText(Pattern(1000));
  serial.Flush(2'500);
  // The clock starts at 0, so 2500 ms at 100 bytes a second make 250 bytes written and 750 left.
  EXPECT_EQ(clock.ms, 2'500);
  EXPECT_EQ(line->sent.size(), 250u);
  EXPECT_EQ(serial.Queued(), 750u);
  EXPECT_TRUE(serial.Backlogged());
  EXPECT_FALSE(serial.Lost()) << "a slow line is no lost line";
  serial.Flush(clock.ms);
  EXPECT_EQ(clock.ms, 2'500) << "a deadline of now writes what fits without waiting";
  serial.Flush(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(line->sent, Pattern(1000));
  EXPECT_FALSE(serial.Backlogged());
}

TEST_F(SerialPortSlowLine, FlushWithKeepWaitsOnlyUntilThatMuchIsLeft) {
  ReadsAt(100);
  serial.ComSendText(Pattern(1000));
  // With 400 bytes allowed to stay, only 600 must go out, which takes about 6 seconds of the clock
  // instead of 10.
  serial.Flush(std::numeric_limits<std::int64_t>::max(), 400);
  EXPECT_EQ(serial.Queued(), 400u) << "the wait ends once no more than keep bytes wait";
  EXPECT_EQ(line->sent, Pattern(1000).substr(0, 600));
  EXPECT_LT(clock.ms, 6'100);
  const std::int64_t at = clock.ms;
  serial.Flush(std::numeric_limits<std::int64_t>::max(), 400);
  EXPECT_EQ(clock.ms, at) << "no wait with keep bytes or fewer queued";
  serial.Flush(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(line->sent, Pattern(1000)) << "what was kept goes out after, in order";
}

TEST_F(SerialPortSlowLine, ALineThatTakesNothingForTheStallBoundIsLost) {
  serial.ComSendText("stuck");
  serial.Flush(std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(serial.Lost());
  EXPECT_EQ(clock.ms, SerialPort::kStallMs);
  EXPECT_EQ(line->sent, "");
}

TEST_F(SerialPortSlowLine, TheStallBoundCountsFromTheLastByteTaken) {
  // A trickle of one byte every 50 seconds is slow but alive.
  clock.onWait = [this, last = std::int64_t{0}]() mutable {
    // Three bytes need at least 150 seconds in all. The test holds only if the bound is longer
    // than one gap of 50 seconds and starts afresh with each byte taken.
    if (clock.ms - last >= 50'000) {
      line->room += 1;
      last = clock.ms;
    }
  };
  serial.ComSendText("abc");
  serial.Flush(std::numeric_limits<std::int64_t>::max());
  EXPECT_FALSE(serial.Lost());
  EXPECT_EQ(line->sent, "abc");
}

// A full line is not waited on once SIGHUP (the line is gone) or SIGTERM (the host ends the
// door) is recorded.
TEST_F(SerialPortSlowLine, SignalsEndTheWait) {
  // Needed before the raise below: by default either signal would end the test process.
  InstallSignalHandlers();
  struct Row {
    const char* name;
    int signal;
    bool lost;
  };
  const Row rows[] = {{"SIGHUP", SIGHUP, true}, {"SIGTERM", SIGTERM, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ClearSignalsForTest();
    // The SIGHUP row leaves its port lost with five bytes queued. A new install clears both, so
    // the SIGTERM row starts clean and its count of 5 is its own.
    ASSERT_EQ(serial.ComInstall(0, 2400, 0, 0), 0);
    line = opener.line;
    line->room = 0;
    const std::int64_t start = clock.ms;
    serial.ComSendText("bytes");
    std::raise(row.signal);
    serial.Flush(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(clock.ms, start) << "no wait";
    EXPECT_EQ(serial.Lost(), row.lost);
    EXPECT_EQ(serial.Queued(), 5u) << "what was not written stays";
  }
}

TEST_F(SerialPortSlowLine, RemoveHandsOverWhatFitsAndDiscardEmptiesTheDevice) {
  line->room = 3;
  serial.ComSendText("abcdef");
  serial.ComRemove();
  EXPECT_EQ(line->sent, "abc") << "no waiting on the way out";
  EXPECT_TRUE(line->closed);

  ASSERT_EQ(serial.ComInstall(0, 2400, 0, 0), 0);
  line = opener.line;
  line->room = 0;
  serial.ComSendText("queued");
  // With no room this writes nothing, but it leaves the port marked as backlogged, which the
  // discard must undo along with the queue.
  serial.Flush(clock.ms);
  ASSERT_TRUE(serial.Backlogged());
  serial.DiscardOutput();
  EXPECT_EQ(serial.Queued(), 0u);
  EXPECT_FALSE(serial.Backlogged());
  EXPECT_EQ(line->discards, 1) << "what the device holds goes too";
}

// Uses the scripted line, so that a test can drop the carrier, fail a read or fail a write, each
// without the others.
class SerialPortCarrier : public testing::Test {
 protected:
  void SetUp() override {
    ClearSignalsForTest();
    ASSERT_EQ(serial.ComInstall(0, 2400, 0, 0), 0);
    line = opener.line;
  }
  void TearDown() override { ClearSignalsForTest(); }

  ScriptedOpener opener;
  FakeClock clock;
  SerialPort serial{opener, clock};
  ScriptedLine* line = nullptr;
};

TEST_F(SerialPortCarrier, CheckedBeforeEverySendAndReceiveAndRecorded) {
  struct Case {
    const char* name;
    void (*operation)(SerialPort&);
  };
  const Case cases[] = {
      {"send char", [](SerialPort& s) { s.ComSendChar('x'); }},
      {"send text", [](SerialPort& s) { s.ComSendText("abc"); }},
      {"send empty text", [](SerialPort& s) { s.ComSendText(""); }},
      {"receive", [](SerialPort& s) { (void)s.ComReceive(); }},
      {"check", [](SerialPort& s) { s.CheckCarrier(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    line->carrier = true;
    line->incoming = "k";
    c.operation(serial);
    EXPECT_FALSE(serial.Lost());
    // Empties the queue while the carrier is still up. As sent is cleared next, whatever shows up
    // there later was written after the loss.
    serial.Flush(clock.ms);
    line->carrier = false;
    line->sent.clear();
    // Until this much time has passed the port goes by its last look and would not notice the
    // dropped carrier.
    clock.Advance(SerialPort::kCarrierLookMs);
    c.operation(serial);
    EXPECT_TRUE(serial.Lost()) << "the loss is recorded for the door to act on";
    // In each case but "receive" the "k" has not been taken, so -1 here comes from the loss and
    // not from a lack of input.
    EXPECT_EQ(serial.ComReceive(), -1) << "nothing is received from a lost line";
    serial.ComSendText("more");
    serial.Flush(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(line->sent, "") << "nothing goes out after the carrier is gone";
    ASSERT_EQ(serial.ComInstall(0, 2400, 0, 0), 0);
    line = opener.line;
    EXPECT_FALSE(serial.Lost()) << "a new line starts with its carrier";
  }
}

TEST_F(SerialPortCarrier, TheCarrierIsReadAtMostEveryFewMilliseconds) {
  // The clock stands still during the loop, so a hundred sends share a single look at the carrier.
  for (int i = 0; i < 100; ++i) serial.ComSendText("x");
  EXPECT_EQ(line->carrierLooks, 1);
  clock.Advance(SerialPort::kCarrierLookMs);
  serial.ComSendText("x");
  EXPECT_EQ(line->carrierLooks, 2);
  serial.LookAgain();
  serial.ComSendText("x");
  EXPECT_EQ(line->carrierLooks, 3) << "after a wait the carrier is read again at once";
}

TEST_F(SerialPortCarrier, TheLineIsReadAtMostEveryFewMilliseconds) {
  EXPECT_EQ(serial.ComRxEmpty(), 1);
  const int first = line->reads;
  for (int i = 0; i < 100; ++i) EXPECT_EQ(serial.ComRxEmpty(), 1);
  EXPECT_EQ(line->reads, first) << "no look while the line was looked at a moment ago";
  line->incoming = "k";
  serial.LookAgain();  // the door has slept, perhaps woken by these bytes
  EXPECT_EQ(serial.ComRxEmpty(), 0);
  line->incoming = "l";
  // The 'k' comes from the ring. The 'l' is still on the line and is not read until kQuietLookMs
  // has passed.
  EXPECT_EQ(serial.ComReceive(), 'k');
  EXPECT_EQ(serial.ComRxEmpty(), 1) << "read a moment ago";
  clock.Advance(SerialPort::kQuietLookMs);
  EXPECT_EQ(serial.ComReceive(), 'l');

  // A flood is read on at once: more is likely waiting.
  line->incoming = std::string(SerialPort::kFloodBytes, 'f');
  serial.LookAgain();
  EXPECT_EQ(serial.ComRxEmpty(), 0);
  line->incoming = "z";
  // Runs until the first value that is not 'f'. The clock does not move meanwhile, so only the
  // size of the last read can have made the next look due.
  while (serial.ComReceive() == 'f') {
  }
  EXPECT_EQ(line->incoming, "") << "the byte after the flood was read at once";
}

TEST_F(SerialPortCarrier, ReceivingSomeBetweenLooksSeesTheRingAndSighupOnly) {
  std::string got;
  line->incoming = "ab";
  // Both bytes enter the ring but only 'a' is asked for. The 'b' left behind is what the next call
  // returns, although it asks for 8 and a "c" waits on the line.
  EXPECT_EQ(serial.ComReceiveSome(got, 1), 1u);
  EXPECT_EQ(got, "a");
  const int reads = line->reads;
  const int looks = line->carrierLooks;
  line->incoming = "c";
  EXPECT_EQ(serial.ComReceiveSome(got, 8), 1u) << "what the ring holds is given at once";
  EXPECT_EQ(got, "ab");
  for (int i = 0; i < 50; ++i) EXPECT_EQ(serial.ComReceiveSome(got, 8), 0u);
  EXPECT_EQ(line->reads, reads) << "no look at the line a moment after the last";
  EXPECT_EQ(line->carrierLooks, looks);
  clock.Advance(SerialPort::kQuietLookMs);
  EXPECT_EQ(serial.ComReceiveSome(got, 8), 1u) << "the look is due again";
  EXPECT_EQ(got, "abc");
  serial.LookAgain();
  line->carrier = false;
  EXPECT_EQ(serial.ComReceiveSome(got, 8), 0u);
  EXPECT_TRUE(serial.Lost()) << "after a wait the carrier is read at once";

  ASSERT_EQ(serial.ComInstall(0, 2400, 0, 0), 0);
  line = opener.line;
  // Uses up the look that is due after an install, so the signal below arrives between two looks.
  EXPECT_EQ(serial.ComReceiveSome(got, 8), 0u);
  InstallSignalHandlers();
  ASSERT_EQ(raise(SIGHUP), 0);
  EXPECT_EQ(serial.ComReceiveSome(got, 8), 0u);
  EXPECT_TRUE(serial.Lost()) << "SIGHUP is seen between looks too";
}

// The view is of the ring itself: the bytes come in order, never more than asked, through
// the ring's moves of its front, and are taken as ComReceiveSome takes them.
TEST_F(SerialPortCarrier, ReceivingAViewTakesTheRingsBytesInOrder) {
  std::string sent;
  std::string got;
  for (int round = 0; round < 40; ++round) {
    std::string batch;
    // The letters run on from round to round, so a batch that is lost, repeated or out of place
    // shows in the final comparison.
    for (int i = 0; i < 97; ++i) batch += static_cast<char>('a' + (round * 97 + i) % 26);
    sent += batch;
    line->incoming = batch;
    serial.LookAgain();
    const std::string_view some = serial.ComReceiveView(60);
    EXPECT_EQ(some.size(), 60u);
    // Copied before the next call, because the view points into the ring and a later read may move
    // the bytes there.
    got.append(some);
    const std::string_view rest = serial.ComReceiveView(1000);
    EXPECT_EQ(rest.size(), 37u);
    got.append(rest);
  }
  EXPECT_EQ(got, sent);
  EXPECT_TRUE(serial.ComReceiveView(8).empty());
  EXPECT_EQ(serial.ComRxEmpty(), 1) << "what the views gave is taken";
}

TEST_F(SerialPortCarrier, HangupDuringDrainIsFoundAtTheNextReceive) {
  line->incoming = "ab";
  line->readStatus = LineDevice::Status::kHangup;
  // This one read brings "ab" and the hang-up together. The bytes can still be seen by a peek, but
  // ComReceive refuses them once the line is lost.
  EXPECT_EQ(serial.ComRxEmpty(), 0) << "no carrier check in the empty test";
  EXPECT_EQ(serial.PeekRing(), 'a');
  EXPECT_TRUE(serial.Lost());
  EXPECT_EQ(serial.ComReceive(), -1);
}

TEST_F(SerialPortCarrier, HangupDuringWriteIsRecorded) {
  line->writeStatus = LineDevice::Status::kHangup;
  serial.ComSendText("lost");
  // Sending only queues the text, so the failed write cannot be noticed before the flush.
  EXPECT_FALSE(serial.Lost());
  serial.Flush(std::numeric_limits<std::int64_t>::max());
  EXPECT_TRUE(serial.Lost());
  EXPECT_EQ(clock.ms, 0) << "a dead line is not waited on";
  // The line works again and its carrier was never down, yet the loss must stand: only a new
  // install clears it.
  line->writeStatus = LineDevice::Status::kOk;
  clock.Advance(SerialPort::kCarrierLookMs);
  serial.ComSendChar('x');
  EXPECT_TRUE(serial.Lost()) << "the hang-up stays seen";
}

TEST_F(SerialPortCarrier, HangupSignalLosesTheLine) {
  InstallSignalHandlers();
  // The scripted carrier stays up, so the signal alone can be what loses the line.
  ASSERT_EQ(raise(SIGHUP), 0);
  ASSERT_TRUE(HangupSignalled());
  EXPECT_EQ(serial.ComReceive(), -1);
  EXPECT_TRUE(serial.Lost());
}

TEST_F(SerialPortCarrier, NotInstalledDoesNothing) {
  line->incoming = "unread";
  // Pulls the text into the ring, so the checks after the removal also show that ComRemove empties
  // it.
  ASSERT_EQ(serial.ComRxEmpty(), 0);
  serial.ComRemove();
  EXPECT_EQ(opener.closed, 1);
  // The removal destroyed the line, so the pointer must not be used again.
  line = nullptr;
  serial.ComRemove();
  EXPECT_EQ(opener.closed, 1) << "a second remove does nothing";
  serial.ComSendChar('x');
  serial.ComSendText("text");
  serial.CheckCarrier();
  // With no line there is nothing to wait for, so even an unlimited deadline returns.
  serial.Flush(std::numeric_limits<std::int64_t>::max());
  serial.DiscardOutput();
  EXPECT_EQ(serial.Queued(), 0u);
  EXPECT_EQ(serial.ComReceive(), -1);
  EXPECT_EQ(serial.ComRxEmpty(), 1);
  EXPECT_EQ(serial.PeekRing(), -1);
  EXPECT_EQ(serial.InputFd(), -1);
  EXPECT_EQ(serial.OutputFd(), -1);
  EXPECT_FALSE(serial.Lost());
}

TEST_F(SerialPortCarrier, DescriptorsAreTheDevicesWhileInstalled) {
  // The two descriptors differ, so input and output swapped by mistake would show.
  EXPECT_EQ(serial.InputFd(), 42);
  EXPECT_EQ(serial.OutputFd(), 43);
}

}  // namespace
}  // namespace tavrin

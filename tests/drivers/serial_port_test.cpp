#include "drivers/serial_port.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "drivers/signals.h"
#include "support/fakes.h"

namespace tavrin {
namespace {

using test::FakeLine;
using test::FakeLineOpener;

// Thrown by the carrier-lost handler, as the door's handler ends the run by throwing.
struct CarrierGone {};

// A line whose read and write results are set apart from its carrier, and which reports
// when it is closed.
class ScriptedLine final : public LineDevice {
 public:
  explicit ScriptedLine(int* closed) : closed_(closed) {}
  ~ScriptedLine() override { ++*closed_; }
  bool IsTerminal() const override { return true; }
  bool Configure(long, int, bool) override { return true; }
  Status ReadAvailable(std::string& out) override {
    out += incoming;
    incoming.clear();
    return readStatus;
  }
  Status WriteAll(std::string_view bytes, int stallMs) override {
    sent.append(bytes);
    lastStallMs = stallMs;
    return writeStatus;
  }
  bool Carrier() override { return carrier; }
  int InputFd() const override { return 42; }

  std::string incoming;
  std::string sent;
  Status readStatus = Status::kOk;
  Status writeStatus = Status::kOk;
  bool carrier = true;
  int lastStallMs = 0;

 private:
  int* closed_;
};

class ScriptedOpener final : public LineOpener {
 public:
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
    SerialPort serial(opener);
    EXPECT_EQ(serial.ComInstall(c.port, 2400, c.irq, 0), c.expected);
    EXPECT_EQ(serial.Installed(), c.expected == 0);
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
  SerialPort serial(opener);
  ASSERT_EQ(serial.ComInstall(0, 2400, 0, 0), 0);
  ASSERT_EQ(serial.ComInstall(1, 2400, 0, 0), 0);
  EXPECT_EQ(opener.closed, 1);
  serial.ComRemove();
  EXPECT_EQ(opener.closed, 2);
  EXPECT_FALSE(serial.Installed());
}

TEST(SerialPortSetLine, DivisorLineControlAndArguments) {
  struct Case {
    std::uint16_t speed;
    std::int16_t parity;
    std::int16_t dataBits;
    std::int16_t expected;
    std::uint16_t divisor;     // for a result of 0
    std::uint8_t lineControl;  // for a result of 0
  };
  const Case cases[] = {
      {38400, 0, 8, 0, 3, 0x03}, {2400, 1, 7, 0, 48, 0x1A},  {300, 0, 8, 0, 384, 0x03},
      {1200, 0, 5, 0, 96, 0x00}, {19200, 1, 8, 0, 6, 0x1B},  {4800, 0, 7, 0, 24, 0x02},
      {9600, 0, 6, 0, 12, 0x01}, {14400, 0, 8, 2, 0, 0},     {600, 0, 8, 2, 0, 0},
      {57600, 0, 8, 2, 0, 0},    {2400, 2, 8, 2, 0, 0},      {2400, 0, 9, 2, 0, 0},
      {2400, 0, 4, 2, 0, 0},     {2400, -1, 8, 0, 48, 0x03},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "speed " << c.speed << " parity " << c.parity << " bits " << c.dataBits);
    FakeLineOpener opener;
    SerialPort serial(opener);
    ASSERT_EQ(serial.ComInstall(0, 9600, 0, 0), 0);
    ASSERT_EQ(serial.ComSetLine(1, 8), 0);
    ASSERT_EQ(serial.Divisor(), 12);
    ASSERT_EQ(serial.LineControl(), 0x1B);

    ASSERT_EQ(serial.ComInstall(0, c.speed, 0, 0), 0);
    EXPECT_EQ(serial.ComSetLine(c.parity, c.dataBits), c.expected);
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
  SerialPort serial(opener);
  EXPECT_EQ(serial.ComSetLine(0, 8), 1) << "never installed";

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
  void Deliver(const std::string& bytes) { opener.line->incoming += bytes; }
  std::string TakeAll() {
    std::string got;
    for (std::int16_t b = serial.ComReceive(); b != -1; b = serial.ComReceive())
      got.push_back(static_cast<char>(b));
    return got;
  }
  static std::string Pattern(int count, int start = 0) {
    std::string s;
    for (int i = 0; i < count; ++i) s.push_back(static_cast<char>((start + i) * 7 % 251));
    return s;
  }

  FakeLineOpener opener;
  SerialPort serial{opener};
};

TEST_F(SerialPortRing, EmptyRing) {
  EXPECT_EQ(serial.ComRxEmpty(), 1);
  EXPECT_EQ(serial.PeekRing(), -1);
  EXPECT_EQ(serial.ComReceive(), -1);
}

TEST_F(SerialPortRing, PeekDoesNotTakeAndHighBytesStayPositive) {
  Deliver("\xff\x80");
  EXPECT_EQ(serial.ComRxEmpty(), 0);
  EXPECT_EQ(serial.PeekRing(), 0xFF);
  EXPECT_EQ(serial.PeekRing(), 0xFF);
  EXPECT_EQ(serial.ComReceive(), 0xFF);
  EXPECT_EQ(serial.PeekRing(), 0x80);
  EXPECT_EQ(serial.ComReceive(), 0x80);
  EXPECT_EQ(serial.ComRxEmpty(), 1);
}

TEST_F(SerialPortRing, OverflowKeepsTheNewest1199) {
  const std::string all = Pattern(1200);
  Deliver(all);
  EXPECT_EQ(serial.ComRxEmpty(), 0);
  EXPECT_EQ(TakeAll(), all.substr(1));
}

TEST_F(SerialPortRing, SplitDeliveriesAcrossTheWrapKeepOrder) {
  struct Step {
    int deliver;
    int take;
  };
  // Deliveries and takes that walk head and tail around the ring's end several times,
  // ending with an overflow that starts past the wrap.
  const Step steps[] = {{700, 700}, {700, 300}, {100, 500}, {1000, 0}, {599, 0}, {3, 0}};
  std::string expected;
  std::string got;
  int sent = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "deliver " << s.deliver << " take " << s.take);
    const std::string bytes = Pattern(s.deliver, sent);
    sent += s.deliver;
    Deliver(bytes);
    expected += bytes;
    EXPECT_EQ(serial.ComRxEmpty(), expected.empty() ? 1 : 0);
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

TEST_F(SerialPortRing, SendsTheTextAndEachByte) {
  serial.ComSendText("Hello");
  serial.ComSendChar('\r');
  serial.ComSendChar(0xB3);
  EXPECT_EQ(opener.line->sent, "") << "small texts wait in the buffer";
  serial.Flush();
  EXPECT_EQ(opener.line->sent, "Hello\r\xb3");
  serial.ComSendText(std::string(SerialPort::kSendBufferBytes, 'x'));
  EXPECT_EQ(opener.line->sent.size(), 7 + SerialPort::kSendBufferBytes) << "a full buffer goes out";
}

class SerialPortCarrier : public testing::Test {
 protected:
  void SetUp() override {
    ClearSignalsForTest();
    serial.SetCarrierLostHandler([this] {
      ++lost;
      throw CarrierGone{};
    });
    ASSERT_EQ(serial.ComInstall(0, 2400, 0, 0), 0);
    line = opener.line;
  }
  void TearDown() override { ClearSignalsForTest(); }

  ScriptedOpener opener;
  SerialPort serial{opener};
  ScriptedLine* line = nullptr;
  int lost = 0;
};

TEST_F(SerialPortCarrier, CheckedBeforeEverySendAndReceive) {
  struct Case {
    const char* name;
    void (*operation)(SerialPort&);
  };
  const Case cases[] = {
      {"send char", [](SerialPort& s) { s.ComSendChar('x'); }},
      {"send text", [](SerialPort& s) { s.ComSendText("abc"); }},
      {"send empty text", [](SerialPort& s) { s.ComSendText(""); }},
      {"receive", [](SerialPort& s) { s.ComReceive(); }},
      {"check", [](SerialPort& s) { s.CheckCarrier(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lost = 0;
    line->carrier = true;
    line->incoming = "k";
    EXPECT_NO_THROW(c.operation(serial));
    EXPECT_EQ(lost, 0);
    line->carrier = false;
    line->sent.clear();
    EXPECT_THROW(c.operation(serial), CarrierGone);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(line->sent, "") << "nothing goes out after the carrier is gone";
    ASSERT_EQ(serial.ComInstall(0, 2400, 0, 0), 0);
    line = opener.line;
  }
}

TEST_F(SerialPortCarrier, SendUsesTheStallBound) {
  serial.ComSendText("x");
  serial.Flush();
  EXPECT_EQ(line->lastStallMs, SerialPort::kStallMs);
}

TEST_F(SerialPortCarrier, HangupDuringDrainIsFoundAtTheNextReceive) {
  line->incoming = "ab";
  line->readStatus = LineDevice::Status::kHangup;
  EXPECT_EQ(serial.ComRxEmpty(), 0) << "no carrier check in the empty test";
  EXPECT_EQ(serial.PeekRing(), 'a');
  EXPECT_EQ(lost, 0);
  EXPECT_THROW(serial.ComReceive(), CarrierGone);
  EXPECT_EQ(lost, 1);
}

TEST_F(SerialPortCarrier, HangupDuringWriteCallsTheHandler) {
  line->writeStatus = LineDevice::Status::kHangup;
  serial.ComSendText("lost");
  EXPECT_THROW(serial.Flush(), CarrierGone);
  EXPECT_EQ(lost, 1);
  line->writeStatus = LineDevice::Status::kOk;
  EXPECT_THROW(serial.ComSendChar('x'), CarrierGone) << "the hang-up stays seen";
}

TEST_F(SerialPortCarrier, HangupSignalEndsTheCall) {
  InstallSignalHandlers();
  ASSERT_EQ(raise(SIGHUP), 0);
  ASSERT_TRUE(HangupSignalled());
  EXPECT_THROW(serial.ComReceive(), CarrierGone);
  EXPECT_EQ(lost, 1);
}

TEST_F(SerialPortCarrier, NotInstalledDoesNothing) {
  line->incoming = "unread";
  ASSERT_EQ(serial.ComRxEmpty(), 0);
  serial.ComRemove();
  EXPECT_EQ(opener.closed, 1);
  line = nullptr;
  serial.ComRemove();
  EXPECT_EQ(opener.closed, 1) << "a second remove does nothing";
  EXPECT_NO_THROW(serial.ComSendChar('x'));
  EXPECT_NO_THROW(serial.ComSendText("text"));
  EXPECT_NO_THROW(serial.CheckCarrier());
  EXPECT_EQ(serial.ComReceive(), -1);
  EXPECT_EQ(serial.ComRxEmpty(), 1);
  EXPECT_EQ(serial.PeekRing(), -1);
  EXPECT_EQ(serial.InputFd(), -1);
  EXPECT_EQ(lost, 0);
}

TEST_F(SerialPortCarrier, InputFdIsTheDevicesWhileInstalled) {
  EXPECT_EQ(serial.InputFd(), 42);
}

}  // namespace
}  // namespace tavrin

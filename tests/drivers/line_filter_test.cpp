#include "drivers/line_filter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "drivers/caller_utf8.h"
#include "drivers/serial_port.h"
#include "drivers/telnet.h"
#include "support/fakes.h"

namespace tavrin {
namespace {

using test::FakeClock;
using test::FakeLineOpener;

// A stage that shows where bytes went: input is wrapped as name(...), output as name[...],
// and an input byte '?' asks for the answer "name!" sent back.
class Tagger final : public LineFilter {
 public:
  explicit Tagger(std::string name) : name_(std::move(name)) {}
  std::string Opening() override { return name_ + "-hello"; }
  void Input(std::string_view bytes, std::string& out) override {
    out += name_ + "(" + std::string(bytes) + ")";
    if (bytes.find('?') != std::string_view::npos) replies_ += name_ + "!";
  }
  void Output(std::string_view bytes, std::string& out) override {
    out += name_ + "[" + std::string(bytes) + "]";
  }
  std::string TakeReplies() override { return std::exchange(replies_, {}); }

 private:
  std::string name_;
  std::string replies_;
};

TEST(LineFilters, EmptyChainPassesBytesThrough) {
  LineFilters chain;
  std::string toDoor, toDevice;
  chain.Input(std::string("a\xff\0b", 4), toDoor, toDevice);
  chain.Output("c\xff", toDevice);
  EXPECT_EQ(toDoor, std::string("a\xff\0b", 4));
  EXPECT_EQ(toDevice, "c\xff");
}

// Listed from the device: the first stage decodes first and encodes last; a stage's opening
// and answers pass only the stages nearer the device.
TEST(LineFilters, StagesDecodeInOrderEncodeInReverseAndAnswerBelowThemselves) {
  LineFilters chain;
  std::string toDevice;
  chain.Add(std::make_unique<Tagger>("T"), toDevice);
  EXPECT_EQ(toDevice, "T-hello");
  toDevice.clear();
  chain.Add(std::make_unique<Tagger>("U"), toDevice);
  EXPECT_EQ(toDevice, "T[U-hello]");

  toDevice.clear();
  chain.Output("x", toDevice);
  chain.Output("y", toDevice);
  EXPECT_EQ(toDevice, "T[U[x]]T[U[y]]");

  std::string toDoor;
  toDevice.clear();
  chain.Input("k?", toDoor, toDevice);
  EXPECT_EQ(toDoor, "U(T(k?))");
  EXPECT_EQ(toDevice, "T!T[U!]");
}

// The port decodes what arrives at the end of its ring, where it stands: what the door has
// not read yet stays as it was, and a stage that lengthens its input (the tagger) still works.
TEST(LineFilters, InPlaceDecodingLeavesTheBytesBeforeAlone) {
  struct Case {
    const char* name;
    bool tagger;
    std::string arrived;
    std::string door;
    std::string device;
  };
  const Case cases[] = {
      {"telnet then UTF-8", false, std::string("\xff\xff\xc3\xa9\xff\xfd\x18\r\0x\xe2\x94", 12),
       "\x82\rx", "\xff\xfc\x18"},
      {"a stage that lengthens", true, "k?", "T(k?)", "T!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineFilters chain;
    std::string toDevice;
    if (c.tagger) {
      chain.Add(std::make_unique<Tagger>("T"), toDevice);
    } else {
      chain.Add(std::make_unique<TelnetFilter>(), toDevice);
      chain.Add(std::make_unique<CallerUtf8Filter>(), toDevice);
    }
    toDevice.clear();
    const std::string unread("\xff\xc3\0", 3);  // bytes any stage would change if it saw them
    std::string ring = unread + c.arrived;
    chain.InputInPlace(ring, unread.size(), toDevice);
    EXPECT_EQ(ring, unread + c.door);
    EXPECT_EQ(toDevice, c.device);
    std::string whole;
    toDevice.clear();
    chain.Input("\x80", whole, toDevice);
    if (!c.tagger) {
      EXPECT_EQ(whole, "\xc4") << "a character split across the two reads";
    }
  }
}

class TelnetOnThePort : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(serial.ComInstall(0, 57600, 0, 0), 0);
    serial.AddFilter(std::make_unique<TelnetFilter>());
  }
  std::string Sent() {
    serial.Flush(clock.MonotonicMs());
    return std::exchange(opener.line->sent, {});
  }
  std::string Received() {
    std::string got;
    for (std::int16_t b = serial.ComReceive(); b != -1; b = serial.ComReceive())
      got.push_back(static_cast<char>(b));
    return got;
  }
  void Deliver(std::string_view bytes) {
    opener.line->incoming.append(bytes);
    serial.LookAgain();
  }

  FakeLineOpener opener;
  FakeClock clock;
  SerialPort serial{opener, clock};
};

TEST_F(TelnetOnThePort, OpensWithTheNegotiationDecodesAnswersAndEscapes) {
  using namespace telnet;
  const std::string opening = {'\xff', '\xfb', '\x01', '\xff', '\xfb', '\x03', '\xff', '\xfd',
                               '\x03', '\xff', '\xfb', '\x00', '\xff', '\xfd', '\x00'};
  EXPECT_EQ(Sent(), opening);

  // The client agrees to ECHO and asks for a terminal type, all between two keys and an Enter
  // that comes as CR NUL; the 0xFF it sends doubled is one byte for the door.
  Deliver(std::string("a\xff\xfd\x01\xff\xfb\x18", 7) + std::string("\r\0\xff\xff", 4));
  EXPECT_EQ(Received(), "a\r\xff");
  EXPECT_EQ(Sent(), "\xff\xfe\x18") << "only the unknown option is answered: DONT TERMINAL-TYPE";

  serial.ComSendText("\xff box \xff");
  EXPECT_EQ(Sent(), "\xff\xff box \xff\xff");
}

// Bytes the door has not taken yet are not decoded a second time when more arrive behind them,
// and a flood through the filter still leaves the newest bytes of a full ring.
TEST_F(TelnetOnThePort, UnreadBytesStayAsDecodedWhileMoreArrive) {
  (void)Sent();
  Deliver("\xff\xff\xff\xff");
  ASSERT_EQ(serial.ComReceive(), 0xFF);
  Deliver("\xff\xffz");
  EXPECT_EQ(Received(), "\xff\xffz");

  std::string flood;
  std::string decoded;
  for (int i = 0; i < SerialPort::kRingSize; ++i) {
    const char c = static_cast<char>(i % 200);
    flood += c;
    decoded += c;
    if (c == '\r') flood += '\0';
  }
  Deliver(flood);
  EXPECT_EQ(Received(), decoded.substr(1));
}

TEST_F(TelnetOnThePort, TheFiltersGoWithTheLine) {
  (void)Sent();
  ASSERT_EQ(serial.ComInstall(0, 57600, 0, 0), 0);
  serial.ComSendText("\xff");
  EXPECT_EQ(Sent(), "\xff");
  Deliver("\xff\xff");
  EXPECT_EQ(Received(), "\xff\xff");
}

TEST_F(TelnetOnThePort, NothingIsQueuedForALostLine) {
  (void)Sent();
  opener.line->carrier = false;
  Deliver("\xff\xfb\x18");
  EXPECT_EQ(serial.ComReceive(), -1);
  EXPECT_TRUE(serial.Lost());
  EXPECT_EQ(serial.Queued(), 0u);
}

}  // namespace
}  // namespace tavrin

#include "drivers/console_writer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "support/fakes.h"

namespace tavrin {
namespace {

struct CarrierGone : std::runtime_error {
  CarrierGone() : std::runtime_error("carrier lost") {}
};

class ConsoleWriterTest : public testing::Test {
 protected:
  void SetUp() override {
    serial.SetCarrierLostHandler([] { throw CarrierGone(); });
    ASSERT_EQ(serial.ComInstall(0, 2400, 0, 0), 0);
    ASSERT_EQ(serial.ComSetLine(0, 8), 0);
    ASSERT_NE(opener.line, nullptr);
    writer.BindLocalFlag(&localFlag);
  }
  test::FakeLine& Line() { return *opener.line; }
  // What reached the line once the port's buffer went out.
  std::string Sent() {
    serial.Flush();
    return Line().sent;
  }

  test::FakeKeyboard keyboard;
  test::FakeView view;
  LocalConsole console{keyboard, &view};
  test::FakeLineOpener opener;
  SerialPort serial{opener};
  ConsoleWriter writer{console, serial};
  std::int16_t localFlag = 0;
};

TEST_F(ConsoleWriterTest, WriteRawShowsTheTextLocallyThenSendsTheSameBytes) {
  std::string shownWhenSent;
  Line().onWrite = [&] { shownWhenSent = console.Grid().RowText(0).substr(0, 9); };
  writer.WriteRaw("\x1b[1;31mHello\r\n");
  EXPECT_EQ(Sent(), "\x1b[1;31mHello\r\n");
  EXPECT_EQ(shownWhenSent, "Hello    ") << "the local write comes first";
  EXPECT_EQ(console.Grid().At(0, 0).attr, 0x0C);
  EXPECT_EQ(console.GetCursor(), 1 * 256 + 0);
}

TEST_F(ConsoleWriterTest, LocalModeSendsNothing) {
  localFlag = 1;
  writer.WriteRaw("quiet");
  writer.LocateBoth(3, 28);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(console.Grid().RowText(0).substr(0, 5), "quiet");
  EXPECT_EQ(console.GetCursor(), 2 * 256 + 27);
}

TEST_F(ConsoleWriterTest, TheBoundFlagIsReadAtEveryWrite) {
  writer.WriteRaw("a");
  localFlag = 1;
  writer.WriteRaw("b");
  localFlag = 0;
  writer.WriteRaw("c");
  EXPECT_EQ(Sent(), "ac");
}

TEST_F(ConsoleWriterTest, AWriterWithNoFlagBoundIsLocal) {
  ConsoleWriter unbound(console, serial);
  EXPECT_TRUE(unbound.Local());
  unbound.WriteRaw("x");
  unbound.LocateBoth(1, 1);
  EXPECT_EQ(Sent(), "");
}

TEST_F(ConsoleWriterTest, AnEmptyWriteStillChecksTheCarrier) {
  writer.WriteRaw("");
  EXPECT_EQ(Sent(), "");
  Line().carrier = false;
  EXPECT_THROW(writer.WriteRaw(""), CarrierGone);
}

TEST_F(ConsoleWriterTest, LocateBothMovesTheLocalCursorAndSendsThePosition) {
  struct Case {
    int row, col;
    const char* sent;
    std::uint16_t cursor;
  };
  const Case cases[] = {
      {3, 28, "\x1b[3;28H", 2 * 256 + 27},
      {1, 1, "\x1b[1;1H", 0},
      {25, 80, "\x1b[25;80H", 24 * 256 + 79},
      {10, 5, "\x1b[10;5H", 9 * 256 + 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << ";" << c.col);
    Line().sent.clear();
    const int renders = view.renders;
    writer.LocateBoth(c.row, c.col);
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(console.GetCursor(), c.cursor);
    EXPECT_GT(view.renders, renders);
  }
  Line().sent.clear();
  writer.LocateBoth(3, 28);
  EXPECT_EQ(Sent().size(), 7u);
}

TEST_F(ConsoleWriterTest, PeekInputPrefersTheLocalKeyAndRemovesNothing) {
  struct Case {
    const char* name;
    std::deque<KeyWord> keys;
    std::string incoming;
    std::int16_t want;
  };
  const Case cases[] = {
      {"nothing waiting", {}, "", 0},
      {"a caller byte", {}, "xy", 'x'},
      {"a local character", {MakeKeyWord(30, 'a')}, "xy", 'a'},
      {"a local key without character", {MakeKeyWord(kScanF1, 0)}, "xy", 0},
      {"a high caller byte", {}, "\xe9", 0xe9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    keyboard.keys = c.keys;
    Line().incoming = c.incoming;
    EXPECT_EQ(writer.PeekInput(), c.want);
    EXPECT_EQ(writer.PeekInput(), c.want) << "a second look sees the same";
    EXPECT_EQ(keyboard.keys.size(), c.keys.size());
    for (unsigned char ch : c.incoming) EXPECT_EQ(serial.ComReceive(), ch);
    EXPECT_EQ(serial.ComReceive(), -1);
  }
}

TEST(ConsoleWriterUninstalledTest, PeekInputWithoutASerialPortLooksOnlyAtTheKeyboard) {
  test::FakeKeyboard keyboard;
  LocalConsole console(keyboard, nullptr);
  test::FakeLineOpener opener;
  SerialPort serial(opener);
  ConsoleWriter writer(console, serial);
  EXPECT_EQ(writer.PeekInput(), 0);
  keyboard.Type("q");
  EXPECT_EQ(writer.PeekInput(), 'q');
}

}  // namespace
}  // namespace tavrin

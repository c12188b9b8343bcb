#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "drivers/signals.h"
#include "support/door_harness.h"

namespace tavrin::test {
namespace {

const std::string kErase = "\b \b";
const std::string kSysop = "\x1b[0;1;32m";
const std::string kCaller = "\x1b[0;1;37m";
const std::string kEnd = "\x1b[0;1;33m";
const std::string kGreeting = "\x1b[0;1;36m\r\n\r\nHi, This is Sam Sysop\r\n\r\n\x07";

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string Letters(int n) {
  return std::string(static_cast<std::size_t>(n), 'a');
}

TEST(ChatCharTest, WrapsAtColumn76) {
  struct Row {
    const char* name;
    std::string typed;
    std::string sent;
    int column;  // where the cursor stands afterwards, counted from 0
    int lines;   // lines counted for the MORE prompt
  };
  const Row rows[] = {
      {"a word that would cross column 76 moves to the next line", Letters(70) + " bcdefgh",
       Letters(70) + " bcdef" + Repeat(kErase, 6) + "\r\nbcdefg" + "h", 7, 1},
      {"a word right after a blank at the margin takes the blank back", Letters(75) + " b",
       Letters(75) + " " + kErase + "\r\nb", 1, 1},
      {"77 letters without a blank break at the margin", Letters(77), Letters(76) + "\r\na", 1, 1},
      {"153 letters break twice", Letters(153), Letters(76) + "\r\na" + Letters(75) + "\r\na", 1,
       2},
      {"a blank at the margin ends the line unseen", Letters(76) + " z", Letters(76) + "\r\nz", 1,
       1},
      {"Enter ends the line", "ab\rc", "ab\r\nc", 1, 1},
      {"Backspace at the start of a line does nothing", std::string("\b\x7f") + "a", "a", 1, 0},
      {"127 acts as Backspace", std::string("ab\x7f") + "c", "ab" + kErase + "c", 2, 0},
      {"Backspace inside a word shortens the word that wraps", Letters(68) + " bcdex\bfghi",
       Letters(68) + " bcdex" + kErase + "fgh" + Repeat(kErase, 8) + "\r\nbcdefghi", 8, 1},
      {"Backspace over the blank stops collecting the word", Letters(74) + " \bbcd",
       Letters(74) + " " + kErase + "bc\r\nd", 1, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto h = std::make_unique<DoorHarness>();
    h->Start(true, false);
    for (unsigned char byte : row.typed) {
      std::int16_t code = byte;
      h->door.ChatChar(code);
    }
    EXPECT_EQ(h->TakeSent(), row.sent);
    EXPECT_EQ(h->console.Grid().CursorCol(), row.column);
    EXPECT_EQ(h->door.info.paging.lineCount, row.lines);
  }
}

TEST(ChatCharTest, BlankAtTheMarginBecomesEnter) {
  DoorHarness h;
  h.Start(true, false);
  for (int i = 0; i < 76; ++i) {
    std::int16_t letter = 'a';
    h.door.ChatChar(letter);
  }
  std::int16_t blank = ' ';
  h.door.ChatChar(blank);
  EXPECT_EQ(blank, kKeyEnter);
}

// Runs a chat whose events arrive one per wait of the door; when they are used up the sysop
// presses Escape, and a chat that still does not end fails the test instead of hanging.
class ChatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.Start(true, true);
    h.clock.onWait = [this] {
      if (next < steps.size()) {
        steps[next++]();
      } else if (!escapePressed) {
        escapePressed = true;
        h.keyboard.Type("\x1b");
      } else if (++waitsAfterEscape > 100) {
        throw std::runtime_error("the chat did not end");
      }
    };
  }

  std::string RunChat() {
    h.TakeSent();
    h.door.DoChat();
    return h.TakeSent();
  }

  DoorHarness h;
  std::vector<std::function<void()>> steps;
  std::size_t next = 0;
  bool escapePressed = false;
  int waitsAfterEscape = 0;
};

TEST_F(ChatTest, ShowsBothSidesInTheirColoursWithoutTheCallersControlBytes) {
  h.door.info.paging.promptEnabled = 1;
  steps = {
      [&] {
        EXPECT_EQ(h.door.info.inChat, 1);
        EXPECT_EQ(h.door.info.paging.promptEnabled, 0);
        h.keyboard.Type("Hi");
      },
      // The caller's ESC before a control byte is Escape, not the last key; LF alone is Enter.
      [&] { h.Type(std::string("a\x01\x07") + "b\x7f" + "c\x1b\x01\x1b[D\nd"); },
  };
  EXPECT_EQ(RunChat(),
            kGreeting + kSysop + "Hi" + kCaller + "ab" + kErase + "c\r\nd" + kSysop + kEnd);
  EXPECT_TRUE(escapePressed);
  EXPECT_EQ(h.door.info.inChat, 0);
  EXPECT_EQ(h.door.info.paging.promptEnabled, 1);
}

TEST_F(ChatTest, EndsOnEscapeOrCtrlXTakenLastInAPass) {
  struct Row {
    const char* name;
    std::string local;
    std::string caller;
    bool endedByItself;
    std::string shown;
  };
  const Row rows[] = {
      {"the sysop's Ctrl-X", "ok\x18", "", true, kSysop + "ok" + kEnd},
      {"the sysop's Escape leaves later keys unread", "\x1bok", "", true, kSysop + kEnd},
      {"the caller's Ctrl-X as the last byte", "", "ok\x18", true, kCaller + "ok" + kEnd},
      // A lone ESC is a key only after its wait, so it comes in a pass of its own.
      {"the caller's Escape as the last byte", "", "ok\x1b", true, kCaller + "ok" + kCaller + kEnd},
      {"a caller byte after the caller's Ctrl-X", "", "\x18ok", false,
       kCaller + "ok" + kSysop + kEnd},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    next = 0;
    escapePressed = false;
    waitsAfterEscape = 0;
    h.keyboard.keys.clear();
    steps = {[&] {
      h.keyboard.Type(row.local);
      h.Type(row.caller);
    }};
    // The sysop's Escape comes only after a caller's lone ESC has had its wait.
    for (std::int64_t ms = 0; ms <= CallerKeyDecoder::kEscapeTimeoutMs; ms += Door::kWaitSliceMs)
      steps.push_back([] {});
    EXPECT_EQ(RunChat(), kGreeting + row.shown);
    EXPECT_EQ(escapePressed, !row.endedByItself);
  }
}

TEST_F(ChatTest, TenMinutesOfChatAreGivenBack) {
  h.door.TimeLimitCheck();
  ASSERT_EQ(h.door.info.minutesLeft, 60);
  steps = {[&] { h.clock.AdvanceSeconds(600); }};
  RunChat();
  EXPECT_EQ(h.door.info.timeAdjustment, 10);
  EXPECT_EQ(h.door.info.minutesLeft, 60);
  EXPECT_EQ(h.door.info.lastActivityTime, h.door.DoorClock());
}

// The call ends while neither side types: the caller's carrier drops, the host sends SIGHUP
// or SIGTERM. The chat must end the door, not wait for a key that will never come.
TEST(ChatEnding, EndsTheDoorWhenTheCallEndsWithoutAKey) {
  struct Row {
    const char* name;
    int signal;         // 0: the carrier drops
    std::string after;  // what the caller receives once the call has ended
  };
  const Row rows[] = {
      {"carrier lost", 0, ""},
      {"SIGHUP", SIGHUP, ""},
      {"SIGTERM", SIGTERM, "\r\n\r\nReturning to Test BBS.\r\n"},
  };
  InstallSignalHandlers();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ClearSignalsForTest();
    DoorHarness fresh;
    fresh.Start(true, false);
    bool ended = false;
    int waits = 0;
    fresh.clock.onWait = [&] {
      ++waits;
      if (waits == 3) {
        fresh.TakeSent();
        if (row.signal != 0) {
          std::raise(row.signal);
        } else {
          fresh.Line().carrier = false;
        }
      } else if (waits > 100) {
        fresh.keyboard.Type("\x1b");  // the sysop gives up: the chat never ended by itself
      }
    };
    try {
      fresh.door.DoChat();
    } catch (const DoorExit&) {
      ended = true;
    }
    ClearSignalsForTest();
    EXPECT_TRUE(ended) << "the chat went on after the call had ended";
    EXPECT_LT(waits, 10);
    EXPECT_EQ(fresh.TakeSent(), row.after);
    EXPECT_FALSE(fresh.serial.Installed());
  }
}

TEST_F(ChatTest, F10DuringTheChatDoesNothing) {
  steps = {[&] {
    h.keyboard.Press(kScanF10);
    h.keyboard.Type("x");
  }};
  const std::string sent = RunChat();
  EXPECT_EQ(sent.rfind("Hi, This is"), sent.find("Hi, This is"));
  EXPECT_EQ(sent.substr(0, kGreeting.size() + kSysop.size() + 1), kGreeting + kSysop + "x");
  EXPECT_EQ(h.door.info.inChat, 0);
  EXPECT_TRUE(h.keyboard.keys.empty());
}

}  // namespace
}  // namespace tavrin::test

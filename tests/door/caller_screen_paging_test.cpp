#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>

#include "door/caller_screen.h"
#include "door/door.h"
#include "support/fakes.h"

namespace tavrin::test {
namespace {

// The session as the caller's screen sees it, under the test's control: what the caller is
// sent, the caller's keys, the page length, and what the screen asked for.
class FakeSession final : public ScreenSession {
 public:
  void ScreenToCaller(std::string_view bytes) override { sent.append(bytes); }
  bool ScreenInColour() const override { return colour; }
  std::int16_t ScreenPageLength() const override { return pageLength; }
  bool ScreenEnding() const override { return ending; }
  void ScreenServeLocalKey(std::int16_t) override { ++servedKeys; }
  std::int16_t ScreenPeekInput() override { return keys.empty() ? 0 : keys.front(); }
  std::int16_t ScreenTakeWaitingInput() override {
    if (keys.empty()) return 0;
    const std::int16_t key = keys.front();
    keys.pop_front();
    return key;
  }
  void ScreenNoteActivity() override { ++activity; }
  void ScreenPressAnyKey() override { ++anyKeyPrompts; }
  std::int16_t ScreenNextKey() override {
    // A prompt waiting for a key the test never typed is a fault of the screen.
    if (keys.empty()) throw std::runtime_error("the screen waited for a key that never came");
    const std::int16_t key = keys.front();
    keys.pop_front();
    return key;
  }

  std::string sent;
  bool colour = false;
  std::int16_t pageLength = 2;
  bool ending = false;
  std::deque<std::int16_t> keys;
  int servedKeys = 0;
  int activity = 0;
  int anyKeyPrompts = 0;
};

struct ScreenFixture {
  FakeKeyboard keyboard;
  FakeView view;
  LocalConsole console{keyboard, &view};
  FakeSession session;
  PagingState paging;
  CallerScreen screen{console, session, paging};
};

constexpr std::string_view kShortPlain = "MORE - [Y]es, [N]o, [C]ontinous ";
constexpr std::string_view kRedisplayPlain = "MORE - [Y]es, [N]o, [C]ontinous, [R]edisplay ";

std::string ErasedRedisplayPrompt() {
  std::string units;
  for (std::size_t i = 0; i < kRedisplayPlain.size(); ++i) units += "\b \b";
  return std::string(kRedisplayPlain) + units;
}

// A file's text on a two-line page meets the MORE prompt with redisplay; each answer leaves the
// screen in its own state, and keys that are no answer are passed over.
TEST(CallerScreenPaging, EachMoreAnswerLeavesItsState) {
  struct Case {
    const char* name;
    std::deque<std::int16_t> keys;
    bool stop;
    bool redisplay;
    std::string afterPrompt;  // what follows the erased prompt
  };
  const Case cases[] = {
      {"no", {'N'}, true, false, "\r\n"},
      {"yes", {'Y'}, false, false, ""},
      {"enter", {kKeyEnter}, false, false, ""},
      {"redisplay", {'R'}, false, true, ""},
      {"not an answer, then yes", {'X', 'q', 'Y'}, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScreenFixture f;
    f.screen.StartPagedText();
    f.screen.SetPagePrompt(PagePrompt::kMoreWithRedisplay);
    f.session.keys = c.keys;
    f.screen.Print("a", NewLine::kYes);
    f.screen.Print("b", NewLine::kYes);
    EXPECT_EQ(f.session.sent, "a\r\nb\r\n" + ErasedRedisplayPrompt() + c.afterPrompt);
    EXPECT_TRUE(f.session.keys.empty());
    EXPECT_EQ(f.screen.StopAsked(), c.stop);
    EXPECT_EQ(f.screen.TakeRedisplay(), c.redisplay);
    EXPECT_FALSE(f.screen.TakeRedisplay());  // a redisplay is taken once
    EXPECT_EQ(f.paging.lineCount, c.stop ? 1 : 0);
  }
}

// Continuous runs on past the page's end without a prompt, until a waiting Ctrl-K stops it and
// the MORE prompt is back.
TEST(CallerScreenPaging, ContinuousRunsOnUntilCtrlK) {
  ScreenFixture f;
  f.screen.StartPagedText();
  f.session.keys = {'C'};
  f.screen.NewLines(2);
  f.session.sent.clear();
  f.screen.NewLines(4);
  EXPECT_EQ(f.session.sent, "\r\n\r\n\r\n\r\n");

  f.session.sent.clear();
  f.session.keys = {kKeyCtrlK, 'Y'};
  f.screen.NewLines(2);
  std::string erased(kShortPlain);
  for (std::size_t i = 0; i < kShortPlain.size(); ++i) erased += "\b \b";
  EXPECT_EQ(f.session.sent, "\r\n\r\n" + erased);
  EXPECT_TRUE(f.session.keys.empty());
}

// An ending door's last words are counted but never paged, and no sysop key is served.
TEST(CallerScreenPaging, EndingNeverPages) {
  ScreenFixture f;
  f.screen.StartPagedText();
  f.session.ending = true;
  f.keyboard.Press(kScanF10);
  f.screen.NewLines(5);
  EXPECT_EQ(f.session.sent, "\r\n\r\n\r\n\r\n\r\n");
  EXPECT_EQ(f.paging.lineCount, 5);
  EXPECT_EQ(f.session.servedKeys, 0);
  EXPECT_EQ(f.session.activity, 0);
}

// With no prompt, or an any-key prompt, the page's end counts as the caller's activity and
// shows no MORE prompt; a waiting sysop key is served at every line.
TEST(CallerScreenPaging, PageEndWithoutMorePrompt) {
  ScreenFixture f;
  f.keyboard.Press(kScanF10);
  f.screen.NewLines(2);  // the prompt is off outside a file's text
  EXPECT_EQ(f.session.sent, "\r\n\r\n");
  EXPECT_EQ(f.session.activity, 1);
  EXPECT_EQ(f.session.servedKeys, 1);

  f.screen.StartPagedText();
  f.screen.SetPagePrompt(PagePrompt::kAnyKey);
  EXPECT_FALSE(f.screen.PagePromptShown());
  f.screen.NewLines(2);
  EXPECT_EQ(f.session.anyKeyPrompts, 1);
  EXPECT_EQ(f.session.sent, "\r\n\r\n\r\n\r\n");
}

// The caller's clear and the bell: a colour caller's clear homes the cursor, a plain caller's
// is a form feed; the bell follows the text and its new line.
TEST(CallerScreenPaging, ClearAndBellBytes) {
  ScreenFixture f;
  f.session.pageLength = 0;
  f.screen.ClearScreen();
  f.screen.Print("hi", NewLine::kYes, Bell::kYes);
  f.screen.PrintColour("\x1b[0m");  // not for a plain caller
  f.session.colour = true;
  f.screen.ClearScreen();
  EXPECT_EQ(f.session.sent, "\x0chi\r\n\x07\x1b[2J\x1b[H");
}

}  // namespace
}  // namespace tavrin::test

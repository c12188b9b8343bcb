#include "drivers/charset_probe.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/vterm_screen.h"

namespace tavrin {
namespace {

using Result = CharsetProbe::Result;
constexpr std::int64_t kTimeout = CharsetProbe::kAnswerTimeoutMs;

struct Outcome {
  Result result;
  std::string typed;
  std::string eraser;
};

// Starts a probe at 0, feeds it the caller's bytes, and asks for the decision when they are
// in, and again once the time is up if it was still open.
Outcome RunProbe(std::string_view bytes, bool byteByByte) {
  CharsetProbe probe;
  EXPECT_EQ(probe.Start(0), CharsetProbe::kProbe);
  std::string typed;
  if (byteByByte) {
    for (const char c : bytes) {
      probe.Feed(std::string_view(&c, 1));
      typed += probe.TakeTyped();
    }
  } else {
    probe.Feed(bytes);
  }
  Result result = probe.Poll(1);
  if (result == Result::kPending) result = probe.Poll(kTimeout);
  typed += probe.TakeTyped();
  return {result, typed, probe.Eraser()};
}

TEST(CharsetProbe, DecidesFromTheAnswersAndKeepsWhatWasTyped) {
  struct Case {
    const char* what;
    std::string bytes;
    Result result;
    std::string typed;
    std::string eraser;
  };
  const std::string erase3 = "\b \b\b \b\b \b";
  const Case cases[] = {
      {"the cursor did not move", "\x1b[5;10R\x1b[5;10R", Result::kUtf8, "", ""},
      {"three glyphs were drawn", "\x1b[5;10R\x1b[5;13R", Result::kCp437, "", erase3},
      {"one glyph was drawn", "\x1b[1;1R\x1b[1;2R", Result::kCp437, "", "\b \b"},
      {"the glyphs wrapped to the next row", "\x1b[5;80R\x1b[6;3R", Result::kCp437, "", ""},
      {"keys typed around the answers", "ab\x1b[1;1Rc\x1b[A\x1b[1;1R\rd", Result::kUtf8,
       "abc\x1b[A\rd", ""},
      {"an Escape before an answer", "\x1b\x1b[2;2R\x1b[2;2R", Result::kUtf8, "\x1b", ""},
      {"look-alikes that are no answers",
       "\x1b[2;2R\x1b[12;R\x1b[;3R\x1b[12345;1R\x1b[1;2;3R\x1bO1;1R\x1b[2;2R", Result::kUtf8,
       "\x1b[12;R\x1b[;3R\x1b[12345;1R\x1b[1;2;3R\x1bO1;1R", ""},
      {"one answer only", "\x1b[1;1Rx", Result::kCp437, "x", ""},
      {"no answer at all", "hello\r", Result::kCp437, "hello\r", ""},
      {"an answer cut off by the time limit", "\x1b[1;1R\x1b[3", Result::kCp437, "\x1b[3", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool byteByByte : {false, true}) {
      SCOPED_TRACE(byteByByte ? "byte by byte" : "whole");
      const Outcome o = RunProbe(c.bytes, byteByByte);
      EXPECT_EQ(o.result, c.result);
      EXPECT_EQ(o.typed, c.typed);
      EXPECT_EQ(o.eraser, c.eraser);
    }
  }
}

TEST(CharsetProbe, WaitsOneSecondForTheAnswersThenStaysDecided) {
  CharsetProbe probe;
  (void)probe.Start(5000);
  EXPECT_EQ(probe.WaitMs(5000), kTimeout);
  probe.Feed("\x1b[3;7R");
  EXPECT_EQ(probe.Poll(5000 + kTimeout - 1), Result::kPending);
  EXPECT_EQ(probe.WaitMs(5000 + kTimeout - 1), 1);
  EXPECT_EQ(probe.Poll(5000 + kTimeout), Result::kCp437);
  EXPECT_EQ(probe.WaitMs(5000 + kTimeout), 0);
  // A late answer is no longer looked for: it is handed on with the rest.
  probe.Feed("\x1b[3;7Ry");
  EXPECT_EQ(probe.Poll(99'999), Result::kCp437);
  EXPECT_EQ(probe.TakeTyped(), "\x1b[3;7Ry");
  EXPECT_EQ(probe.TakeTyped(), "");
}

// The probe on libvterm: a UTF-8 terminal answers with the same cell twice; a terminal that
// takes bytes as characters draws the zero-width space, and the eraser removes what it drew.
TEST(CharsetProbe, OnARealTerminalOfEachKind) {
  struct Case {
    const char* what;
    test::VtermScreen::Charset charset;
    Result result;
  };
  const Case cases[] = {
      {"UTF-8", test::VtermScreen::Charset::kUtf8, Result::kUtf8},
      {"8-bit", test::VtermScreen::Charset::kEightBit, Result::kCp437},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::VtermScreen terminal(25, 80, c.charset);
    terminal.Feed("Welcome, caller");
    CharsetProbe probe;
    terminal.Feed(probe.Start(0));
    probe.Feed(terminal.TakeReplies());
    EXPECT_EQ(probe.Poll(10), c.result);
    terminal.Feed(probe.Eraser());
    EXPECT_EQ(terminal.RowText(0), "Welcome, caller" + std::string(65, ' '));
    EXPECT_EQ(terminal.CursorCol(), 15);
    EXPECT_EQ(probe.TakeTyped(), "");
  }
}

}  // namespace
}  // namespace tavrin

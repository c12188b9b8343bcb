#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>

#include "drivers/charset_probe.h"
#include "drivers/signals.h"
#include "drivers/telnet.h"
#include "support/door_harness.h"
#include "support/vterm_screen.h"

namespace tavrin::test {
namespace {

using Charset = CommandLineOptions::Charset;

const std::string kBoxTop = "\xDA\xC4\xBF";                              // code page 437
const std::string kBoxTopUtf8 = "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90";  // U+250C U+2500 U+2510
const std::string kProbe(CharsetProbe::kProbe);

// The caller's keys as GetKey gives them, letters as typed, until none is left; a key without
// a character shows as '~'.
std::string KeysLeft(DoorHarness& h) {
  h.door.info.keepCase = 1;
  std::string keys;
  for (std::int16_t k; (k = h.door.GetKey()) != kKeyNone;)
    keys += k == kKeyCallerSequence ? '~' : static_cast<char>(k);
  return keys;
}

TEST(CallerCharset, Utf8SendsCharactersAndTakesThemBackAsCodePage437) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, true));
  h.door.SetUpCallerCharset(Charset::kUtf8);
  EXPECT_EQ(h.TakeSent(), "") << "nothing is sent for an option the caller did not answer";
  h.door.Print(kBoxTop + "\x1b[0m\r\n\x07");
  EXPECT_EQ(h.TakeSent(), kBoxTopUtf8 + "\x1b[0m\r\n\x07");
  EXPECT_EQ(h.Row(0).substr(0, 3), kBoxTop) << "the sysop's screen keeps code page 437";

  // Z u-umlaut rich, e-acute, a euro sign (no code page 437 byte), a broken character.
  h.Type("Z\xC3\xBCrich \xC3\xA9\xE2\x82\xAC\xC3!\r");
  std::string line(20, ' ');
  h.door.info.keepCase = 1;
  h.door.LineInput(line);
  EXPECT_EQ(line, "Z\x81rich \x82!");
  EXPECT_EQ(h.TakeSent(), "\x1b[0;1;37mZ\xC3\xBCrich \xC3\xA9!\r\n");
}

TEST(CallerCharset, Cp437AndLocalCallersGetNoStage) {
  for (const bool remote : {true, false}) {
    SCOPED_TRACE(remote ? "remote, cp437" : "local, utf8");
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(remote, true));
    h.door.SetUpCallerCharset(remote ? Charset::kCp437 : Charset::kUtf8);
    EXPECT_EQ(h.clock.waits, 0);
    if (!remote) continue;
    h.door.Print(kBoxTop);
    EXPECT_EQ(h.TakeSent(), kBoxTop);
  }
}

// Telnet decodes first and encodes last: a command inside a UTF-8 character is taken out
// before the character is decoded, and no UTF-8 byte is ever 0xFF for telnet to double.
TEST(CallerCharset, Utf8StageSitsOnTheDoorsSideOfTelnet) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false));
  h.serial.AddFilter(std::make_unique<TelnetFilter>());
  h.door.SetUpCallerCharset(Charset::kUtf8);
  h.TakeSent();                        // telnet's opening
  h.door.Print("\xFF\xDB");            // no-break space, full block
  EXPECT_EQ(h.TakeSent(), "\xC2\xA0\xE2\x96\x88");
  h.Type("\xC3\xFF\xF1\xA9\r");  // e-acute with telnet's NOP inside
  EXPECT_EQ(KeysLeft(h), "\x82\r");
}

TEST(CallerCharset, AutoAsksTheTerminalAndKeepsWhatWasTypedMeanwhile) {
  struct Row {
    const char* name;
    bool colour;
    std::string atStart;    // typed before the probe went out
    std::string answers;    // the terminal's answers and keys, arriving at the door's first wait
    std::string afterward;  // typed once the door has decided
    bool utf8;
    std::string probeSent;  // what the caller got before the door's first text
    long waits;             // the door's sleeps while it waited for answers
    std::string keys;       // the caller's keys afterwards
  };
  const std::string eraser = "\b \b\b \b\b \b";
  const Row rows[] = {
      {"a UTF-8 terminal answers the same cell twice", true, "n\xC3",
       "\xA9\x1b[5;1R\x1b[5;1R\x1b[A", "\xC3\xBC\r", true, kProbe, 1, "n\x82~\x81\r"},
      // Typed text joins a UTF-8 character the code page has even on an 8-bit line, so the
      // keys tell the line's stage by one it lacks: a UTF-8 stage would drop the oe ligature.
      {"an 8-bit terminal moved by the zero-width space's bytes", true, "y", "\x1b[5;1R\x1b[5;4R",
       "\xC5\x93\r", false, kProbe + eraser, 1, "y\xC5\x93\r"},
      {"no answer: code page 437 after a second", true, "", "q", "\r", false, kProbe, 1, "q\r"},
      {"plain mode is never probed", false, "a", "b", "\r", false, "", 0, "ab\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(true, row.colour));
    h.Type(row.atStart);
    bool answered = false;
    h.clock.onWait = [&] {
      if (!answered) h.Type(row.answers);
      answered = true;
    };
    h.door.SetUpCallerCharset(Charset::kAuto);
    EXPECT_EQ(h.clock.waits, row.waits);
    EXPECT_EQ(h.TakeSent(), row.probeSent);
    EXPECT_EQ(h.Row(0), std::string(80, ' ')) << "the sysop's screen shows no probe";
    if (!answered) h.Type(row.answers);
    h.Type(row.afterward);
    EXPECT_EQ(KeysLeft(h), row.keys);
    h.door.Print(kBoxTop);
    EXPECT_EQ(h.TakeSent(), row.utf8 ? kBoxTopUtf8 : kBoxTop);
  }
}

// The probe waits in one sleep for the whole of its second, not in a loop of short ones.
TEST(CallerCharset, ProbeSleepsWhileItWaits) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, true));
  h.door.SetUpCallerCharset(Charset::kAuto);
  EXPECT_EQ(h.clock.ms, CharsetProbe::kAnswerTimeoutMs);
  EXPECT_EQ(h.clock.waits, 1);
}

// On libvterm, answering for itself: after the probe the caller's screen is what the door's
// text alone makes of it, the UTF-8 terminal sent UTF-8 and the 8-bit one the door's bytes (its
// glyphs of the zero-width space erased).
TEST(CallerCharset, AutoOnEmulatedTerminals) {
  for (const auto charset : {VtermScreen::Charset::kUtf8, VtermScreen::Charset::kEightBit}) {
    const bool utf8 = charset == VtermScreen::Charset::kUtf8;
    SCOPED_TRACE(utf8 ? "UTF-8 terminal" : "8-bit terminal");
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(true, true));
    VtermScreen caller(25, 80, charset);
    caller.Feed("Login: ");
    h.clock.onWait = [&] {
      caller.Feed(h.TakeSent());
      h.Type(caller.TakeReplies());
    };
    h.door.SetUpCallerCharset(Charset::kAuto);
    h.door.Print(kBoxTop);
    const std::string sent = h.TakeSent();
    caller.Feed(sent);
    // libvterm's 8-bit mode takes 0x80 and 0x8B as C1 controls: one glyph to erase.
    EXPECT_EQ(sent, utf8 ? kBoxTopUtf8 : "\b \b" + kBoxTop);
    VtermScreen textAlone(25, 80, charset);
    textAlone.Feed("Login: " + (utf8 ? kBoxTopUtf8 : kBoxTop));
    EXPECT_EQ(caller.RowText(0), textAlone.RowText(0));
    EXPECT_EQ(caller.CursorCol(), 10);
    if (utf8) {
      EXPECT_EQ(caller.At(0, 7), U'\u250C');
    }
  }
}

// A hang-up or the host's SIGTERM during the probe ends the door at the wake-up it causes,
// with nothing sent after the probe but the goodbye.
TEST(CallerCharset, ProbeEndsWithTheCall) {
  struct Row {
    const char* name;
    int signal;  // 0: the carrier drops
    std::string after;
  };
  const Row rows[] = {
      {"carrier lost", 0, ""},
      {"SIGHUP", SIGHUP, ""},
      {"SIGTERM", SIGTERM, "\x1b[0;1;33m\r\n\r\nReturning to Test BBS.\r\n"},
  };
  InstallSignalHandlers();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ClearSignalsForTest();
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(true, true));
    // The call ends as the probe goes out.
    h.Line().onWrite = [&] {
      h.Line().onWrite = nullptr;
      if (row.signal != 0) {
        std::raise(row.signal);
      } else {
        h.Line().carrier = false;
      }
    };
    h.ExpectExit([&] { h.door.SetUpCallerCharset(Charset::kAuto); });
    ClearSignalsForTest();
    EXPECT_EQ(h.TakeSent(), kProbe + row.after);
    EXPECT_FALSE(h.serial.Installed());
  }
}

}  // namespace
}  // namespace tavrin::test

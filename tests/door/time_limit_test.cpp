/*
 * Drives a door through a fake clock, keyboard and serial line to check how it counts, limits,
 * credits and waits out time. A test starts the harness with the minutes allowed, moves the clock,
 * and then calls the door directly or polls GetKey, which runs the limit check and the clock
 * refresh as a side effect. Results are read from the door's info fields, the bytes sent to the
 * caller and the rows of the local screen. Because time moves only through the fake clock, limits
 * of minutes or hours can be checked exactly. Tests that end the door wrap the last call in
 * ExpectExit.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "drivers/signals.h"
#include "support/door_harness.h"
#include "support/expected_text.h"

namespace tavrin::test {
namespace {

const std::string kWarning = "\r\nYou Have Less Than 5 Minutes Left!\r\n\r\n";
const std::string kExpiry = "\r\n\r\nYour Time Has Expired!\r\n";
const std::string kReturning = "\r\n\r\nReturning to Test BBS.\r\n";

// Rows are joined with a newline, so a search finds text within one row but not text that wraps
// from one row to the next.
std::string ScreenText(const DoorHarness& h) {
  std::string text;
  for (int row = 0; row < ScreenGrid::kRows; ++row) text += h.Row(row) + "\n";
  return text;
}

TEST(DoorClock, CountsSecondsSince1970FromTheDateAndTimeOfDay) {
  struct Case {
    const char* name;
    std::time_t epoch;
  };
  const std::vector<Case> cases = {
      {"1 January 1980", 315532800},
      {"29 February 2000", 951805815},
      {"1 March of a common year", 1677628800},
      {"last second of 2023", 1704067199},
      {"29 February 2024", 1709210096},
      {"1 March of a leap year", 1709251200},
      {"end of 2037", 2145916799},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    h.clock = FakeClock(c.epoch);
    EXPECT_EQ(h.door.DoorClock(), static_cast<std::int32_t>(c.epoch));
    // The step of a day and 59 seconds crosses month and year ends, for example from 29 February
    // 2024 to 1 March. The further 999 ms must not count, since the clock drops the unfinished
    // second.
    h.clock.AdvanceSeconds(86400 + 59);
    h.clock.Advance(999);
    EXPECT_EQ(h.door.DoorClock(), static_cast<std::int32_t>(c.epoch + 86400 + 59));
  }
}

TEST(TimeLimit, RoundsMinutesLeftHalfToEven) {
  struct Case {
    std::int16_t minutesAtEntry;
    std::int16_t adjustment;
    int elapsedSeconds;
    std::int16_t minutesLeft;
  };
  // Minutes left are the entry minutes plus the adjustment minus the elapsed time, rounded once at
  // the end. 30 minutes less 90 s is 28.5 and gives 28; 150 s leaves 27.5 and also gives 28. With
  // an adjustment of 5, 90 s leaves 33.5 and gives 34.
  const std::vector<Case> cases = {
      {30, 0, 0, 30},   {30, 0, 30, 30},  {30, 0, 89, 29}, {30, 0, 90, 28},
      {30, 0, 150, 28}, {30, 0, 210, 26}, {30, 5, 90, 34}, {30, -5, 30, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.minutesAtEntry << " min, adjustment " << c.adjustment
                                    << ", " << c.elapsedSeconds << " s");
    DoorHarness h;
    // A fatal assertion inside Start would return from Start alone; the wrapper makes it end this
    // test as well.
    ASSERT_NO_FATAL_FAILURE(h.Start(false, false, c.minutesAtEntry));
    h.door.info.timeAdjustment = c.adjustment;
    h.clock.AdvanceSeconds(c.elapsedSeconds);
    h.door.TimeLimitCheck();
    EXPECT_EQ(h.door.info.minutesLeft, c.minutesLeft);
    EXPECT_EQ(h.door.info.timeOfLastCheck, h.door.info.doorStartTime + c.elapsedSeconds);
  }
}

TEST(TimeLimit, WarnsARemoteCallerOnceThenExpires) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, true, 3));
  h.door.TimeLimitCheck();
  EXPECT_EQ(h.TakeSent(), kWarning);
  EXPECT_EQ(h.door.info.warningState, 2);

  // 3 minutes less 149 s is 0.52, which rounds to 1, so the door goes on and the warning is not
  // sent a second time.
  h.clock.AdvanceSeconds(149);
  h.door.TimeLimitCheck();
  EXPECT_EQ(h.door.info.minutesLeft, 1);
  EXPECT_EQ(h.TakeSent(), "");

  // At 150 s exactly half a minute is left. Half to even makes that 0, and 0 minutes ends the
  // door, 30 seconds before the full 3 minutes have passed.
  h.clock.AdvanceSeconds(1);
  h.ExpectExit([&] { h.door.TimeLimitCheck(); });
  EXPECT_EQ(h.TakeSent(), "\x1b[0;1;31m" + kExpiry + "\x1b[0;1;33m\x1b[0;1;33m" + kReturning);
  // The exit path must also give the serial line back, not just print the goodbye.
  EXPECT_FALSE(h.serial.Installed());
}

TEST(TimeLimit, LocalCallerGetsNoWarningButStillExpires) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(false, false, 3));
  h.door.TimeLimitCheck();
  // With 3 minutes left a remote caller would be warned here; for a local one the state stays at 0
  // because no warning was given.
  EXPECT_EQ(h.door.info.warningState, 0);
  EXPECT_EQ(ScreenText(h).find("Less Than 5"), std::string::npos);

  h.clock.AdvanceSeconds(150);
  h.ExpectExit([&] { h.door.TimeLimitCheck(); });
  const std::string screen = ScreenText(h);
  EXPECT_NE(screen.find(kTimeExpired), std::string::npos);
  EXPECT_NE(screen.find("Returning to Test BBS."), std::string::npos);
  EXPECT_TRUE(h.opener.opened.empty());
}

TEST(TimeLimit, WarningIsNotRepeatedAfterTheSysopAddsTime) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 6));
  // 6 minutes less 61 s is 4.98, which rounds to 5 and is low enough for the warning.
  h.clock.AdvanceSeconds(61);
  h.door.TimeLimitCheck();
  EXPECT_EQ(h.TakeSent(), kWarning);

  h.keyboard.Press(kScanUp);
  // The first poll takes the key and the second recomputes the minutes: 6 + 5 less 61 s is 9.98,
  // shown as 10.
  EXPECT_EQ(h.door.GetKey(), kKeyNone);
  EXPECT_EQ(h.door.GetKey(), kKeyNone);
  EXPECT_EQ(h.door.info.minutesLeft, 10);

  // The time falls back to about 5 minutes, the level that set off the first warning. Nothing is
  // sent, because the warning state outlives the added time.
  h.clock.AdvanceSeconds(300);
  h.door.TimeLimitCheck();
  EXPECT_EQ(h.door.info.minutesLeft, 5);
  EXPECT_EQ(h.TakeSent(), "");
}

TEST(TimeLimit, ArrowKeysChangeTheMinutesAtTheNextPoll) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
  h.keyboard.Press(kScanUp);
  EXPECT_EQ(h.door.GetKey(), kKeyNone);
  EXPECT_EQ(h.door.info.timeAdjustment, 5);
  // A poll checks the limit before it handles the key, so the new adjustment is stored while the
  // minutes still show the old value.
  EXPECT_EQ(h.door.info.minutesLeft, 60);
  h.door.GetKey();
  EXPECT_EQ(h.door.info.minutesLeft, 65);

  h.keyboard.Press(kScanDown);
  h.keyboard.Press(kScanDown);
  // Two presses need a third poll: the last one takes no key but brings the minutes up to date
  // with the second press. From 5, two steps of 5 down give -5, and 60 - 5 is 55.
  h.door.GetKey();
  h.door.GetKey();
  h.door.GetKey();
  EXPECT_EQ(h.door.info.timeAdjustment, -5);
  EXPECT_EQ(h.door.info.minutesLeft, 55);
}

TEST(TimeLimit, TakingAwayMoreThanIsLeftEndsTheDoorAtTheNextPoll) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(false, false, 4));
  h.keyboard.Press(kScanDown);
  EXPECT_EQ(h.door.GetKey(), kKeyNone);
  // The press leaves 4 - 5 = -1 minutes, but the poll that took it still returns normally. The
  // check at the start of the next poll ends the door, with the negative number left in place.
  h.ExpectExit([&] { h.door.GetKey(); });
  EXPECT_EQ(h.door.info.minutesLeft, -1);
  EXPECT_NE(ScreenText(h).find(kTimeExpired), std::string::npos);
}

// The adjustment saturates at both ends: no number of presses wraps it, and the minutes left
// never pass 32767, the most the prompt's number shows.
TEST(TimeLimit, ArrowKeysAndCreditsSaturate) {
  struct Case {
    const char* name;
    std::int16_t minutesAtEntry;
    std::int16_t adjustment;
    std::uint8_t scan;  // 0: a time credit of creditMinutes instead of a key
    std::int64_t creditMinutes;
    std::int16_t wantAdjustment;
  };
  // The upper bound depends on the minutes at entry: 32767 - 60 = 32707, so 32705 + 5 stops there,
  // and a caller who entered with 32767 can gain nothing. The lower bound is that of the 16-bit
  // field: -32765 - 5 would be -32770 and stops at -32768. A credit meets the same upper bound,
  // 32000 + 1000 giving 32707.
  const Case cases[] = {
      {"Up near the top", 60, 32705, kScanUp, 0, 32707},
      {"Up at the top", 60, 32707, kScanUp, 0, 32707},
      {"Up with the most minutes already", 32767, 0, kScanUp, 0, 0},
      {"Down near the bottom", 32767, -32765, kScanDown, 0, -32768},
      {"Down past the bottom", 32767, -32766, kScanDown, 0, -32768},
      {"a long credit", 60, 32000, 0, 1000, 32707},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(true, false, c.minutesAtEntry));
    h.door.info.timeAdjustment = c.adjustment;
    if (c.scan != 0) {
      h.keyboard.Press(c.scan);
      EXPECT_EQ(h.door.GetKey(), kKeyNone);
    } else {
      h.door.StartTimeCredit();
      h.clock.AdvanceSeconds(c.creditMinutes * 60);
      h.door.EndTimeCredit();
    }
    EXPECT_EQ(h.door.info.timeAdjustment, c.wantAdjustment);
    // After the Down cases the sum is -1, and a limit check would end the door in the middle of
    // the test, so the check is made just for cases with time left.
    if (c.wantAdjustment + c.minutesAtEntry > 0) {
      h.door.TimeLimitCheck();
      EXPECT_LE(h.door.info.minutesLeft, Door::kMaxAllowance);
      EXPECT_GT(h.door.info.minutesLeft, 0);
    }
  }
}

TEST(TimeLimit, ThousandsOfPressesNeverWrap) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
  // 7000 presses of 5 minutes ask for 35000, more than the 32707 that fit beside the 60 at entry
  // and more than a 16-bit number holds.
  for (int i = 0; i < 7000; ++i) h.keyboard.Press(kScanUp);
  while (!h.keyboard.keys.empty()) (void)h.door.GetKey();
  h.door.TimeLimitCheck();
  EXPECT_EQ(h.door.info.minutesLeft, 32767);
  for (int i = 0; i < 7000; ++i) h.keyboard.Press(kScanDown);
  // The adjustment counts down from its bound of 32707, not from the 35000 asked for. After 6554
  // presses the minutes are 32767 - 32770 = -3, so the door ends while keys are still queued.
  h.ExpectExit([&] {
    while (!h.keyboard.keys.empty()) (void)h.door.GetKey();
  });
  EXPECT_NE(h.TakeSent().find(kTimeExpired), std::string::npos);
}

// The caller's side takes bytesPerSecond from the line as the fake clock moves, nothing at once.
void ReadsAt(DoorHarness& h, std::int64_t bytesPerSecond) {
  h.Line().room = 0;
  // The hook grants the difference between the total due by now and what was given before.
  // Rounding each wait by itself would lose bytes: at 50 bytes a second, waits of 10 ms would then
  // grant nothing at all. The harness is captured by reference and must outlive the hook.
  h.clock.onWait = [&h, bytesPerSecond, given = std::int64_t{0}]() mutable {
    const std::int64_t granted = h.clock.ms * bytesPerSecond / 1000;
    h.Line().room += static_cast<std::size_t>(granted - given);
    given = granted;
  };
}

// A caller who reads slower than the door writes: the door's output waits for the line only
// until the time limit's moment, then the notice and the goodbye go ahead of what was queued.
TEST(TimeLimit, ASlowReaderCannotOutliveTheLimit) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 2));  // the moment: 90 s after the start
  ReadsAt(h, 100);
  // A thousand such pages are about 2 million bytes, which this reader would need more than five
  // hours for, so the loop cannot finish before the limit.
  const std::string page(2000, 'x');
  h.ExpectExit([&] {
    for (int i = 0; i < 1000; ++i) h.door.Print(page, NewLine::kYes);
  });
  EXPECT_GE(h.clock.ms, 90'000);
  EXPECT_LT(h.clock.ms, 95'000) << "ended within 5 seconds of the limit's moment";
  EXPECT_EQ(h.Line().discards, 1) << "what the line still held for the caller was dropped";
  const std::string& sent = h.Line().sent;
  const std::size_t notice = sent.find(kTimeExpired);
  ASSERT_NE(notice, std::string::npos) << "the line took the notice";
  EXPECT_NE(sent.find("Returning to Test BBS.", notice), std::string::npos);
  EXPECT_EQ(sent.find(page, notice), std::string::npos) << "no queued page after the notice";
}

// A reader of 50 bytes a second at a prompt: the door waits on the line's room together with
// its input, so the inactivity limit still ends the call on time, not after the queue.
TEST(TimeLimit, ASlowReaderAtAPromptStillMeetsTheInactivityLimit) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
  ReadsAt(h, 50);
  // The queue outlasts the inactivity limit, so a door that emptied it before watching for input
  // would end too late for the bounds below.
  h.door.Print(std::string(15'000, 'x'));  // 300 seconds of reading
  std::string answer = " ";
  h.ExpectExit([&] { h.door.LineInput(answer); });
  EXPECT_GE(h.clock.ms, 241'000);
  EXPECT_LT(h.clock.ms, 246'000) << "ended within 5 seconds of the inactivity limit";
  EXPECT_GT(h.clock.outputWaits, 0) << "the line's room was waited for with the input";
  EXPECT_EQ(h.Line().discards, 1) << "what the line still held for the caller was dropped";
  const std::size_t notice = h.Line().sent.find(kNoResponse);
  ASSERT_NE(notice, std::string::npos);
  EXPECT_NE(h.Line().sent.find("Returning to Test BBS.", notice), std::string::npos);
}

TEST(TimeLimit, ClockStandsStillDuringAChat) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 1));
  h.door.info.inChat = 1;
  const std::int16_t before = h.door.info.minutesLeft;
  // Without the chat flag, an hour against an allowance of 1 minute would give -59 and end the
  // door. The warning that is due at 1 minute is held back too.
  h.clock.AdvanceSeconds(3600);
  h.door.TimeLimitCheck();
  EXPECT_EQ(h.door.info.warningState, 0);
  EXPECT_EQ(h.door.info.minutesLeft, before);
  EXPECT_EQ(h.TakeSent(), "");
}

TEST(TimeCredit, GivesBackTheMinutesRoundedHalfToEven) {
  struct Case {
    int seconds;
    std::int16_t credited;
  };
  // The whole span is rounded once: 30 s is 0.5 and credits nothing, 31 s credits 1, and both 90 s
  // and 150 s credit 2.
  const std::vector<Case> cases = {{29, 0}, {30, 0}, {31, 1}, {90, 2}, {150, 2}, {600, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " s");
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(false, false, 60));
    h.door.StartTimeCredit();
    h.clock.AdvanceSeconds(c.seconds);
    h.door.EndTimeCredit();
    EXPECT_EQ(h.door.info.timeAdjustment, c.credited);
    // Ending a credit also runs the limit check, which is what brings this time up to the present.
    EXPECT_EQ(h.door.info.timeOfLastCheck, h.door.info.doorStartTime + c.seconds);
  }
}

TEST(TimeCredit, EndWithoutStartOnlyChecksTheLimit) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(false, false, 60));
  h.clock.AdvanceSeconds(600);
  // With no credit started, the 10 minutes must count as used: the adjustment stays 0 and 60 - 10
  // leaves 50.
  h.door.EndTimeCredit();
  EXPECT_EQ(h.door.info.timeAdjustment, 0);
  EXPECT_EQ(h.door.info.minutesLeft, 50);
}

TEST(TimeCredit, ShellInsideAChatGivesEachMinuteBackOnce) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
  // The fake program takes its ten minutes by moving the clock while the door waits for it to
  // return.
  h.runner.onRun = [&](const std::vector<std::string>&, ProgramRunner::Mode) {
    h.clock.AdvanceSeconds(600);
    return 0;
  };

  h.door.info.inChat = 1;
  h.door.StartTimeCredit();
  h.clock.AdvanceSeconds(300);
  h.keyboard.Press(kScanF5);
  EXPECT_EQ(h.door.GetKey(), kKeyEnter);
  // The shell credits its own 10 minutes at once, while the chat's credit is still open around it.
  EXPECT_EQ(h.door.info.timeAdjustment, 10);
  h.clock.AdvanceSeconds(300);
  // The flag is cleared before the credit ends, because the limit check leaves the minutes alone
  // while a chat is on.
  h.door.info.inChat = 0;
  h.door.EndTimeCredit();

  // The chat spans 300 + 600 + 300 s, which is 20 minutes. Adding that whole span to the shell's
  // 10 would give 30, so the outer credit must leave out what the inner one already gave back.
  EXPECT_EQ(h.door.info.timeAdjustment, 20);
  EXPECT_EQ(h.door.info.minutesLeft, 60);
}

TEST(WaitSeconds, SleepsToTheSecondWithoutReadingInput) {
  struct Case {
    int offsetMs;  // how far into a door-clock second the wait starts
    std::int16_t n;
    std::int64_t endMs;
  };
  // The wait ends when the door's count of seconds has moved on by n, not after n full seconds:
  // from 500 ms a wait of 1 ends at 1000, after half a second. Zero and negative values return at
  // once.
  const std::vector<Case> cases = {
      {0, 0, 0}, {0, -3, 0}, {0, 1, 1000}, {0, 2, 2000}, {500, 1, 1000}, {999, 5, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offsetMs << " ms, n " << c.n);
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
    h.clock.Advance(c.offsetMs);
    // A pending function key, a typed character and a lost carrier are all in place before the
    // wait; none may shorten it, and both inputs must still be there afterwards.
    h.keyboard.Press(kScanF8);
    h.Type("x");
    h.Line().carrier = false;
    h.door.WaitSeconds(c.n);
    EXPECT_EQ(h.clock.ms, c.endMs);
    // One sleep covers the whole span; a loop of short polls would show up here as more waits.
    EXPECT_LE(h.clock.waits, 1);
    EXPECT_EQ(h.keyboard.keys.size(), 1u);
    EXPECT_EQ(h.Line().incoming, "x");
  }
}

// The pauses before the door ends are for someone to read its last text; after SIGHUP (the
// line or the sysop's terminal is gone) or SIGTERM (the host ends the door) nobody will, and
// the pause is not sat out.
TEST(WaitSeconds, EndsAtOnceAfterHangupOrTerminationSignals) {
  struct Case {
    const char* name;
    int signal;  // 0: none
    std::int64_t endMs;
  };
  const Case cases[] = {
      {"no signal", 0, 5000},
      {"SIGHUP", SIGHUP, 0},
      {"SIGTERM", SIGTERM, 0},
  };
  // Without handlers the default action of SIGHUP and SIGTERM would kill the test process when the
  // signal is raised.
  InstallSignalHandlers();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The signal record is shared by the whole process, so it is cleared before a case starts and
    // again at its end, or one case's signal would cut short the waits of later tests.
    ClearSignalsForTest();
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
    // The signal comes after Start, so that only the wait meets it. raise returns once the handler
    // has run, so the signal is already noted when the wait begins.
    if (c.signal != 0) std::raise(c.signal);
    h.door.WaitSeconds(5);
    EXPECT_EQ(h.clock.ms, c.endMs);
    ClearSignalsForTest();
  }
}

TEST(ClockRefresh, RewritesTheTimeOnPageZeroWhenTheMinuteChanges) {
  DoorHarness h;  // the fake wall clock starts at 22:13:20
  ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
  h.door.DrawStatus(StatusPage::kCaller);
  const std::uint16_t cursor = 5 * 256 + 7;
  h.console.SetCursor(cursor);
  // The time of day takes columns 74 to 78 of row 23 on the caller page.
  const auto clockText = [&] { return h.Row(23).substr(74, 5); };
  ASSERT_EQ(clockText(), "22:13");

  h.door.ClockRefresh();
  h.clock.AdvanceSeconds(39);  // 22:13:59
  h.door.ClockRefresh();
  EXPECT_EQ(clockText(), "22:13");
  h.clock.AdvanceSeconds(1);  // 22:14:00
  h.door.ClockRefresh();
  EXPECT_EQ(clockText(), "22:14");
  EXPECT_EQ(h.door.Sysop().ClockText(), "22:14");
  EXPECT_EQ(h.console.Grid().At(23, 74).attr, 0x70);
  // The refresh writes on the status row while the door may be in the middle of its own text, so
  // it has to put the cursor back. The caller is sent nothing, since the row belongs to the local
  // screen.
  EXPECT_EQ(h.console.GetCursor(), cursor);
  EXPECT_EQ(h.TakeSent(), "");

  h.door.DrawStatus(StatusPage::kKeys);
  const std::string keysRow = h.Row(23);
  h.clock.AdvanceSeconds(120);
  // The keys page shows no time, so a refresh must leave its row untouched even though two minutes
  // have passed. The next draw of the caller page then takes the present time, 22:16.
  h.door.ClockRefresh();
  EXPECT_EQ(h.Row(23), keysRow);

  h.door.DrawStatus(StatusPage::kCaller);
  EXPECT_EQ(clockText(), "22:16");
}

// Whatever widths the caller's part has, the refreshed row is the row a full redraw at that
// moment gives: no digit of the old time is left beside the new one.
TEST(ClockRefresh, LeavesTheRowAsAFullRedrawWouldDrawIt) {
  struct Case {
    const char* name;
    std::int16_t node;
    std::int32_t speed;
    std::string callerName;
  };
  const std::vector<Case> cases = {
      {"narrow fields", 1, 2400, "JOHN DOE"},
      {"six-digit speed", 1, 115200, "JOHN DOE"},
      {"three-digit node", 123, 9600, "JOHN DOE"},
      {"wide node and speed", 123, 115200, std::string(30, 'N')},
      {"name past the times", 5, 38400, std::string(75, 'N')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;  // 22:13:20
    ASSERT_NO_FATAL_FAILURE(h.Start(true, false, 60));
    h.door.caller.nodeNumber = c.node;
    h.door.caller.connectSpeed = c.speed;
    h.door.caller.callerName = c.callerName;
    h.door.info.startTimeText = "22:13";
    h.door.DrawStatus(StatusPage::kCaller);
    // This call comes before the minute changes, so the later one must work from a row that has
    // already been through a refresh.
    h.door.ClockRefresh();
    h.clock.AdvanceSeconds(40);  // 22:14:00
    h.door.ClockRefresh();
    const std::string refreshed = h.Row(23);
    h.door.DrawStatus(StatusPage::kCaller);
    EXPECT_EQ(refreshed, h.Row(23));
    // The start time begins at column 67, the present time at 74, and a blank closes the row at
    // column 79. The 75-letter name reaches past column 67, so the times must win over it.
    EXPECT_EQ(refreshed.substr(67), "22:13  22:14 ");
  }
}

// The door sleeps in whole slices while it waits for a key, yet the new minute shows within a
// second of the wall clock's, also when the door's seconds do not start on the wall's.
TEST(ClockRefresh, ShowsTheNewMinuteWithinASecondWhileWaiting) {
  for (const std::int64_t offsetMs : {0, 1, 500, 999}) {
    SCOPED_TRACE(offsetMs);
    DoorHarness h;  // 22:13:20 at ms 0; 22:14:00 at ms 40,000
    // The offset is set before Start, so the door begins its count in the middle of a second.
    h.clock.ms = offsetMs;
    ASSERT_NO_FATAL_FAILURE(h.Start(false, false, 60));
    h.door.DrawStatus(StatusPage::kCaller);
    std::int64_t shownAt = -1;
    // An idle poll moves the fake clock by sleeping, which is what brings this loop to its end.
    while (h.clock.ms < 45'000) {
      // A key poll looks at the clock before it sleeps, so what it drew stood from its start.
      const std::int64_t polledAt = h.clock.ms;
      EXPECT_EQ(h.door.GetKey(), kKeyNone);
      if (shownAt < 0 && h.Row(23).substr(74, 5) == "22:14") shownAt = polledAt;
    }
    EXPECT_GE(shownAt, 40'000);
    EXPECT_LE(shownAt, 41'000);
    // Sleeping, not spinning: about one wait a second.
    EXPECT_LE(h.clock.waits, 47);
  }
}

// Nothing here calls ClockRefresh: the polls alone must carry the display over the change at 40 s.
TEST(ClockRefresh, RunsFromIdleKeyPolls) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(false, false, 60));
  h.door.DrawStatus(StatusPage::kCaller);
  while (h.clock.ms < 61'000) EXPECT_EQ(h.door.GetKey(), kKeyNone);
  EXPECT_EQ(h.Row(23).substr(74, 5), "22:14");
}

}  // namespace
}  // namespace tavrin::test

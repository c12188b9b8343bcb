/*
 * Checks the session's whole-second count, its nested time credits and the rounding of minutes
 * left against a fake clock moved by hand. Now, MsToNextSecond and MsOfSecond must agree on second
 * boundaries fixed by the first reading; credits nest, and EndCredit closes the innermost.
 */
#include "door/session_clock.h"

#include <gtest/gtest.h>

#include "support/fakes.h"

namespace tavrin::test {
namespace {

TEST(SessionClock, CountsWholeSecondsOfTheMonotonicClockFromTheFirstReading) {
  FakeClock clock;
  clock.ms = 400;
  SessionClock session(clock);
  const std::int32_t first = session.Now();
  // Seconds start at 400 ms, so the next one begins at 1400.
  EXPECT_EQ(session.MsToNextSecond(), 1000);
  clock.ms += 999;
  EXPECT_EQ(session.Now(), first);
  EXPECT_EQ(session.MsToNextSecond(), 1);
  clock.ms += 1;
  EXPECT_EQ(session.Now(), first + 1);
  EXPECT_EQ(session.MsOfSecond(first + 5), 400 + 5000);
}

TEST(SessionClock, NestedCreditsGiveEachMinuteOnce) {
  FakeClock clock;
  SessionClock session(clock);
  EXPECT_FALSE(session.EndCredit().has_value());
  session.StartCredit();  // a chat
  clock.AdvanceSeconds(120);
  session.StartCredit();  // a shell inside it
  clock.AdvanceSeconds(180);
  EXPECT_EQ(session.EndCredit(), 3);
  // The chat lasted 120 + 180 + 60 seconds, six minutes, less the shell's three.
  clock.AdvanceSeconds(60);
  // The chat's own three minutes; the shell's are not given back again.
  EXPECT_EQ(session.EndCredit(), 3);
  EXPECT_FALSE(session.EndCredit().has_value());
}

TEST(SessionClock, MinutesLeftRoundHalfToEvenAndStayInSixteenBits) {
  struct Case {
    std::int64_t allowance;
    std::int32_t elapsed;
    std::int16_t left;
  };
  // 90 seconds of 10 minutes leave 8.5, which rounds to 8; 89 leave just over 8.5, giving 9.
  for (const Case& c : {Case{10, 0, 10}, Case{10, 30, 10}, Case{10, 90, 8}, Case{10, 91, 8},
                        Case{10, 89, 9}, Case{1, 90, 0}, Case{0, 30, 0}, Case{0, 90, -2},
                        Case{40000, 0, 32767}, Case{-40000, 0, -32768}}) {
    SCOPED_TRACE(testing::Message() << c.allowance << " minutes, " << c.elapsed << " s");
    EXPECT_EQ(SessionClock::MinutesLeft(c.allowance, 1000, 1000 + c.elapsed), c.left);
  }
}

}  // namespace
}  // namespace tavrin::test

#include <algorithm>
#include <limits>
#include <string>

#include "door/door.h"
#include "door/time_text.h"
#include "drivers/signals.h"

namespace tavrin {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kEpoch1980 = 315532800;  // 1 January 1980, 00:00, in seconds since 1970
constexpr std::uint16_t kClockCursor = 23 * 256 + kClockColumn;  // on row 24 counted from 1
constexpr std::int16_t kWarningMinutes = 5;

// Days of the months before month m (1 to 12) in a common year, minus 1.
constexpr int kMonthTable[12] = {-1, 30, 58, 89, 119, 150, 180, 211, 242, 272, 303, 333};

// Seconds since 1 January 1970 of a local date and time, by day numbers counted from 1980.
std::int64_t SecondsFromDate(const LocalTime& t) {
  const std::int64_t y = t.year - 1980;
  const int month = std::clamp(t.month, 1, 12);
  std::int64_t day = 365 * y + (y + 3) / 4 + kMonthTable[month - 1] + t.day;
  if (y % 4 == 0 && month > 2) ++day;
  return day * kSecondsPerDay + t.hour * 3600 + t.minute * 60 + t.second + kEpoch1980;
}

// numerator / denominator (denominator > 0) rounded to the nearest whole number, halves to even.
std::int64_t RoundHalfEvenDiv(std::int64_t numerator, std::int64_t denominator) {
  std::int64_t quotient = numerator / denominator;
  std::int64_t remainder = numerator % denominator;
  if (remainder < 0) {
    --quotient;
    remainder += denominator;
  }
  if (2 * remainder > denominator || (2 * remainder == denominator && quotient % 2 != 0)) {
    ++quotient;
  }
  return quotient;
}

std::int16_t ClampToInt16(std::int64_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

}  // namespace

// Readings count from the wall clock at the first call and move with the monotonic clock after
// it, so a clock adjustment or a daylight-saving change never adds or takes minutes.
std::int32_t Door::DoorClock() {
  if (!clockBaseMs_) {
    clockBaseSeconds_ = static_cast<std::int32_t>(SecondsFromDate(clock_.Now()));
    clockBaseMs_ = clock_.MonotonicMs();
  }
  return static_cast<std::int32_t>(clockBaseSeconds_ +
                                   (clock_.MonotonicMs() - *clockBaseMs_) / 1000);
}

std::int64_t Door::MsOfDoorSecond(std::int64_t s) {
  (void)DoorClock();  // makes sure the clock's base is taken
  return *clockBaseMs_ + (s - clockBaseSeconds_) * 1000;
}

std::int16_t Door::MinutesLeftAt(std::int32_t now) const {
  const std::int64_t allowedSeconds =
      (static_cast<std::int64_t>(info.timeAdjustment) + caller.minutesAtEntry) * 60;
  return ClampToInt16(RoundHalfEvenDiv(allowedSeconds - (now - info.doorStartTime), 60));
}

void Door::TimeLimitCheck() {
  if (info.inChat != 0 || ending_) return;
  if (info.localMode == 0 && info.warningState == 0) info.warningState = 1;

  const std::int32_t now = DoorClock();
  info.timeOfLastCheck = now;
  info.minutesLeft = MinutesLeftAt(now);

  if (info.minutesLeft <= 0) TimeExpired();
  if (info.minutesLeft <= kWarningMinutes && info.warningState == 1) {
    info.warningState = 2;
    WriteRaw(info.warningMessage);
  }
}

void Door::TimeExpired() {
  SetEndReason("time limit");
  EndForLimit();
  PrintColour(colour::kAlert);
  WriteRaw(info.expiryMessage);
  PrintColour(colour::kNormal);
  LeaveDoor();
}

void Door::AdjustTime(std::int64_t minutes) {
  constexpr std::int64_t kLowest = std::numeric_limits<std::int16_t>::min();
  const std::int64_t highest = std::min<std::int64_t>(std::numeric_limits<std::int16_t>::max(),
                                                      kMaxAllowance - caller.minutesAtEntry);
  info.timeAdjustment = static_cast<std::int16_t>(
      std::clamp<std::int64_t>(info.timeAdjustment + minutes, kLowest, std::max(highest, kLowest)));
}

// Looks at the wall clock once a door-clock second, so the status line shows a new minute at
// most a second late: every waiting loop wakes at each such second (WaitForInput).
void Door::ClockRefresh() {
  const std::int32_t now = DoorClock();
  if (refreshStarted_ && now == lastRefresh_) return;
  refreshStarted_ = true;
  lastRefresh_ = now;
  if (info.statusPage0Shown == 0) return;
  const std::string text = HourMinuteText(clock_.Now());
  if (text == info.clockText) return;
  info.clockText = text;
  const std::uint16_t cursor = console_.GetCursor();
  console_.SetCursor(kClockCursor);
  console_.WriteAtCursor(info.clockText);
  console_.SetCursor(cursor);
}

// Each running credit has its own mark. Ending the innermost one gives back its minutes and
// moves the outer marks forward by the same time, so those minutes are not given back again.
void Door::StartTimeCredit() {
  creditMarks_.push_back(DoorClock());
}

void Door::EndTimeCredit() {
  if (!creditMarks_.empty()) {
    const std::int32_t elapsed = DoorClock() - creditMarks_.back();
    creditMarks_.pop_back();
    AdjustTime(RoundHalfEvenDiv(elapsed, 60));
    for (std::int32_t& mark : creditMarks_) mark += elapsed;
  }
  TimeLimitCheck();
}

// Sleeps until the door clock has advanced by n seconds; readings change at whole seconds of
// the monotonic clock, so one sleep to that boundary is enough unless a signal cuts it short.
// Every pause of the door comes before it ends (the goodbye, the fatal error, a throw-out),
// for someone to read the last text; after SIGHUP or SIGTERM nobody will, and the host wants
// the door gone, so a recorded signal ends the pause at once.
void Door::WaitSeconds(std::int16_t n) {
  // The text before a pause (a goodbye, an error) reaches the caller before the pause.
  FlushOutput();
  const std::int32_t start = DoorClock();
  for (;;) {
    if (HangupSignalled() || TerminateSignalled()) return;
    const std::int32_t now = DoorClock();
    const std::int64_t secondsToGo = static_cast<std::int64_t>(start) + n - now;
    if (secondsToGo <= 0) return;
    const std::int64_t msIntoSecond = (clock_.MonotonicMs() - *clockBaseMs_) % 1000;
    // The signal pipe wakes the sleep for a signal that came just before it began.
    const int signalFd = SignalFd();
    clock_.WaitForInput(std::span<const int>(&signalFd, signalFd >= 0 ? 1 : 0),
                        static_cast<int>(secondsToGo * 1000 - msIntoSecond));
    // A signal cuts the sleep short; a resized sysop terminal is redrawn before sleeping on.
    console_.Idle();
  }
}

}  // namespace tavrin

#include <algorithm>
#include <limits>
#include <string>

#include "door/door.h"
#include "drivers/signals.h"

namespace tavrin {

namespace {

constexpr std::int16_t kWarningMinutes = 5;

}  // namespace

std::int32_t Door::DoorClock() {
  return sessionClock_.Now();
}

std::int16_t Door::MinutesLeftAt(std::int32_t now) const {
  return SessionClock::MinutesLeft(
      static_cast<std::int64_t>(info.timeAdjustment) + caller.minutesAtEntry, info.doorStartTime,
      now);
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

void Door::ClockRefresh() {
  sysop_.RefreshClock(DoorClock());
}

void Door::StartTimeCredit() {
  sessionClock_.StartCredit();
}

void Door::EndTimeCredit() {
  if (const std::optional<std::int64_t> minutes = sessionClock_.EndCredit()) AdjustTime(*minutes);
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
    const std::int64_t msIntoSecond = 1000 - sessionClock_.MsToNextSecond();
    // The signal pipe wakes the sleep for a signal that came just before it began.
    const int signalFd = SignalFd();
    clock_.WaitForInput(std::span<const int>(&signalFd, signalFd >= 0 ? 1 : 0),
                        static_cast<int>(secondsToGo * 1000 - msIntoSecond));
    // A signal cuts the sleep short; a resized sysop terminal is redrawn before sleeping on.
    console_.Idle();
  }
}

}  // namespace tavrin

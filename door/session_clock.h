#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "drivers/clock.h"

namespace tavrin {

// The session's clock: door-clock seconds, counted from the wall clock at the first reading and
// moved by the monotonic clock after it, so a clock adjustment or a daylight-saving change never
// adds or takes minutes; and the running time credits (the sysop's shell and chat), whose time
// is given back to the caller.
class SessionClock {
 public:
  explicit SessionClock(Clock& clock) : clock_(clock) {}

  // The door clock in seconds; the first reading takes the clock's base.
  std::int32_t Now();
  // The monotonic millisecond at which the door clock reads second s.
  std::int64_t MsOfSecond(std::int64_t s);
  // Milliseconds from now until the door clock reads its next second (1 to 1000).
  std::int64_t MsToNextSecond();

  // A credit starts now; credits nest.
  void StartCredit();
  // Ends the innermost credit and gives the minutes it ran, rounded half to even; the outer
  // credits' marks move forward by its time, so those minutes are not given back again.
  // Nothing when no credit runs.
  std::optional<std::int64_t> EndCredit();

  // The minutes left of an allowance that began at door-clock second start, rounded half to
  // even and held to the 16-bit range the prompt shows.
  static std::int16_t MinutesLeft(std::int64_t allowanceMinutes, std::int32_t start,
                                  std::int32_t now);

 private:
  Clock& clock_;
  std::optional<std::int64_t> baseMs_;
  std::int32_t baseSeconds_ = 0;
  // One mark per running credit, innermost last.
  std::vector<std::int32_t> creditMarks_;
};

}  // namespace tavrin

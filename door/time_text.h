#pragma once

#include <cstdio>
#include <string>

#include "drivers/clock.h"

namespace tavrin {

// The column (counted from 0) of the clock on the first row of status page 0; the time the
// door started stands seven columns before it.
constexpr int kClockColumn = 74;

// The time of day as the status lines show it: hh:mm, 24-hour.
inline std::string HourMinuteText(const LocalTime& t) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", t.hour % 100, t.minute % 100);
  return text;
}

}  // namespace tavrin

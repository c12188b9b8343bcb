#pragma once

#include <cstdio>
#include <string>

#include "drivers/clock.h"

namespace tavrin {

// The time of day as the status lines show it: hh:mm, 24-hour.
inline std::string HourMinuteText(const LocalTime& t) {
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", t.hour % 100, t.minute % 100);
  return text;
}

}  // namespace tavrin

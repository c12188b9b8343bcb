#include "drivers/line_speed.h"

#include <utility>

namespace tavrin {

namespace {

// Every speed from 50 to 460800 bits per second that the platform has a constant for.
constexpr std::pair<std::int64_t, speed_t> kSpeeds[] = {
    {50, B50},         {75, B75},     {110, B110},   {134, B134},     {150, B150},
    {200, B200},       {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},     {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
};

}  // namespace

std::optional<speed_t> TermiosSpeed(std::int64_t bitsPerSecond) {
  for (const auto& [bps, constant] : kSpeeds)
    if (bps == bitsPerSecond) return constant;
  return std::nullopt;
}

}  // namespace tavrin

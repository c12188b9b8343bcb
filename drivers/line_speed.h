#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>

namespace tavrin {

// The termios speed constant for a serial line set to bitsPerSecond, the speed a drop file
// gives (its readers take the number at the start of the field, so "115200 BPS" is 115200).
// None for 0, a local caller's speed (B0 would hang a real line up), for negative speeds, for
// speeds termios has no constant for (14400, 28800, 33600, ...) and for those above 460800.
// Only real serial devices are set; on a pty, a socket or pipes the speed is only shown.
[[nodiscard]] std::optional<speed_t> TermiosSpeed(std::int64_t bitsPerSecond);

}  // namespace tavrin

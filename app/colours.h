#pragma once

#include <string_view>

namespace tavrin {

// The colour sequences the directory's screens send through PrintColour (colour mode only).
inline constexpr std::string_view kRed = "\x1b[0;1;31m";
inline constexpr std::string_view kGreen = "\x1b[0;1;32m";
inline constexpr std::string_view kYellow = "\x1b[0;1;33m";
inline constexpr std::string_view kCyan = "\x1b[0;1;36m";
inline constexpr std::string_view kWhite = "\x1b[0;1;37m";

}  // namespace tavrin

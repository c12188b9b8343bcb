#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace tavrin {

// The colour sequences of every screen the door and the directory show. They are sent only to
// a caller in colour mode: through PrintColour, or inside the coloured form of a Prompt.
namespace colour {

// A whole colour: attributes reset, bright, one foreground.
inline constexpr char kRed[] = "\x1b[0;1;31m";
inline constexpr char kGreen[] = "\x1b[0;1;32m";
inline constexpr char kYellow[] = "\x1b[0;1;33m";
inline constexpr char kCyan[] = "\x1b[0;1;36m";
inline constexpr char kWhite[] = "\x1b[0;1;37m";

// The colours of the door's own texts.
inline constexpr const char (&kNormal)[sizeof kYellow] = kYellow;  // after every prompt
inline constexpr const char (&kAlert)[sizeof kRed] = kRed;         // time up, throw-out, errors
inline constexpr const char (&kInput)[sizeof kWhite] = kWhite;     // what the caller types

// A foreground alone, keeping brightness and background (inside menus and prompts).
inline constexpr char kFgRed[] = "\x1b[31m";
inline constexpr char kFgGreen[] = "\x1b[32m";
inline constexpr char kFgYellow[] = "\x1b[33m";
inline constexpr char kFgCyan[] = "\x1b[36m";
inline constexpr char kFgWhite[] = "\x1b[37m";

// Bright red, and bright yellow, on black: the MORE prompt's and the any-key prompt's start.
inline constexpr char kRedOnBlack[] = "\x1b[1;31;40m";
inline constexpr char kYellowOnBlack[] = "\x1b[1;33;40m";

// Every attribute back to the terminal's default.
inline constexpr char kReset[] = "\x1b[0m";

}  // namespace colour

// A text fixed at compile time.
template <std::size_t N>
struct FixedText {
  std::array<char, N> bytes{};
  constexpr std::string_view View() const { return {bytes.data(), N}; }
  constexpr operator std::string_view() const { return View(); }
};

// Joins string literals (the colours above among them) into one text at compile time, so a
// coloured prompt is written with the colours' names.
template <std::size_t... N>
consteval FixedText<((N - 1) + ...)> Join(const char (&... parts)[N]) {
  FixedText<((N - 1) + ...)> text;
  std::size_t at = 0;
  ((std::copy_n(parts, N - 1, text.bytes.begin() + static_cast<std::ptrdiff_t>(at)), at += N - 1),
   ...);
  return text;
}

// What the caller is shown at a question or a menu line, in its two forms: plain, and with
// colour sequences for a caller in colour mode. Door::ShowPrompt picks the form.
struct Prompt {
  std::string_view plain;
  std::string_view coloured;
};

}  // namespace tavrin

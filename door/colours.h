#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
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

namespace join_detail {
// What Join takes: string literals and char arrays (their final NUL left out), and FixedTexts.
template <class T>
struct Piece;
template <std::size_t N>
struct Piece<char[N]> {
  static constexpr std::size_t kSize = N - 1;
  static constexpr const char* Data(const char (&text)[N]) { return text; }
};
template <std::size_t N>
struct Piece<FixedText<N>> {
  static constexpr std::size_t kSize = N;
  static constexpr const char* Data(const FixedText<N>& text) { return text.bytes.data(); }
};
}  // namespace join_detail

// Joins string literals (the colours above among them) and fixed texts (the cursor moves
// below) into one text at compile time, so a coloured prompt is written with their names.
template <class... Parts>
consteval FixedText<(join_detail::Piece<Parts>::kSize + ...)> Join(const Parts&... parts) {
  FixedText<(join_detail::Piece<Parts>::kSize + ...)> text;
  std::size_t at = 0;
  ((std::copy_n(join_detail::Piece<Parts>::Data(parts), join_detail::Piece<Parts>::kSize,
                text.bytes.begin() + static_cast<std::ptrdiff_t>(at)),
    at += join_detail::Piece<Parts>::kSize),
   ...);
  return text;
}

// Cursor moves the door's screens use, on the caller's screen and the sysop's mirror alike.
namespace cursor {

inline constexpr char kClearScreen[] = "\x1b[2J";
inline constexpr char kHome[] = "\x1b[H";
inline constexpr char kEraseToEndOfLine[] = "\x1b[K";

// ESC [ n C: the cursor n columns right. A coloured menu moves over its runs of blanks so.
template <int N>
consteval auto RightBy() {
  static_assert(N > 0 && N < 1000);
  constexpr std::size_t kDigits = N >= 100 ? 3 : N >= 10 ? 2 : 1;
  FixedText<kDigits + 3> text;
  text.bytes[0] = '\x1b';
  text.bytes[1] = '[';
  int n = N;
  for (std::size_t i = kDigits; i > 0; --i, n /= 10)
    text.bytes[1 + i] = static_cast<char>('0' + n % 10);
  text.bytes[kDigits + 2] = 'C';
  return text;
}
template <int N>
inline constexpr auto kRight = RightBy<N>();

// ESC [ n D: the cursor n columns left.
inline std::string LeftBy(int n) {
  return "\x1b[" + std::to_string(n) + "D";
}
// ESC [ row ; column H: the cursor to a place on the screen, counted from 1.
inline std::string At(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace cursor

// What the caller is shown at a question or a menu line, in its two forms: plain, and with
// colour sequences for a caller in colour mode. Door::ShowPrompt picks the form.
struct Prompt {
  std::string_view plain;
  std::string_view coloured;
};

}  // namespace tavrin

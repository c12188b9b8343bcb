#pragma once

#include <cstddef>
#include <string_view>

namespace tavrin {

// One character of UTF-8 read from the front of a text. Only well-formed UTF-8 is a character:
// overlong forms, surrogates and code points past U+10FFFF are broken (the range of a lead's
// second byte shuts them out), and so is a byte that starts no character (a stray continuation
// byte, 0xC0, 0xC1, 0xF5..0xFF). A byte that cannot continue a character ends it as broken
// without being part of it, so that the byte can be read on its own. (The encoder is AppendUtf8
// in drivers/cp437.h.)
struct Utf8Step {
  enum class Kind {
    kCharacter,   // c, in `length` bytes
    kIncomplete,  // the text ends inside a character whose bytes so far all fit
    kBroken,      // the first `length` bytes are no character
  };
  Kind kind;
  std::size_t length;
  char32_t c = 0;
};

inline constexpr std::size_t kMaxUtf8Length = 4;

// Reads the character at the front of text, which is not empty.
Utf8Step DecodeUtf8Front(std::string_view text);

}  // namespace tavrin

#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin {

// The Unicode character the PC shows for a code page 437 byte. The control range (1..31, 127)
// maps to the PC's glyphs for those bytes (24 and 25 are the arrows of the status line) and
// byte 0 to a blank, since the grid holds characters, never controls.
char32_t Cp437ToUnicode(std::uint8_t byte);

// The byte of code page 437's upper half (0x80..0xFF) that shows c, if there is one. Used for
// keyboard input, where a control-range glyph must not turn into a control character.
std::optional<std::uint8_t> UnicodeToCp437High(char32_t c);

// Appends the UTF-8 form of c (which must be a valid code point).
void AppendUtf8(std::string& out, char32_t c);

}  // namespace tavrin

#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "drivers/ascii.h"

namespace tavrin::sysop {

// Stored text (code page 437) as UTF-8 for the sysop's terminal and the exported files. Control
// bytes become blanks, as the door shows them, so no output carries a live control byte.
std::string ToUtf8(std::string_view cp437);
// The same, appended to out.
void AppendUtf8Text(std::string& out, std::string_view cp437);

// UTF-8 text (a command-line value, an imported field) as code page 437 bytes. Fails, saying
// why, for text that is not UTF-8, holds a control character, or holds a character code page
// 437 has no byte for.
struct Cp437Text {
  std::optional<std::string> bytes;
  std::string problem;  // when bytes is empty
};
Cp437Text FromUtf8(std::string_view utf8);

// A value the sysop gave (UTF-8, or bytes that are not), quoted in a message to the terminal:
// control characters (C0, DEL, C1) and bytes that are not UTF-8 become blanks, so no message
// carries a live control, and a long value is cut short after maxCharacters with "...".
std::string ShownValue(std::string_view given, std::size_t maxCharacters = 40);

// A stored field is blank-filled to its width; this takes the blanks off.
using ascii::WithoutTrailingBlanks;

}  // namespace tavrin::sysop

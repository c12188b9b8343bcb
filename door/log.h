#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// A run-time failure's number in words for the log ("error 61, disk full").
[[nodiscard]] std::string DoorErrorText(int code);
// A caller's text (a name, a board's name; code page 437) as a part of a log line: in UTF-8,
// with blanks for control bytes, so it can never start a line of its own.
[[nodiscard]] std::string CallerTextForLog(std::string_view text);

}  // namespace tavrin

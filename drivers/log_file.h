#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// Appends line (which should end with a newline) to the file at path, creating it (mode 0640
// before the umask) when it is not there. The line goes in one write() on a descriptor opened
// with O_APPEND, so lines of several doors appending at once never interleave. The file is
// opened without waiting (a FIFO with no reader is refused) and closed again, so a log a sysop
// rotates away is followed. Returns false when any of it failed; nothing is retried, since a
// second write could split the line.
bool AppendLogLine(const std::string& path, std::string_view line);

}  // namespace tavrin

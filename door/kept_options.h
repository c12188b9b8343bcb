#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "door/command_line.h"

namespace tavrin {

// The directory the door works in (as with -C) when a host started it through a link kept in
// the door's directory: hosts that exec a bare program path in their own working directory can
// name neither options nor a directory. It is the directory part of the program's path as the
// host gave it (argv[0], not followed through the link), taken only when -C is not given, the
// configuration file's name is relative, the working directory holds nothing of that name and
// the program's directory holds it.
[[nodiscard]] std::optional<std::string> LinkedDoorDirectory(const CommandLineOptions& options,
                                                             std::string_view programPath);

// Where the configuration file is looked for before the door enters its directory:
// options.configPath, in options.doorDirectory when that is given and the path is relative.
[[nodiscard]] std::string KeptOptionsFile(const CommandLineOptions& options);

// Line 5 of that file: options kept with the door for hosts that cannot pass any. None when the
// file is not a readable regular file (a FIFO or a device is never opened for reading in a way
// that waits) or has no fifth line. A line longer than kMaxLineLength is cut one byte past it,
// so it shows as longer; no more of the file is read.
[[nodiscard]] std::optional<std::string> KeptOptionsLine(const CommandLineOptions& options);

// The command line the door runs with: the arguments, the door's directory by the link rule
// above, and the options kept in line 5 of the configuration file found there (the arguments
// win where both give one; a refused line 5 is a refused command line).
[[nodiscard]] CommandLine DoorCommandLine(int argc, const char* const* argv);

}  // namespace tavrin

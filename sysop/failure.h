#pragma once

#include <string>

namespace tavrin::sysop {

// A value the command cannot take (a bad field, no such entry, a file import does not read): the
// tool prints the message, one line, and exits with 2, and no file has been touched.
struct UsageError {
  std::string message;
};

// A command that could not be carried out (a file that cannot be read or written, files the
// command cannot work on): the tool prints the message and exits with 1; the directory files
// are as they were.
struct CommandFailure {
  std::string message;
};

// The message for a run-time failure of the door's own file code, by its error number.
std::string DescribeDoorFailure(int code);

}  // namespace tavrin::sysop

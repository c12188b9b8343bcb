#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tavrin::sysop {

// The commands that look after the directory in the working directory. Each writes what it has
// to say to out and returns the exit code: 0 done (for check: no problems), 1 problems found or
// left. A bad value throws UsageError, a failure CommandFailure; neither leaves a file changed.

int ListCommand(std::ostream& out);
int ShowCommand(std::int32_t n, std::ostream& out);
int CheckCommand(std::ostream& out);
int RepairCommand(std::ostream& out);
int RemoveCommand(std::vector<std::int32_t> numbers, std::ostream& out);

// New values of an entry's fields as given on the command line (UTF-8); unset ones stay.
struct EntryChanges {
  std::optional<std::string> name, city, state, phone, speed, software;
};
int EditCommand(std::int32_t n, const EntryChanges& changes, std::ostream& out);

}  // namespace tavrin::sysop

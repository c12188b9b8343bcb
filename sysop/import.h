#pragma once

#include <ostream>
#include <string>

namespace tavrin::sysop {

// Adds the boards of a CSV or JSON file as export writes them (told apart by their first
// character). Each entry is checked as the add form checks it; then all that pass are appended
// with their descriptions under one hold of the door's locks, through the door's own record
// code (DirectoryAppend), so doors may run meanwhile. An entry the form would refuse (a bad
// field, a phone already on file or twice in the file) is listed with the reason and the rest
// go in. With dryRun nothing is written; the report is the same.
// Returns 0 when every entry went in (or would), 1 when some were refused.
int ImportCommand(const std::string& path, bool dryRun, std::ostream& out);

}  // namespace tavrin::sysop

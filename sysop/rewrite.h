#pragma once

#include <string>

#include "sysop/directory.h"

namespace tavrin::sysop {

// Replaces both directory files with new contents while held holds them under the exclusive
// lock. Each new file is written beside the old one under a temporary name, given the old
// one's owner and mode and flushed to disk; the files as they were are kept as tavrin.dat.bak
// and longdesc.dat.bak (always both, so the pair matches); then the new files are renamed into
// place. A door waiting for a lock meanwhile takes it on the new file; a door reading the old
// one keeps reading it. A failure before the renames leaves every file as it was (throws
// CommandFailure). A file that was missing and would be empty stays missing.
void ReplaceDirectoryFiles(const HeldDirectory& held, const std::string& entries,
                           const std::string& descriptions);

// What the output says after a rewrite.
inline constexpr const char* kBackupNote =
    "kept the previous files as tavrin.dat.bak and longdesc.dat.bak";

}  // namespace tavrin::sysop

#pragma once

#include <string>
#include <vector>

#include "sysop/directory.h"

namespace tavrin::sysop {

// What becomes of the backup pair in a rewrite.
enum class Backup {
  kAlways,  // the files as they were become tavrin.dat.bak and longdesc.dat.bak
  // The same, except where the files are out of step and the backup pair there is in step:
  // that pair, the last good copy, is kept (a repair's input is never a better one).
  kKeepGoodPair,
};

// Replaces both directory files with new contents while held holds them under the pair's
// exclusive lock. Each new file, and each backup, is written in the directory that really holds
// the files (behind a link: the link is kept and the file behind it replaced) under a temporary
// name that says which run made it, given the old file's owner, group and mode and flushed to
// disk. Then a record listing the renames is put in place in one rename: the commit. Before it,
// a failure removes the temporary files and leaves every file as it was (throws CommandFailure);
// after it, the renames are made, and one that fails is made by the next holder of the lock (a
// door or this tool), so the pair is always the old one or the new one. Refused, changing
// nothing, when the old files' owner, group and mode cannot be given to the new ones or this
// user may not write the old files. A file that was missing and would be empty stays missing.
// Returns true when the backups were written, false when a good pair was kept.
bool ReplaceDirectoryFiles(const HeldDirectory& held, const std::string& entries,
                           const std::string& descriptions, Backup backup = Backup::kAlways);

// Removes the temporary files of rewrites whose run has ended (a kill leaves them) from the
// directory that holds the files; returns one line for each that is kept, with the reason.
std::vector<std::string> RemoveDeadLeftovers(const HeldDirectory& held);

// What the output says after a rewrite.
inline constexpr const char* kBackupNote =
    "kept the previous files as tavrin.dat.bak and longdesc.dat.bak";
inline constexpr const char* kKeptBackupNote =
    "kept tavrin.dat.bak and longdesc.dat.bak as they were: they are the last pair in step";

}  // namespace tavrin::sysop

#pragma once

#include <cstddef>
#include <ostream>
#include <string>

namespace tavrin::sysop {

// The largest file import reads: a full directory's export (32,767 boards, every field and
// description line full of characters that take three bytes in UTF-8) is about 40 MB as JSON,
// the larger of the two formats import reads.
inline constexpr std::size_t kMaxImportBytes = std::size_t{64} << 20;

struct ImportOptions {
  bool dryRun = false;  // only report
  bool update = false;  // a board whose phone is on file changes that entry instead of refused
};

// Adds the boards of a CSV or JSON file as export writes them or as a spreadsheet saves an
// export again: a UTF-8 byte-order mark, CR LF, ';' as the separator, the columns in any order by
// their header names, trailing empty cells left off, the dates and phones in their common
// writings. The file is a regular file of at most kMaxImportBytes; a file of another kind is
// named in one sentence (UsageError). Every board is checked first, each told with every
// problem and the file's line number; a board whose phone is on file is refused ("entry N" is
// always an entry's number in the directory), or with update replaces that entry's fields and
// description in one rewrite of the pair (ReplaceDirectoryFiles). New boards are appended with
// their descriptions under one hold of the door's locks, through the door's own record code
// (DirectoryAppend), so doors may run meanwhile. Returns 0 when every board went in (or would),
// 1 when some were refused.
int ImportCommand(const std::string& path, const ImportOptions& options, std::ostream& out);

}  // namespace tavrin::sysop

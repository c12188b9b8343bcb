#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "sysop/directory.h"

namespace tavrin::sysop {

enum class ExportFormat { kCsv, kJson, kSyncterm, kHtml };

// The whole directory with the descriptions, in UTF-8 (control bytes as blanks, as the door
// shows them): CSV per RFC 4180 with a header line, a JSON array of objects, SyncTERM's dialing
// directory (syncterm.lst), or one standalone HTML page with a table to sort and filter.
std::string ExportText(const DirectoryFiles& files, ExportFormat format);

// Writes the export to outputPath (written beside under a temporary name and renamed into
// place), or to out when there is none.
int ExportCommand(ExportFormat format, const std::optional<std::string>& outputPath,
                  std::ostream& out);

// The columns of the CSV export, in order; import reads the same.
inline constexpr const char* kExportColumns[] = {
    "ref",      "name",       "city",         "state",         "phone",         "max_baud",
    "bbs_type", "entered_by", "date_entered", "description_1", "description_2", "description_3"};

}  // namespace tavrin::sysop

#pragma once

#include <array>
#include <cstddef>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "directory/entry_fields.h"
#include "sysop/directory.h"

namespace tavrin::sysop {

enum class ExportFormat { kCsv, kJson, kSyncterm, kHtml };

// What the web page says above its table: its title (UTF-8) and when it was made.
struct HtmlHeading {
  std::string title = "BBS Directory";
  std::time_t made = 0;
};

// The whole directory with the descriptions, in UTF-8 (control bytes as blanks, as the door
// shows them): CSV per RFC 4180 with a header line, a JSON array of objects, SyncTERM's dialing
// directory (syncterm.lst), or one standalone HTML page with a table to sort and filter.
std::string ExportText(const DirectoryFiles& files, ExportFormat format,
                       const HtmlHeading& heading = {});

// Writes the export to outputPath (a file created new beside it, then renamed into place; never
// one of the directory's own files), or to out when there is none. The web page is titled with
// title, else with the board's name from line 2 of tavrin.cnf in the working directory.
int ExportCommand(ExportFormat format, const std::optional<std::string>& outputPath,
                  std::ostream& out, const std::optional<std::string>& title = std::nullopt);

// The columns of the CSV export, in order, and the keys of the JSON export's objects: the
// reference number, every field of the table by its key, the description's three lines. Import
// reads the same.
inline constexpr std::size_t kExportColumnCount = 1 + kEntryFieldCount + 3;
constexpr std::array<const char*, kExportColumnCount> ExportColumns() {
  std::array<const char*, kExportColumnCount> columns{};
  columns[0] = "ref";
  for (std::size_t i = 0; i < kEntryFieldCount; ++i) columns[1 + i] = kEntryFields[i].key;
  columns[1 + kEntryFieldCount] = "description_1";
  columns[2 + kEntryFieldCount] = "description_2";
  columns[3 + kEntryFieldCount] = "description_3";
  return columns;
}
inline constexpr std::array<const char*, kExportColumnCount> kExportColumns = ExportColumns();

// A spreadsheet takes a CSV field that begins with =, +, -, @, a tab or a CR as a formula. Such a
// field is written after an apostrophe, by which a spreadsheet shows it as text, and import takes
// the apostrophe off again. A field whose apostrophes come before one of those characters gets
// one more, so that import gives back every field as it was stored. True when text (UTF-8) is a
// field that export marks so.
bool NeedsTextMark(std::string_view text);

}  // namespace tavrin::sysop

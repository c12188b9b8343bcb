#include "sysop/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "directory/data_file.h"
#include "directory/records.h"
#include "drivers/ascii.h"
#include "drivers/failure.h"
#include "drivers/file_io.h"
#include "drivers/utf8.h"
#include "sysop/commands.h"
#include "sysop/directory.h"
#include "sysop/entry_values.h"
#include "sysop/export.h"
#include "sysop/failure.h"
#include "sysop/rewrite.h"
#include "sysop/text.h"

namespace tavrin::sysop {

namespace {

constexpr std::size_t kColumns = std::size(kExportColumns);
// The columns by their place in kExportColumns: the number, the field table's rows, the lines.
constexpr std::size_t kRef = 0;
constexpr std::size_t kFirstField = 1;
constexpr std::size_t kFirstLine = kFirstField + kEntryFieldCount;

constexpr std::size_t ColumnOf(std::string BbsRecord::*member) {
  for (std::size_t i = 0; i < kEntryFieldCount; ++i)
    if (kEntryFields[i].member == member) return kFirstField + i;
  return kColumns;
}
constexpr std::size_t kName = ColumnOf(&BbsRecord::name);

// A field a board may leave out: the date (today).
constexpr bool MayBeLeftOut(const EntryField& field) {
  return field.rule == FieldRule::kDate;
}

// The columns a row may leave empty or off: the number (the append gives it), the fields that
// may be left out and the description's lines (blank).
bool MayBeEmpty(std::size_t column) {
  return column == kRef || column >= kFirstLine ||
         MayBeLeftOut(kEntryFields[column - kFirstField]);
}

// The columns import needs, by their names.
std::string NeededColumns() {
  std::string list;
  for (const EntryField& f : kEntryFields)
    if (!MayBeLeftOut(f)) list += (list.empty() ? "" : ", ") + std::string(f.key);
  return list;
}

constexpr const char* kReads = "import reads the CSV and JSON exports of tavrin-sysop";

// One board as the file gives it, its fields in the order of kExportColumns (UTF-8), with the
// line of the file it begins on; or why the file's record cannot be one.
struct Given {
  std::size_t line = 0;
  std::array<std::string, kColumns> fields;
  bool described = true;  // JSON's null description: none given
  bool dated = true;      // JSON without a date: today
  std::vector<std::string> problems;
};

// What a file holds: its boards, and notes on what was not read.
struct GivenFile {
  std::vector<Given> boards;
  std::vector<std::string> notes;
};

[[noreturn]] void NotRead(const std::string& path, const std::string& why) {
  throw UsageError{path + " " + why};
}

// The file's bytes: a regular file of at most kMaxImportBytes, read no further than that, so a
// device or a file that grows is never read on without end.
std::string ReadImportFile(const std::string& path) {
  // A device is refused before it is opened (opening one may act), and again once open, in case
  // the name was changed in between.
  struct stat named {};
  if (::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
    NotRead(path, std::string("is not a regular file; ") + kReads);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) throw UsageError{"cannot read " + path + ": " + std::strerror(errno)};
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0)
    throw UsageError{"cannot read " + path + ": " + std::strerror(errno)};
  if (!S_ISREG(status.st_mode)) NotRead(path, std::string("is not a regular file; ") + kReads);
  const std::string tooLarge = "is larger than import reads (" +
                               std::to_string(kMaxImportBytes >> 20) +
                               " MiB; a full directory's export is at most about 40 MB)";
  if (static_cast<std::uint64_t>(status.st_size) > kMaxImportBytes) NotRead(path, tooLarge);
  std::string text(static_cast<std::size_t>(status.st_size) + 1, '\0');
  std::size_t have = 0;
  for (;;) {
    if (have == text.size()) {
      if (text.size() > kMaxImportBytes) NotRead(path, tooLarge);
      text.resize(std::min(text.size() * 2 + 4096, kMaxImportBytes + 1));
    }
    const ssize_t n = ::read(fd.Get(), text.data() + have, text.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw UsageError{"cannot read " + path + ": " + std::strerror(errno)};
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  text.resize(have);
  return text;
}

std::size_t LineAt(std::string_view text, std::size_t at) {
  std::size_t line = 1;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) line += text[i] == '\n' ? 1 : 0;
  return line;
}

// The text without a UTF-8 byte-order mark (a spreadsheet's "CSV UTF-8" begins with one); a
// file that is not UTF-8 text is named.
std::string_view TextOf(std::string_view bytes, const std::string& path) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
    NotRead(path, "is UTF-16 text; import reads UTF-8 (a spreadsheet's \"CSV UTF-8\")");
  if (bytes.find_first_not_of(" \t\r\n") == std::string_view::npos) NotRead(path, "is empty");
  for (std::size_t at = 0; at < bytes.size();) {
    // ASCII, the most of any export, is passed over eight bytes at a time.
    std::uint64_t word;
    if (at + 8 <= bytes.size() &&
        (std::memcpy(&word, bytes.data() + at, 8), (word & 0x8080808080808080ULL) == 0)) {
      at += 8;
      continue;
    }
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    const Utf8Step step = DecodeUtf8Front(bytes.substr(at));
    if (step.kind != Utf8Step::Kind::kCharacter)
      NotRead(path, "is not UTF-8 text (line " + std::to_string(LineAt(bytes, at)) +
                        "); import reads UTF-8 (a spreadsheet's \"CSV UTF-8\")");
    at += step.length;
  }
  return bytes;
}

// RFC 4180 records: fields split at the separator, quoted fields with doubled quotes and line
// breaks inside, records ending in CR LF, LF or CR; blank lines between records are skipped.
// Each record comes with the line it begins on.
struct CsvRecord {
  std::size_t line;
  std::vector<std::string> fields;
};

std::vector<CsvRecord> CsvRecords(std::string_view text, char separator, const std::string& path) {
  std::vector<CsvRecord> records;
  // About a record a line.
  records.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
  CsvRecord record{1, {}};
  std::string field;
  std::size_t line = 1;
  std::size_t quoteLine = 0;
  bool quoted = false;
  bool fieldStarted = false;
  auto endRecord = [&] {
    if (fieldStarted || !record.fields.empty()) {
      record.fields.push_back(std::move(field));
      records.push_back(std::move(record));
    }
    const std::size_t width = records.empty() ? 0 : records.back().fields.size();
    record = CsvRecord{line + 1, {}};
    // The next record most likely has as many fields as this one.
    record.fields.reserve(width);
    field.clear();
    fieldStarted = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    if (quoted) {
      if (c == '\n' || (c == '\r' && !crlf)) ++line;
      if (c != '"') {
        const std::size_t end = std::min(text.find_first_of("\"\r\n", i + 1), text.size());
        field.append(text, i, end - i);
        i = end - 1;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == '"' && field.empty()) {
      quoted = true;
      quoteLine = line;
      fieldStarted = true;
    } else if (c == separator) {
      record.fields.push_back(std::move(field));
      field.clear();
      fieldStarted = true;
    } else if (crlf) {
      // the record ends at the LF
    } else if (c == '\n' || c == '\r') {
      endRecord();
      ++line;
    } else {
      // A run of plain characters goes into the field at once.
      std::size_t end = i + 1;
      while (end < text.size() && text[end] != separator && text[end] != '\n' && text[end] != '\r')
        ++end;
      field.append(text, i, end - i);
      i = end - 1;
      fieldStarted = true;
    }
  }
  if (quoted)
    NotRead(path, "is not a CSV export: a quoted field that begins on line " +
                      std::to_string(quoteLine) + " never ends");
  endRecord();
  return records;
}

// The separator a header line uses: a comma, or a semicolon where a spreadsheet set to a
// language that writes decimal commas saved the file.
char SeparatorOf(std::string_view text) {
  std::size_t commas = 0;
  std::size_t semicolons = 0;
  bool quoted = false;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    commas += c == ',' ? 1 : 0;
    semicolons += c == ';' ? 1 : 0;
  }
  return semicolons > commas ? ';' : ',';
}

// A field as export wrote it, without the apostrophe that marks a formula's characters as text.
std::string Unmarked(std::string field) {
  if (!field.empty() && field.front() == '\'' && NeedsTextMark(field)) field.erase(0, 1);
  return field;
}

std::string ColumnList(std::size_t from, std::size_t to) {
  std::string list;
  for (std::size_t c = from; c < to; ++c)
    list += (list.empty() ? "" : ", ") + std::string(kExportColumns[c]);
  return list;
}

GivenFile FromCsv(std::string_view text, const std::string& path) {
  std::vector<CsvRecord> records = CsvRecords(text, SeparatorOf(text), path);
  GivenFile file;
  file.boards.reserve(records.size());
  // The header names the columns, in any order and letter case.
  const std::vector<std::string>& header = records.front().fields;
  std::vector<std::optional<std::size_t>> columnAt(header.size());
  std::array<bool, kColumns> present{};
  std::size_t known = 0;
  for (std::size_t at = 0; at < header.size(); ++at) {
    std::string name(ascii::WithoutLeadingBlanks(WithoutTrailingBlanks(header[at])));
    for (char& ch : name) ch = ascii::ToLower(ch);
    for (std::size_t c = 0; c < kColumns; ++c) {
      if (name != kExportColumns[c]) continue;
      if (present[c]) NotRead(path, "names the column " + name + " twice in its header line");
      present[c] = true;
      columnAt[at] = c;
      ++known;
    }
    if (!columnAt[at] && !name.empty())
      file.notes.push_back("ignored the column " + ShownValue(header[at]) +
                           ": import does not read it");
  }
  if (known == 0)
    NotRead(path, "is not a CSV export: its first line is no header line naming the columns (" +
                      ColumnList(0, kColumns) + "); " + kReads);
  std::string missing;
  for (std::size_t i = 0; i < kEntryFieldCount; ++i)
    if (!present[kFirstField + i] && !MayBeLeftOut(kEntryFields[i]))
      missing += (missing.empty() ? "" : ", ") + std::string(kEntryFields[i].key);
  if (!missing.empty())
    NotRead(path, "has no column " + missing + " in its header line; import needs " +
                      NeededColumns());

  for (std::size_t i = 1; i < records.size(); ++i) {
    std::vector<std::string>& fields = records[i].fields;
    bool blank = true;
    for (const std::string& f : fields) blank = blank && f.empty();
    if (blank) continue;  // a spreadsheet's empty row: separators only
    Given g;
    g.line = records[i].line;
    // A row may leave off trailing cells that may be empty, and may have empty cells beyond the
    // header's; any other count of fields is no board.
    bool shaped = true;
    for (std::size_t at = fields.size(); at < header.size(); ++at)
      shaped = shaped && (!columnAt[at] || MayBeEmpty(*columnAt[at]));
    for (std::size_t at = header.size(); at < fields.size(); ++at)
      shaped = shaped && fields[at].empty();
    if (!shaped)
      g.problems.push_back("it has " + std::to_string(fields.size()) + " fields, not " +
                           std::to_string(header.size()));
    for (std::size_t at = 0; at < std::min(fields.size(), header.size()); ++at)
      if (columnAt[at]) g.fields[*columnAt[at]] = Unmarked(std::move(fields[at]));
    file.boards.push_back(std::move(g));
  }
  return file;
}

// The line each element of the top-level array begins on, in order, from text that parsed as
// JSON.
std::vector<std::size_t> ElementLines(std::string_view text) {
  std::vector<std::size_t> lines;
  std::size_t line = 1;
  int depth = 0;
  bool inString = false;
  bool elementNext = false;  // after the array's [ or a , between its elements
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') ++line;
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    if (elementNext && c != ']') lines.push_back(line);
    elementNext = false;
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      elementNext = depth == 0;
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 1) {
      elementNext = true;
    }
  }
  return lines;
}

GivenFile FromJson(std::string_view text, const std::string& path) {
  nlohmann::json all;
  try {
    all = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    NotRead(path, "is not a JSON export: it is not JSON from line " +
                      std::to_string(LineAt(text, e.byte == 0 ? 0 : e.byte - 1)) + " on");
  } catch (const nlohmann::json::exception&) {
    NotRead(path, "is not a JSON export: it is not JSON");
  }
  if (!all.is_array()) NotRead(path, "is not a JSON export: it is no array of boards");
  const std::vector<std::size_t> lines = ElementLines(text);
  GivenFile file;
  std::size_t index = 0;
  for (const nlohmann::json& j : all) {
    Given g;
    g.line = index < lines.size() ? lines[index] : 0;
    ++index;
    if (!j.is_object()) {
      g.problems.push_back("it is not an object");
      file.boards.push_back(std::move(g));
      continue;
    }
    // ref is not read: the append gives the number.
    for (std::size_t i = 0; i < kEntryFieldCount; ++i) {
      const char* key = kEntryFields[i].key;
      const auto it = j.find(key);
      if (MayBeLeftOut(kEntryFields[i]) && (it == j.end() || it->is_null())) {
        g.dated = false;
      } else if (it == j.end() || !it->is_string()) {
        g.problems.push_back(std::string("it has no text \"") + key + "\"");
      } else {
        g.fields[kFirstField + i] = it->get<std::string>();
      }
    }
    const auto desc = j.find("description");
    bool lines3 = true;
    if (desc == j.end() || desc->is_null()) {
      g.described = false;
    } else if (!desc->is_array() || desc->size() > 3) {
      lines3 = false;
    } else {
      for (std::size_t line = 0; line < desc->size(); ++line) {
        if ((*desc)[line].is_string()) {
          g.fields[kFirstLine + line] = (*desc)[line].get<std::string>();
        } else {
          lines3 = false;
        }
      }
    }
    if (!lines3) g.problems.push_back("its description is not a list of up to three lines");
    file.boards.push_back(std::move(g));
  }
  return file;
}

GivenFile FromFile(std::string_view text, const std::string& path) {
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  const char first = text[start];
  if (first == '[') {
    const std::size_t next = text.find_first_not_of(" \t\r\n", start + 1);
    if (next == std::string_view::npos ||
        std::string_view("{[]\"").find(text[next]) != std::string_view::npos)
      return FromJson(text, path);
    NotRead(path, std::string("is a list of [sections], as a dialing directory such as ") +
                      "syncterm.lst is, not a CSV or JSON export; " + kReads);
  }
  if (first == '{') NotRead(path, "is one JSON object, not a JSON export (an array of boards)");
  if (first == '<')
    NotRead(path, std::string("is a web page or XML, not a CSV or JSON export; ") + kReads);
  return FromCsv(text, path);
}

// The entry and description a given board is stored as, or every problem that refuses it.
struct Checked {
  BbsRecord entry;
  std::optional<LongDescRecord> description;
  std::vector<std::string> problems;
};

Checked Check(const Given& g, const CalendarDay& today) {
  Checked c;
  c.problems = g.problems;
  if (!c.problems.empty()) return c;
  for (std::size_t i = 0; i < kEntryFieldCount; ++i) {
    const EntryField& f = kEntryFields[i];
    const bool given = g.dated || !MayBeLeftOut(f);
    FieldValue v =
        ValueOf(f, given ? g.fields[kFirstField + i] : "", ValueRules::kStored, today);
    if (v.stored) {
      c.entry.*f.member = std::move(*v.stored);
    } else {
      c.problems.push_back(v.problem);
    }
  }
  if (g.described) {
    LongDescRecord d;
    for (std::size_t line = 0; line < 3; ++line) {
      FieldValue v = DescriptionLineValue(g.fields[kFirstLine + line]);
      if (v.stored) {
        d.lines[line] = std::move(*v.stored);
      } else {
        c.problems.push_back("line " + std::to_string(line + 1) + " of the description" +
                             v.problem.substr(std::string_view("a description line").size()));
      }
    }
    c.description = std::move(d);
  }
  return c;
}

// "line 7 (Night Owl)": where a board is in the file, and its name as given.
std::string Label(const Given& g) {
  std::string label = "line " + std::to_string(g.line);
  if (!g.fields[kName].empty()) {
    const std::string name = ShownValue(g.fields[kName], 30);
    label += " (" + name.substr(1, name.size() - 2) + ")";
  }
  return label;
}

std::string Joined(const std::vector<std::string>& problems) {
  std::string all;
  for (const std::string& p : problems) all += (all.empty() ? "" : "; ") + p;
  return all;
}

// The phones of a directory's entries, as the form compares them, with the number of the first
// entry holding each and of a second one.
struct OnFile {
  std::int32_t first = 0;
  std::int32_t second = 0;
};
std::unordered_map<std::string, OnFile> PhonesOf(const DirectoryFiles& files) {
  std::unordered_map<std::string, OnFile> phones;
  phones.reserve(static_cast<std::size_t>(files.EntryCount()));
  for (std::int32_t n = 1; n <= files.EntryCount(); ++n) {
    OnFile& on = phones[std::string(PhoneKey(ViewBbsRecord(files.EntryBytes(n)).phone))];
    if (on.first == 0) {
      on.first = n;
    } else if (on.second == 0) {
      on.second = n;
    }
  }
  return phones;
}

std::string OnFileProblem(const std::string& phone, std::int32_t entry) {
  return "the phone " + phone + " is already on file" +
         (entry != 0 ? " (entry " + std::to_string(entry) + ")" : std::string());
}

std::string Bytes(std::span<const std::uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

int ImportCommand(const std::string& path, const ImportOptions& options, std::ostream& out) {
  const std::string bytes = ReadImportFile(path);
  const GivenFile file = FromFile(TextOf(bytes, path), path);
  const std::vector<Given>& given = file.boards;
  for (const std::string& note : file.notes) out << note << '\n';

  // Every board is checked before a file is locked, each with every problem it has.
  const CalendarDay today = Today();
  std::vector<Checked> checked;
  checked.reserve(given.size());
  std::unordered_map<std::string, std::size_t> lineOfPhone;
  lineOfPhone.reserve(given.size());
  for (const Given& g : given) {
    Checked c = Check(g, today);
    if (c.problems.empty()) {
      const auto [it, first] = lineOfPhone.emplace(c.entry.phone, g.line);
      if (!first)
        c.problems.push_back("the phone " + c.entry.phone + " comes twice in the file (line " +
                             std::to_string(it->second) + ")");
    }
    checked.push_back(std::move(c));
  }

  const bool dry = options.dryRun;
  std::size_t imported = 0;
  std::size_t updated = 0;
  std::size_t unchanged = 0;
  std::size_t refused = 0;
  const char* refusing = dry ? "would refuse " : "refused ";
  auto tell = [&](std::size_t i) {
    if (checked[i].problems.empty()) return;
    out << refusing << Label(given[i]) << ": " << Joined(checked[i].problems) << '\n';
    ++refused;
  };
  auto summary = [&] {
    out << (dry ? "would import " : "imported ") << imported << " entries";
    if (options.update)
      out << ", " << (dry ? "would update " : "updated ") << updated << ", " << unchanged
          << " unchanged";
    out << "; " << refusing << refused << '\n';
  };

  if (options.update) {
    // The boards on file are changed and the new ones added in one rewrite of the pair, under
    // the exclusive locks from reading to renaming.
    const HeldDirectory held(dry ? HeldRecordFile::Lock::kShared
                                 : HeldRecordFile::Lock::kExclusive);
    const DirectoryFiles& files = held.Files();
    if (!files.InStep())
      throw CommandFailure{
          "tavrin.dat and longdesc.dat are out of step or end in a torn record; run "
          "'tavrin-sysop repair' first"};
    const auto phones = PhonesOf(files);
    std::string entries(files.EntriesFile());
    std::string descriptions(files.DescriptionsFile());
    std::int32_t count = files.EntryCount();
    for (std::size_t i = 0; i < checked.size(); ++i) {
      Checked& c = checked[i];
      if (!c.problems.empty()) {
        tell(i);
        continue;
      }
      const auto on = phones.find(c.entry.phone);
      std::int32_t n = 0;
      if (on != phones.end()) {
        if (on->second.second != 0) {
          c.problems.push_back("the phone " + c.entry.phone + " is stored twice (entries " +
                               std::to_string(on->second.first) + " and " +
                               std::to_string(on->second.second) + "); run check");
          tell(i);
          continue;
        }
        n = on->second.first;
      } else {
        if (count >= 32767) {
          c.problems.push_back("the directory holds 32,767 entries, the most it can");
          tell(i);
          continue;
        }
        n = ++count;
        entries.append(BbsRecord::kSize, ' ');
      }
      c.entry.refNumber = static_cast<std::int16_t>(n);
      const auto at = static_cast<std::size_t>(n - 1);
      const std::string entryBefore = entries.substr(at * BbsRecord::kSize, BbsRecord::kSize);
      const std::string descriptionBefore =
          descriptions.size() > at * LongDescRecord::kSize
              ? descriptions.substr(at * LongDescRecord::kSize, LongDescRecord::kSize)
              : std::string();
      entries.replace(at * BbsRecord::kSize, BbsRecord::kSize, Bytes(EncodeBbsRecord(c.entry)));
      if (c.description) SetDescriptionAt(descriptions, n, c.description->lines);
      if (on == phones.end()) {
        ++imported;
      } else if (entries.compare(at * BbsRecord::kSize, BbsRecord::kSize, entryBefore) == 0 &&
                 (descriptions.size() <= at * LongDescRecord::kSize ||
                  descriptions.compare(at * LongDescRecord::kSize, LongDescRecord::kSize,
                                       descriptionBefore) == 0)) {
        ++unchanged;
      } else {
        ++updated;
        out << (dry ? "would update entry " : "updated entry ") << n << " from " << Label(given[i])
            << '\n';
      }
    }
    if (!dry && (imported != 0 || updated != 0)) ReplaceDirectoryFiles(held, entries, descriptions);
    summary();
    // A pair that was not there leaves no previous files to keep.
    if (!dry && (imported != 0 || updated != 0) &&
        (held.Entries().Exists() || held.Descriptions().Exists()))
      out << kBackupNote << '\n';
    return refused == 0 ? 0 : 1;
  }

  if (dry) {
    const HeldDirectory held(HeldRecordFile::Lock::kShared);
    const auto phones = PhonesOf(held.Files());
    for (std::size_t i = 0; i < checked.size(); ++i) {
      Checked& c = checked[i];
      if (const auto on = phones.find(c.entry.phone); c.problems.empty() && on != phones.end())
        c.problems.push_back(OnFileProblem(c.entry.phone, on->second.first));
      imported += c.problems.empty() ? 1 : 0;
      tell(i);
    }
    summary();
    return refused == 0 ? 0 : 1;
  }

  // The entries holding the phones on file, for the report; the append tests the phones again
  // under its locks, as the door's append does.
  std::unordered_map<std::string, OnFile> phones;
  {
    const HeldDirectory held(HeldRecordFile::Lock::kShared);
    phones = PhonesOf(held.Files());
  }
  // The appends are written many at a time, so a failure may come to light after later rows
  // were told: what is told is kept until the appends are on file, with where each append's
  // row began, and on a failure only what came before the first append that did not go in is
  // given.
  std::ostringstream told;
  std::vector<std::size_t> toldBefore;  // the told text's length before each append
  toldBefore.reserve(checked.size());
  std::optional<DirectoryAppend> directory;
  try {
    directory.emplace();
    for (std::size_t i = 0; i < checked.size(); ++i) {
      Checked& c = checked[i];
      if (c.problems.empty()) {
        toldBefore.push_back(static_cast<std::size_t>(told.tellp()));
        if (!directory->Append(c.entry, c.description)) {
          toldBefore.pop_back();
          const auto on = phones.find(c.entry.phone);
          c.problems.push_back(
              OnFileProblem(c.entry.phone, on != phones.end() ? on->second.first : 0));
        }
      }
      imported += c.problems.empty() ? 1 : 0;
      if (!c.problems.empty()) {
        told << refusing << Label(given[i]) << ": " << Joined(c.problems) << '\n';
        ++refused;
      }
    }
    directory->Finish();
  } catch (const RuntimeFailure& f) {
    const std::size_t stored = directory ? directory->Stored() : 0;
    const std::string text = told.str();
    out << text.substr(0, stored < toldBefore.size() ? toldBefore[stored] : text.size());
    out << "imported " << stored << " entries before the failure\n";
    throw CommandFailure{DescribeDoorFailure(f.code)};
  }
  directory.reset();
  out << told.str();
  summary();
  return refused == 0 ? 0 : 1;
}

}  // namespace tavrin::sysop

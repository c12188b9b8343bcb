#include "sysop/export.h"

#include <array>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "app/entry_rules.h"
#include "sysop/entry_values.h"
#include "sysop/failure.h"
#include "sysop/html_page.h"
#include "sysop/text.h"

namespace tavrin::sysop {

namespace {

// One entry as every export gives it: its fields in UTF-8 without their trailing blanks.
struct Exported {
  std::int16_t ref = 0;
  std::string name, city, state, phone, maxBaud, bbsType, enteredBy, dateEntered;
  std::optional<std::array<std::string, 3>> description;  // none stored
};

std::string Text(std::string_view field) {
  return ToUtf8(WithoutTrailingBlanks(field));
}

std::vector<Exported> ExportedEntries(const DirectoryFiles& files) {
  std::vector<Exported> all;
  all.reserve(static_cast<std::size_t>(files.EntryCount()));
  for (std::int32_t n = 1; n <= files.EntryCount(); ++n) {
    const BbsRecord e = files.Entry(n);
    Exported x{e.refNumber,     Text(e.name),      Text(e.city),
               Text(e.state),   Text(e.phone),     Text(e.maxBaud),
               Text(e.bbsType), Text(e.enteredBy), DateEnteredText(e.dateEntered),
               std::nullopt};
    if (const std::int32_t slot = files.DescriptionOf(n); slot != 0) {
      const LongDescRecord d = files.Description(slot);
      x.description =
          std::array<std::string, 3>{Text(d.lines[0]), Text(d.lines[1]), Text(d.lines[2])};
    }
    all.push_back(std::move(x));
  }
  return all;
}

// RFC 4180: a field holding a comma, a quote, a line break (or a leading blank, which some
// readers would drop) is quoted, its quotes doubled; records end in CR LF.
void CsvField(std::ostream& out, std::string_view field) {
  const bool quote = field.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!field.empty() && field.front() == ' ');
  if (!quote) {
    out << field;
    return;
  }
  out << '"';
  for (char c : field) out << (c == '"' ? "\"\"" : std::string(1, c));
  out << '"';
}

void WriteCsv(const std::vector<Exported>& entries, std::ostream& out) {
  bool first = true;
  for (const char* column : kExportColumns) {
    out << (first ? "" : ",") << column;
    first = false;
  }
  out << "\r\n";
  for (const Exported& e : entries) {
    const std::array<std::string, 3> lines = e.description.value_or(std::array<std::string, 3>{});
    const std::string fields[] = {
        std::to_string(e.ref), e.name,        e.city,   e.state,  e.phone, e.maxBaud, e.bbsType,
        e.enteredBy,           e.dateEntered, lines[0], lines[1], lines[2]};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
      if (i > 0) out << ',';
      CsvField(out, fields[i]);
    }
    out << "\r\n";
  }
}

void WriteJson(const std::vector<Exported>& entries, std::ostream& out) {
  nlohmann::ordered_json all = nlohmann::ordered_json::array();
  for (const Exported& e : entries) {
    nlohmann::ordered_json j;
    j["ref"] = e.ref;
    j["name"] = e.name;
    j["city"] = e.city;
    j["state"] = e.state;
    j["phone"] = e.phone;
    j["max_baud"] = e.maxBaud;
    j["bbs_type"] = e.bbsType;
    j["entered_by"] = e.enteredBy;
    j["date_entered"] = e.dateEntered;
    j["description"] =
        e.description ? nlohmann::ordered_json(*e.description) : nlohmann::ordered_json(nullptr);
    all.push_back(std::move(j));
  }
  out << all.dump(2) << '\n';
}

// SyncTERM's dialing directory: one section per board, named by the board (names that come
// twice get a number, since a section name is the entry's key), a modem entry dialling its
// phone, and the name, city and software as its comment.
void WriteSyncterm(const std::vector<Exported>& entries, std::ostream& out) {
  std::map<std::string, int> seen;
  bool first = true;
  for (const Exported& e : entries) {
    std::string section = e.name.empty() ? "Board " + std::to_string(e.ref) : e.name;
    for (char& c : section)
      if (c == ']' || c == '[') c = c == ']' ? ')' : '(';
    if (const int times = ++seen[section]; times > 1) section += " (" + std::to_string(times) + ")";
    const MenuChoice* software = ChoiceOfCode(kSoftwareChoices, e.bbsType);
    const std::string softwareName = software != nullptr ? std::string(software->shown) : e.bbsType;
    out << (first ? "" : "\n") << "[" << section << "]\n"
        << "\tConnectionType=Modem\n"
        << "\tAddress=" << e.phone << "\n"
        << "\tComment=" << e.name << ", " << e.city << ", " << softwareName << "\n";
    first = false;
  }
}

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The date's sort key: yyyymmdd, two-digit years from 70 on taken as 19xx, the rest as 20xx.
std::string DateKey(std::string_view mmddyy) {
  if (mmddyy.size() != 8) return std::string(mmddyy);
  const std::string yy(mmddyy.substr(6, 2));
  const std::string century = yy >= "70" ? "19" : "20";
  return century + yy + std::string(mmddyy.substr(0, 2)) + std::string(mmddyy.substr(3, 2));
}

void WriteHtml(const std::vector<Exported>& entries, std::ostream& out) {
  out << kHtmlPageHead;
  out << "<p id=\"count\">" << entries.size() << " boards</p>\n";
  out << kHtmlPageTableStart;
  for (const Exported& e : entries) {
    std::string description;
    if (e.description) {
      // The editor wrapped one text into three lines; the page lets it flow again.
      for (const std::string& line : *e.description) {
        if (line.empty()) continue;
        if (!description.empty()) description += ' ';
        description += Escaped(line);
      }
    }
    out << "<tr><td data-label=\"Ref\">" << e.ref << "</td><td data-label=\"BBS Name\">"
        << Escaped(e.name) << "</td><td data-label=\"City\">" << Escaped(e.city)
        << "</td><td data-label=\"State\">" << Escaped(e.state) << "</td><td data-label=\"Phone\">"
        << Escaped(FormatPhone(e.phone)) << "</td><td data-label=\"Max Baud\">"
        << Escaped(e.maxBaud) << "</td><td data-label=\"BBS Type\">" << Escaped(e.bbsType)
        << "</td><td data-label=\"Entered By\">" << Escaped(e.enteredBy)
        << "</td><td data-label=\"Date Entered\" data-sort=\"" << DateKey(e.dateEntered) << "\">"
        << Escaped(e.dateEntered) << "</td><td data-label=\"Description\" class=\"desc\">"
        << description << "</td></tr>\n";
  }
  out << kHtmlPageEnd;
}

}  // namespace

void WriteExport(const DirectoryFiles& files, ExportFormat format, std::ostream& out) {
  const std::vector<Exported> entries = ExportedEntries(files);
  switch (format) {
    case ExportFormat::kCsv:
      WriteCsv(entries, out);
      break;
    case ExportFormat::kJson:
      WriteJson(entries, out);
      break;
    case ExportFormat::kSyncterm:
      WriteSyncterm(entries, out);
      break;
    case ExportFormat::kHtml:
      WriteHtml(entries, out);
      break;
  }
}

int ExportCommand(ExportFormat format, const std::optional<std::string>& outputPath,
                  std::ostream& out) {
  std::ostringstream text;
  {
    const HeldDirectory held(HeldRecordFile::Lock::kShared);
    WriteExport(held.Files(), format, text);
  }
  if (!outputPath) {
    out << text.str();
    return 0;
  }
  // Written beside under another name and renamed into place, so a web server never serves
  // half a page.
  const std::string temporary = *outputPath + ".part";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << text.str();
    file.flush();
    if (!file) {
      std::remove(temporary.c_str());
      throw CommandFailure{"cannot write " + *outputPath};
    }
  }
  if (std::rename(temporary.c_str(), outputPath->c_str()) != 0) {
    std::remove(temporary.c_str());
    throw CommandFailure{"cannot write " + *outputPath};
  }
  return 0;
}

}  // namespace tavrin::sysop

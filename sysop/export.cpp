#include "sysop/export.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/entry_rules.h"
#include "drivers/ascii.h"
#include "sysop/entry_values.h"
#include "sysop/failure.h"
#include "sysop/html_page.h"
#include "sysop/text.h"

namespace tavrin::sysop {

namespace {

// One entry's fields as every export gives them: views into the stored bytes (code page 437)
// without their trailing blanks, and its description's lines when one is stored.
struct EntryView {
  std::int16_t ref = 0;
  std::string_view name, city, state, phone, maxBaud, bbsType, enteredBy;
  std::string dateEntered;  // mm/dd/yy
  bool described = false;
  std::array<std::string_view, 3> lines;
};

EntryView ViewOf(const DirectoryFiles& files, std::int32_t n) {
  const auto bytes = files.EntryBytes(n);
  const BbsRecordView v = ViewBbsRecord(bytes);
  EntryView e;
  e.ref = StoredRefNumber(bytes);
  e.name = WithoutTrailingBlanks(v.name);
  e.city = WithoutTrailingBlanks(v.city);
  e.state = WithoutTrailingBlanks(v.state);
  e.phone = WithoutTrailingBlanks(v.phone);
  e.maxBaud = WithoutTrailingBlanks(v.maxBaud);
  e.bbsType = WithoutTrailingBlanks(v.bbsType);
  e.enteredBy = WithoutTrailingBlanks(v.enteredBy);
  e.dateEntered = DateEnteredText(v.dateEntered);
  if (const std::int32_t slot = files.DescriptionOf(n); slot != 0) {
    const auto desc = files.DescriptionBytes(slot);
    e.described = true;
    for (std::size_t line = 0; line < 3; ++line)
      e.lines[line] = WithoutTrailingBlanks(LineText(desc, line));
  }
  return e;
}

// RFC 4180: a field holding a comma, a quote, a line break (or a leading blank, which some
// readers would drop) is quoted, its quotes doubled; records end in CR LF.
void AppendCsvField(std::string& out, std::string_view cp437, std::string& scratch) {
  scratch.clear();
  AppendUtf8Text(scratch, cp437);
  const bool quote = scratch.find_first_of(",\"\r\n") != std::string::npos ||
                     (!scratch.empty() && scratch.front() == ' ');
  if (!quote) {
    out += scratch;
    return;
  }
  out += '"';
  for (char c : scratch) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void WriteCsv(const DirectoryFiles& files, std::string& out) {
  bool first = true;
  for (const char* column : kExportColumns) {
    out += first ? "" : ",";
    out += column;
    first = false;
  }
  out += "\r\n";
  std::string scratch;
  for (std::int32_t n = 1; n <= files.EntryCount(); ++n) {
    const EntryView e = ViewOf(files, n);
    out += std::to_string(e.ref);
    for (std::string_view field :
         {e.name, e.city, e.state, e.phone, e.maxBaud, e.bbsType, e.enteredBy,
          std::string_view(e.dateEntered), e.lines[0], e.lines[1], e.lines[2]}) {
      out += ',';
      AppendCsvField(out, field, scratch);
    }
    out += "\r\n";
  }
}

// Each object is written by nlohmann-json and set into the array with the indentation a dump
// of the whole array would give it, without building the whole array in memory first.
void WriteJson(const DirectoryFiles& files, std::string& out) {
  if (files.EntryCount() == 0) {
    out += "[]\n";
    return;
  }
  out += "[\n";
  // One object, its keys made once, takes every entry's values in turn.
  nlohmann::ordered_json j;
  for (std::int32_t n = 1; n <= files.EntryCount(); ++n) {
    const EntryView e = ViewOf(files, n);
    j["ref"] = e.ref;
    j["name"] = ToUtf8(e.name);
    j["city"] = ToUtf8(e.city);
    j["state"] = ToUtf8(e.state);
    j["phone"] = ToUtf8(e.phone);
    j["max_baud"] = ToUtf8(e.maxBaud);
    j["bbs_type"] = ToUtf8(e.bbsType);
    j["entered_by"] = ToUtf8(e.enteredBy);
    j["date_entered"] = e.dateEntered;
    if (e.described) {
      j["description"] = {ToUtf8(e.lines[0]), ToUtf8(e.lines[1]), ToUtf8(e.lines[2])};
    } else {
      j["description"] = nullptr;
    }
    const std::string object = j.dump(2);
    for (std::size_t from = 0; from < object.size();) {
      const std::size_t end = std::min(object.find('\n', from), object.size() - 1);
      out += "  ";
      out.append(object, from, end - from + 1);
      from = end + 1;
    }
    out += n < files.EntryCount() ? ",\n" : "\n";
  }
  out += "]\n";
}

// A section name as SyncTERM compares it: without the blanks around it, letters in one case.
std::string SectionKey(std::string_view section) {
  std::string key(ascii::WithoutLeadingBlanks(section));
  for (char& c : key) c = ascii::ToLower(c);
  return key;
}

// SyncTERM's dialing directory: one section per board, named by the board, a modem entry
// dialling its phone, and the name, city and software as its comment. A section name is the
// entry's key and SyncTERM keeps only the first section of a name, so a name that another board
// has (in any letter case) gets a number.
void WriteSyncterm(const DirectoryFiles& files, std::string& out) {
  std::unordered_set<std::string> taken;
  for (std::int32_t n = 1; n <= files.EntryCount(); ++n) {
    const EntryView e = ViewOf(files, n);
    const std::string name = ToUtf8(e.name);
    std::string base(ascii::WithoutLeadingBlanks(name));
    if (base.empty()) base = "Board " + std::to_string(e.ref);
    for (char& c : base)
      if (c == ']' || c == '[') c = c == ']' ? ')' : '(';
    std::string section = base;
    for (int times = 2; !taken.insert(SectionKey(section)).second; ++times)
      section = base + " (" + std::to_string(times) + ")";
    const MenuChoice* software = ChoiceOfCode(kSoftwareChoices, e.bbsType);
    out += n > 1 ? "\n[" : "[";
    out += section;
    out += "]\n\tConnectionType=Modem\n\tAddress=";
    AppendUtf8Text(out, e.phone);
    out += "\n\tComment=";
    out += name;
    out += ", ";
    AppendUtf8Text(out, e.city);
    out += ", ";
    if (software != nullptr) {
      out += software->shown;
    } else {
      AppendUtf8Text(out, e.bbsType);
    }
    out += '\n';
  }
}

void AppendHtml(std::string& out, std::string_view cp437, std::string& scratch) {
  scratch.clear();
  AppendUtf8Text(scratch, cp437);
  std::size_t run = 0;
  for (std::size_t i = 0; i < scratch.size(); ++i) {
    const char* entity = nullptr;
    switch (scratch[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      case '\'':
        entity = "&#39;";
        break;
      default:
        continue;
    }
    out.append(scratch, run, i - run);
    out += entity;
    run = i + 1;
  }
  out.append(scratch, run, scratch.size() - run);
}

// The date's sort key: yyyymmdd, two-digit years from 70 on taken as 19xx, the rest as 20xx.
std::string DateKey(std::string_view mmddyy) {
  if (mmddyy.size() != 8) return std::string(mmddyy);
  const std::string yy(mmddyy.substr(6, 2));
  const std::string century = yy >= "70" ? "19" : "20";
  return century + yy + std::string(mmddyy.substr(0, 2)) + std::string(mmddyy.substr(3, 2));
}

void WriteHtml(const DirectoryFiles& files, std::string& out) {
  out += kHtmlPageHead;
  out += "<p id=\"count\">" + std::to_string(files.EntryCount()) + " boards</p>\n";
  out += kHtmlPageTableStart;
  std::string scratch;
  for (std::int32_t n = 1; n <= files.EntryCount(); ++n) {
    const EntryView e = ViewOf(files, n);
    const std::string phone = FormatPhone(e.phone);
    const std::pair<const char*, std::string_view> cells[] = {
        {"BBS Name", e.name},       {"City", e.city},        {"State", e.state},
        {"Phone", phone},           {"Max Baud", e.maxBaud}, {"BBS Type", e.bbsType},
        {"Entered By", e.enteredBy}};
    out += "<tr><td data-label=\"Ref\">" + std::to_string(e.ref) + "</td>";
    for (const auto& [label, text] : cells) {
      out += "<td data-label=\"";
      out += label;
      out += "\">";
      AppendHtml(out, text, scratch);
      out += "</td>";
    }
    out += "<td data-label=\"Date Entered\" data-sort=\"" + DateKey(e.dateEntered) + "\">";
    AppendHtml(out, e.dateEntered, scratch);
    out += "</td><td data-label=\"Description\" class=\"desc\">";
    // The editor wrapped one text into three lines; the page lets it flow again.
    bool any = false;
    for (std::string_view line : e.lines) {
      if (line.empty()) continue;
      if (any) out += ' ';
      AppendHtml(out, line, scratch);
      any = true;
    }
    out += "</td></tr>\n";
  }
  out += kHtmlPageEnd;
}

}  // namespace

std::string ExportText(const DirectoryFiles& files, ExportFormat format) {
  std::string out;
  out.reserve(static_cast<std::size_t>(files.EntryCount()) * 400 + 8192);
  switch (format) {
    case ExportFormat::kCsv:
      WriteCsv(files, out);
      break;
    case ExportFormat::kJson:
      WriteJson(files, out);
      break;
    case ExportFormat::kSyncterm:
      WriteSyncterm(files, out);
      break;
    case ExportFormat::kHtml:
      WriteHtml(files, out);
      break;
  }
  return out;
}

int ExportCommand(ExportFormat format, const std::optional<std::string>& outputPath,
                  std::ostream& out) {
  std::string text;
  {
    const HeldDirectory held(HeldRecordFile::Lock::kShared);
    text = ExportText(held.Files(), format);
  }
  if (!outputPath) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return 0;
  }
  // Written beside under another name and renamed into place, so a web server never serves
  // half a page.
  const std::string temporary = *outputPath + ".part";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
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

#include "sysop/export.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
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

// True when text holds one of the given bytes, tested eight bytes at a time: a byte equal to c
// is a zero byte of x ^ c, and (v - 1) & ~v has a high bit set exactly when v holds a zero byte.
bool HoldsAnyOf(std::string_view text, std::string_view bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  const auto zeroIn = [](std::uint64_t v) { return (v - kOnes) & ~v & (0x80 * kOnes); };
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t x;
    std::memcpy(&x, text.data() + i, 8);
    for (char c : bytes)
      if (zeroIn(x ^ (static_cast<unsigned char>(c) * kOnes)) != 0) return true;
  }
  for (; i < text.size(); ++i)
    for (char c : bytes)
      if (text[i] == c) return true;
  return false;
}

// RFC 4180: a field holding a comma, a quote, a line break (or a leading blank, which some
// readers would drop) is quoted, its quotes doubled; records end in CR LF. A field a spreadsheet
// would take as a formula is marked as text first (NeedsTextMark). The field is converted
// straight into out and looked at there; only one that needs quotes or the mark is written
// again, through scratch.
void AppendCsvField(std::string& out, std::string_view cp437, std::string& scratch) {
  const std::size_t start = out.size();
  AppendUtf8Text(out, cp437);
  std::string_view text(out.data() + start, out.size() - start);
  if (NeedsTextMark(text)) {
    scratch.assign(text);
    out.resize(start);
    out += '\'';
    out += scratch;
    text = std::string_view(out.data() + start, out.size() - start);
  }
  if ((text.empty() || text.front() != ' ') && !HoldsAnyOf(text, ",\"\r\n")) return;
  scratch.assign(text);
  const std::string_view field = scratch;
  out.resize(start);
  out += '"';
  for (std::size_t from = 0;;) {
    const std::size_t quote = field.find('"', from);
    if (quote == std::string_view::npos) {
      out.append(field.substr(from));
      break;
    }
    out.append(field.substr(from, quote + 1 - from));
    out += '"';
    from = quote + 1;
  }
  out += '"';
}

}  // namespace

bool NeedsTextMark(std::string_view text) {
  const std::size_t first = text.find_first_not_of('\'');
  return first != std::string_view::npos &&
         std::string_view("=+-@\t\r").find(text[first]) != std::string_view::npos;
}

namespace {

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

bool IsJsonEscaped(char c) {
  return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

// A JSON string of UTF-8 text, escaped byte for byte as nlohmann-json's dump escapes one, so
// that the export keeps the bytes it has always had: the quote, the backslash and the controls,
// the common ones by their short names, the rest as \u00xx.
void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  for (std::size_t run = 0;;) {
    const auto special = std::find_if(utf8.begin() + run, utf8.end(), IsJsonEscaped);
    const auto at = static_cast<std::size_t>(special - utf8.begin());
    out.append(utf8, run, at - run);
    if (special == utf8.end()) break;
    switch (*special) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(*special));
        out += escape;
      }
    }
    run = at + 1;
  }
  out += '"';
}

// A stored field as a JSON string: converted into scratch, then escaped into out.
void AppendJsonField(std::string& out, std::string_view cp437, std::string& scratch) {
  scratch.clear();
  AppendUtf8Text(scratch, cp437);
  AppendJsonString(out, scratch);
}

// The array as nlohmann-json's dump(2) of an array of objects gives it (keys in this order, two
// blanks of indentation a level), written entry by entry without building any of it in memory.
void WriteJson(const DirectoryFiles& files, std::string& out) {
  if (files.EntryCount() == 0) {
    out += "[]\n";
    return;
  }
  out += "[\n";
  std::string scratch;
  for (std::int32_t n = 1; n <= files.EntryCount(); ++n) {
    const EntryView e = ViewOf(files, n);
    out += "  {\n    \"ref\": ";
    out += std::to_string(e.ref);
    const std::pair<const char*, std::string_view> fields[] = {
        {"name", e.name},           {"city", e.city},        {"state", e.state},
        {"phone", e.phone},         {"max_baud", e.maxBaud}, {"bbs_type", e.bbsType},
        {"entered_by", e.enteredBy}};
    for (const auto& [key, value] : fields) {
      out += ",\n    \"";
      out += key;
      out += "\": ";
      AppendJsonField(out, value, scratch);
    }
    out += ",\n    \"date_entered\": ";
    AppendJsonString(out, e.dateEntered);  // already UTF-8
    out += ",\n    \"description\": ";
    if (e.described) {
      out += "[\n";
      for (std::size_t line = 0; line < 3; ++line) {
        out += "      ";
        AppendJsonField(out, e.lines[line], scratch);
        out += line < 2 ? ",\n" : "\n";
      }
      out += "    ]";
    } else {
      out += "null";
    }
    out += n < files.EntryCount() ? "\n  },\n" : "\n  }\n";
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
  taken.reserve(static_cast<std::size_t>(files.EntryCount()));
  std::string name, base, section;  // kept from entry to entry for their storage
  for (std::int32_t n = 1; n <= files.EntryCount(); ++n) {
    const EntryView e = ViewOf(files, n);
    name.clear();
    AppendUtf8Text(name, e.name);
    base.assign(ascii::WithoutLeadingBlanks(name));
    if (base.empty()) base = "Board " + std::to_string(e.ref);
    for (char& c : base)
      if (c == ']' || c == '[') c = c == ']' ? ')' : '(';
    section = base;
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

// Text in UTF-8 with HTML's special characters as entities. As with CSV, the text is converted
// straight into out, and written again through scratch only when it holds one.
void AppendHtml(std::string& out, std::string_view cp437, std::string& scratch) {
  const std::size_t start = out.size();
  AppendUtf8Text(out, cp437);
  if (!HoldsAnyOf(std::string_view(out).substr(start), "&<>\"'")) return;
  scratch.assign(out, start);
  out.resize(start);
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
    out += "<tr><td data-label=\"Ref\">";
    out += std::to_string(e.ref);
    out += "</td>";
    for (const auto& [label, text] : cells) {
      out += "<td data-label=\"";
      out += label;
      out += "\">";
      AppendHtml(out, text, scratch);
      out += "</td>";
    }
    out += "<td data-label=\"Date Entered\" data-sort=\"";
    out += DateKey(e.dateEntered);
    out += "\">";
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

#include "sysop/export.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "directory/entry_rules.h"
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

// An entry's number and its description's lines alone, for the exports that take the fields
// from the field table.
struct NumberAndLines {
  std::int16_t ref = 0;
  bool described = false;
  std::array<std::string_view, 3> lines;
};

// Entry n's description lines, where the door finds them, into either view of an entry.
template <typename View>
void TakeDescription(const DirectoryFiles& files, std::int32_t n, View& e) {
  if (const std::int32_t slot = files.DescriptionOf(n); slot != 0) {
    const auto desc = files.DescriptionBytes(slot);
    e.described = true;
    for (std::size_t line = 0; line < 3; ++line)
      e.lines[line] = StoredText(LineText(desc, line));
  }
}

NumberAndLines NumberAndLinesOf(const DirectoryFiles& files, std::int32_t n) {
  NumberAndLines e;
  e.ref = StoredRefNumber(files.EntryBytes(n));
  TakeDescription(files, n, e);
  return e;
}

EntryView ViewOf(const DirectoryFiles& files, std::int32_t n) {
  const auto bytes = files.EntryBytes(n);
  const BbsRecordView v = ViewBbsRecord(bytes);
  EntryView e;
  e.ref = StoredRefNumber(bytes);
  e.name = StoredText(v.name);
  e.city = StoredText(v.city);
  e.state = StoredText(v.state);
  e.phone = StoredText(v.phone);
  e.maxBaud = StoredText(v.maxBaud);
  e.bbsType = StoredText(v.bbsType);
  e.enteredBy = StoredText(v.enteredBy);
  e.dateEntered = DateEnteredText(v.dateEntered);
  TakeDescription(files, n, e);
  return e;
}

// A field of a stored entry as the CSV and JSON exports give it: its bytes (code page 437)
// without their trailing blanks when it is exported as stored, else its form in UTF-8, made in
// formed.
struct ExportedField {
  std::string_view text;
  bool utf8;
};
ExportedField Exported(std::span<const std::uint8_t, BbsRecord::kSize> entry,
                       const EntryField& field, std::string& formed) {
  const std::string_view stored = FieldBytes(entry, field);
  if (field.exported == FieldForm::kStored) return {StoredText(stored), false};
  formed = ToUtf8(WithoutTrailingBlanks(InForm(stored, field.exported)));
  return {formed, true};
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

// True when every byte of text is printable ASCII (0x20 to 0x7E) and none of the given bytes:
// text that every format writes as it is. Sixteen bytes are tested at a time with vector
// compares, the last sixteen overlapping the ones before; text of eight to fifteen bytes is
// tested as two overlapping words, where a byte below 0x20 borrows in x - 0x20, 0x7F borrows in
// (x ^ 0x7F) - 1, a byte from 0x80 up has its own high bit set, and a byte equal to c is a zero
// byte of x ^ c.
template <char... kBytes>
bool PlainAscii(std::string_view text) {
  const char* const p = text.data();
  const std::size_t size = text.size();
  if (size >= 16) {
    using Block = unsigned char __attribute__((vector_size(16)));
    const auto plain = [](const char* at) {
      Block v;
      std::memcpy(&v, at, sizeof v);
      const auto bad = (v < 0x20) | (v > 0x7E) | ((v == static_cast<unsigned char>(kBytes)) | ...);
      std::uint64_t halves[2];
      std::memcpy(halves, &bad, sizeof halves);
      return (halves[0] | halves[1]) == 0;
    };
    for (std::size_t i = 0; i + 16 < size; i += 16)
      if (!plain(p + i)) return false;
    return plain(p + size - 16);
  }
  if (size >= 8) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    const auto plain = [](const char* at) {
      std::uint64_t x;
      std::memcpy(&x, at, 8);
      const auto zeroIn = [](std::uint64_t v) { return (v - kOnes) & ~v; };
      const std::uint64_t bad = (x - 0x20 * kOnes) | ((x ^ 0x7F * kOnes) - kOnes) | x |
                                (zeroIn(x ^ (static_cast<unsigned char>(kBytes) * kOnes)) | ...);
      return (bad & 0x80 * kOnes) == 0;
    };
    return plain(p) && plain(p + size - 8);
  }
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(p[i]);
    if (byte < 0x20 || byte >= 0x7F || ((p[i] == kBytes) || ...)) return false;
  }
  return true;
}

// RFC 4180: a field holding a comma, a quote, a line break (or a leading blank, which some
// readers would drop) is quoted, its quotes doubled; records end in CR LF. A field a spreadsheet
// would take as a formula is marked as text first (NeedsTextMark). The field is converted
// straight into out and looked at there; only one that needs quotes or the mark is written
// again, through scratch.
void AppendCsvField(std::string& out, std::string_view cp437, std::string& scratch) {
  // Most fields are plain ASCII that needs neither quotes nor the mark: written as they are.
  if (PlainAscii<',', '"'>(cp437) && (cp437.empty() || cp437.front() != ' ') &&
      !NeedsTextMark(cp437)) {
    out += cp437;
    return;
  }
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
  std::size_t first = 0;
  while (first < text.size() && text[first] == '\'') ++first;
  if (first == text.size()) return false;
  switch (text[first]) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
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
  std::string scratch, formed;
  for (std::int32_t n = 1; n <= files.EntryCount(); ++n) {
    const NumberAndLines e = NumberAndLinesOf(files, n);
    const auto bytes = files.EntryBytes(n);
    out += std::to_string(e.ref);
    for (const EntryField& f : kEntryFields) {
      out += ',';
      AppendCsvField(out, Exported(bytes, f, formed).text, scratch);
    }
    for (std::string_view line : e.lines) {
      out += ',';
      AppendCsvField(out, line, scratch);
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
  // Plain ASCII without a quote or a backslash is the same text in UTF-8 and needs no escape.
  if (PlainAscii<'"', '\\'>(cp437)) {
    out += '"';
    out += cp437;
    out += '"';
    return;
  }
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
  std::string scratch, formed;
  for (std::int32_t n = 1; n <= files.EntryCount(); ++n) {
    const NumberAndLines e = NumberAndLinesOf(files, n);
    out += "  {\n    \"ref\": ";
    out += std::to_string(e.ref);
    const auto bytes = files.EntryBytes(n);
    for (const EntryField& f : kEntryFields) {
      out += ",\n    \"";
      out += f.key;
      out += "\": ";
      const ExportedField field = Exported(bytes, f, formed);
      if (field.utf8) {
        AppendJsonString(out, field.text);
      } else {
        AppendJsonField(out, field.text, scratch);
      }
    }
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

// HTML's special characters in the text of out from start on, as entities. As with CSV, a
// field is written straight into out and written again through scratch only when it holds one.
void EscapeHtmlFrom(std::string& out, std::size_t start, std::string& scratch) {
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

// Stored text (code page 437) in UTF-8, escaped for an element's text or an attribute's value.
void AppendHtml(std::string& out, std::string_view cp437, std::string& scratch) {
  // Plain ASCII without HTML's special characters is written as it is.
  if (PlainAscii<'&', '<', '>', '"', '\''>(cp437)) {
    out += cp437;
    return;
  }
  const std::size_t start = out.size();
  AppendUtf8Text(out, cp437);
  EscapeHtmlFrom(out, start, scratch);
}

// Text already in UTF-8, escaped the same way.
void AppendHtmlUtf8(std::string& out, std::string_view utf8, std::string& scratch) {
  const std::size_t start = out.size();
  out += utf8;
  EscapeHtmlFrom(out, start, scratch);
}

// The date's sort key: yyyymmdd, two-digit years from 70 on taken as 19xx, the rest as 20xx.
std::string DateKey(std::string_view mmddyy) {
  if (mmddyy.size() != 8) return std::string(mmddyy);
  const std::string yy(mmddyy.substr(6, 2));
  const std::string century = yy >= "70" ? "19" : "20";
  return century + yy + std::string(mmddyy.substr(0, 2)) + std::string(mmddyy.substr(3, 2));
}

// The name a menu shows for a stored code; the stored text when the menu has none.
void AppendShownName(std::string& out, std::span<const MenuChoice> choices, std::string_view code,
                     std::string& scratch) {
  if (const MenuChoice* choice = ChoiceOfCode(choices, code)) {
    AppendHtmlUtf8(out, choice->shown, scratch);
  } else {
    AppendHtml(out, code, scratch);
  }
}

// The options of a filter menu after its first, each value the text the rows show: a menu's
// names as they are, stored text (code page 437) converted.
void AppendOption(std::string& out, std::string_view text, bool stored, std::string& scratch) {
  for (const char* part : {"<option value=\"", "\">"}) {
    out += part;
    if (stored) {
      AppendHtml(out, text, scratch);
    } else {
      AppendHtmlUtf8(out, text, scratch);
    }
  }
  out += "</option>\n";
}

// When the page was made, for its readers: an hour and minute in UTC, and the same in the
// machine-readable form of a time element.
void AppendMade(std::string& out, std::time_t made) {
  std::tm utc{};
  if (::gmtime_r(&made, &utc) == nullptr) return;
  char machine[32];
  char shown[64];
  std::strftime(machine, sizeof machine, "%Y-%m-%dT%H:%MZ", &utc);
  std::strftime(shown, sizeof shown, "%e %B %Y at %H:%M UTC", &utc);
  out += "<p class=\"made\">Made <time datetime=\"";
  out += machine;
  out += "\">";
  out += ascii::WithoutLeadingBlanks(shown);
  out += "</time></p>\n";
}

void WriteHtml(const DirectoryFiles& files, const HtmlHeading& heading, std::string& out) {
  std::string scratch;
  // The filters offer what the boards hold: states in the order of their bytes (letters in
  // alphabetical order), software in the menu's order, then any code the menu does not offer.
  std::set<std::string_view> states;
  std::set<std::string_view> otherSoftware;
  std::array<bool, std::size(kSoftwareChoices)> offered{};
  for (std::int32_t n = 1; n <= files.EntryCount(); ++n) {
    const BbsRecordView v = ViewBbsRecord(files.EntryBytes(n));
    const std::string_view state = WithoutTrailingBlanks(v.state);
    const std::string_view code = WithoutTrailingBlanks(v.bbsType);
    if (!state.empty()) states.insert(state);
    if (code.empty()) continue;
    if (const MenuChoice* choice = ChoiceOfCode(kSoftwareChoices, code)) {
      offered[static_cast<std::size_t>(choice - std::begin(kSoftwareChoices))] = true;
    } else {
      otherSoftware.insert(code);
    }
  }
  out += kHtmlPageTop;
  AppendHtmlUtf8(out, heading.title, scratch);
  out += kHtmlPageStyle;
  AppendHtmlUtf8(out, heading.title, scratch);
  out += "</h1>\n";
  AppendMade(out, heading.made);
  out += "<p id=\"count\" aria-live=\"polite\">" + std::to_string(files.EntryCount()) +
         " boards</p>\n";
  out += kHtmlPageToolsStart;
  for (std::string_view state : states) AppendOption(out, state, true, scratch);
  out += kHtmlPageSoftwareStart;
  for (std::size_t i = 0; i < offered.size(); ++i)
    if (offered[i] && !kSoftwareChoices[i].shown.empty())
      AppendOption(out, kSoftwareChoices[i].shown, false, scratch);
  for (std::string_view code : otherSoftware) AppendOption(out, code, true, scratch);
  out += kHtmlPageTableStart;
  for (std::int32_t n = 1; n <= files.EntryCount(); ++n) {
    const EntryView e = ViewOf(files, n);
    out += "<tr><td data-label=\"Ref\">";
    out += std::to_string(e.ref);
    out += "</td>";
    const std::pair<const char*, std::string_view> named[] = {
        {"BBS Name", e.name}, {"City", e.city}, {"State", e.state}};
    for (const auto& [label, text] : named) {
      out += "<td data-label=\"";
      out += label;
      out += "\">";
      AppendHtml(out, text, scratch);
      out += "</td>";
    }
    // A phone of ten digits is a North American number a phone can dial.
    out += "<td data-label=\"Phone\">";
    const bool dialable = IsPhoneNumber(e.phone);
    if (dialable) {
      out += "<a href=\"tel:+1";
      out += e.phone;
      out += "\">";
    }
    AppendHtml(out, FormatPhone(e.phone), scratch);
    out += dialable ? "</a></td>" : "</td>";
    out += "<td data-label=\"Max Baud\">";
    AppendShownName(out, kSpeedChoices, e.maxBaud, scratch);
    out += "</td><td data-label=\"BBS Type\">";
    AppendShownName(out, kSoftwareChoices, e.bbsType, scratch);
    out += "</td><td data-label=\"Entered By\">";
    AppendHtml(out, e.enteredBy, scratch);
    out += "</td><td data-label=\"Date Entered\" data-sort=\"";
    AppendHtmlUtf8(out, DateKey(e.dateEntered), scratch);
    out += "\">";
    AppendHtmlUtf8(out, e.dateEntered, scratch);
    out += "</td><td data-label=\"Description\" class=\"desc\">";
    // The lines as the caller typed them, up to the last one that holds text.
    std::size_t lines = e.lines.size();
    while (lines > 0 && e.lines[lines - 1].empty()) --lines;
    for (std::size_t line = 0; line < lines; ++line) {
      if (line > 0) out += "<br>";
      AppendHtml(out, e.lines[line], scratch);
    }
    out += "</td></tr>\n";
  }
  out += kHtmlPageEnd;
}

// The board's name, line 2 of the door's tavrin.cnf in the working directory, in UTF-8 and
// without the blanks around it; nothing when there is none. It reads no more than the start of
// a regular file, and follows a link only to a file of the directory's owner, so that a link
// planted where root exports cannot publish a line of another user's file.
std::optional<std::string> BoardName() {
  constexpr const char* kConfig = "tavrin.cnf";
  int fd = ::open(kConfig, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  const bool linked = fd < 0 && errno == ELOOP;
  if (linked) fd = ::open(kConfig, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat file {};
  struct stat directory {};
  const bool readable =
      ::fstat(fd, &file) == 0 && S_ISREG(file.st_mode) &&
      (!linked || (::stat(".", &directory) == 0 && file.st_uid == directory.st_uid));
  char bytes[4096];
  std::size_t size = 0;
  while (readable && size < sizeof bytes) {
    const ssize_t got = ::read(fd, bytes + size, sizeof bytes - size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  ::close(fd);
  // Line 2 (lines end in CR LF, CR or LF, as the door reads them) must end inside what was read,
  // unless that was the whole file.
  const std::string_view text(bytes, size);
  const std::size_t firstEnd = text.find_first_of("\r\n");
  if (firstEnd == std::string_view::npos) return std::nullopt;
  std::size_t from = firstEnd + 1;
  if (text[firstEnd] == '\r' && from < size && text[from] == '\n') ++from;
  const std::size_t secondEnd = text.find_first_of("\r\n", from);
  if (secondEnd == std::string_view::npos && size == sizeof bytes) return std::nullopt;
  std::string name = ToUtf8(text.substr(from, secondEnd - from));
  name = std::string(ascii::WithoutLeadingBlanks(WithoutTrailingBlanks(name)));
  if (name.empty()) return std::nullopt;
  return name;
}

// The time a page says it was made: SOURCE_DATE_EPOCH when set to a number of seconds (so a
// page can be made again byte for byte), else now.
std::time_t MadeAt() {
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    char* end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(epoch, &end, 10);
    if (*epoch != '\0' && *end == '\0' && errno == 0 && seconds >= 0)
      return static_cast<std::time_t>(seconds);
  }
  return std::time(nullptr);
}

// The directory's own files, which an export must never replace.
constexpr const char* kDirectoryFiles[] = {"tavrin.dat", "longdesc.dat", "tavrin.dat.bak",
                                           "longdesc.dat.bak"};

// Refuses an output path that names one of the directory's own files, however it is spelled
// (another route to the working directory, a link to the file, a second hard link).
void RefuseDirectoryFile(const std::string& output) {
  namespace fs = std::filesystem;
  const fs::path target(output);
  std::error_code error;
  const fs::path parent = fs::weakly_canonical(target.parent_path(), error);
  std::error_code hereError;
  const fs::path here = fs::canonical(fs::current_path(), hereError);
  struct stat written {};
  const bool exists = ::stat(output.c_str(), &written) == 0;
  for (const char* name : kDirectoryFiles) {
    struct stat own {};
    const bool sameName = !error && !hereError && parent == here && target.filename() == name;
    const bool sameFile = exists && ::stat(name, &own) == 0 && own.st_dev == written.st_dev &&
                          own.st_ino == written.st_ino;
    if (sameName || sameFile)
      throw CommandFailure{"will not export over " + std::string(name) +
                           ", a file of the directory: " + output};
  }
}

// A name no other process can guess, for a file created new beside the target.
std::string RandomSuffix() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) != static_cast<ssize_t>(sizeof bits))
    bits = static_cast<std::uint64_t>(::getpid()) * 0x9E3779B97F4A7C15ULL ^
           static_cast<std::uint64_t>(std::time(nullptr)) ^
           static_cast<std::uint64_t>(std::clock());
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(bits));
  return hex;
}

// Writes text to output whole or not at all: into a file created new (never through a link,
// never one that was there) under a hidden name in the output's directory, flushed to the disk,
// then renamed over the output. A reader of the output, and two exports to it at once, see
// one whole file or the other.
void WriteWhole(const std::string& output, std::string_view text) {
  const std::size_t slash = output.rfind('/');
  const std::string directory = output.substr(0, slash + 1);
  const std::string base = output.substr(slash + 1, 200);  // room for the rest within NAME_MAX
  const auto failure = [&output](int error) {
    return CommandFailure{"cannot write " + output + ": " + std::strerror(error)};
  };
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = directory + "." + base + ".export-" + RandomSuffix();
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) throw failure(errno);
  }
  if (fd < 0) throw failure(EEXIST);
  int error = 0;
  for (std::size_t done = 0; error == 0 && done < text.size();) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno != EINTR) error = errno;
    if (put > 0) done += static_cast<std::size_t>(put);
  }
  if (error == 0 && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), output.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    throw failure(error);
  }
}

}  // namespace

std::string ExportText(const DirectoryFiles& files, ExportFormat format,
                       const HtmlHeading& heading) {
  std::string out;
  out.reserve(static_cast<std::size_t>(files.EntryCount()) * 400 + 8192);
  AdviseHugePages(out.data(), out.capacity());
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
      WriteHtml(files, heading, out);
      break;
  }
  return out;
}

int ExportCommand(ExportFormat format, const std::optional<std::string>& outputPath,
                  std::ostream& out, const std::optional<std::string>& title) {
  if (outputPath) RefuseDirectoryFile(*outputPath);
  HtmlHeading heading;
  if (format == ExportFormat::kHtml) {
    if (title) {
      heading.title = *title;
    } else if (const std::optional<std::string> board = BoardName()) {
      heading.title = *board + ": " + heading.title;
    }
    // A control character has no place in a title; the page shows a blank there.
    for (char& c : heading.title)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    heading.made = MadeAt();
  }
  std::string text;
  {
    const HeldDirectory held(HeldRecordFile::Lock::kShared);
    text = ExportText(held.Files(), format, heading);
  }
  if (!outputPath) {
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return 0;
  }
  WriteWhole(*outputPath, text);
  return 0;
}

}  // namespace tavrin::sysop

#include "sysop/phonebook.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

namespace tavrin::sysop {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string Lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// The length of the UTF-8 sequence at s[i], or 0 when the bytes there are not one.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return 1;
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if ((b & 0xE0) == 0xC0) {
    n = 2;
    cp = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3;
    cp = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4;
    cp = b & 0x07;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

bool IsUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = Utf8Length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Text fit for one line of any phonebook: control characters as blanks, bytes that are not
// UTF-8 (and the two noncharacters XML refuses) as '?', no blanks around it.
std::string OneLine(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = Utf8Length(s, i);
    const auto b = static_cast<unsigned char>(s[i]);
    if (n == 0) {
      out += '?';
      ++i;
    } else if (n == 1) {
      out += b < 0x20 || b == 0x7F ? ' ' : s[i];
      ++i;
    } else if (n == 2 && b == 0xC2 && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
      out += ' ';  // a C1 control
      i += 2;
    } else if (n == 3 && s.compare(i, 2, "\xEF\xBF") == 0 &&
               static_cast<unsigned char>(s[i + 2]) >= 0xBE) {
      out += '?';  // U+FFFE and U+FFFF, which XML may not hold
      i += 3;
    } else {
      out.append(s, i, n);
      i += n;
    }
  }
  return std::string(Trimmed(out));
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// What an entry of a phonebook is: an internet service of one protocol, or a modem's number.
enum class Kind { kTelnet, kSsh, kRlogin, kModem };

Kind KindOf(Protocol p) {
  switch (p) {
    case Protocol::kSsh:
      return Kind::kSsh;
    case Protocol::kRlogin:
      return Kind::kRlogin;
    case Protocol::kTelnet:
      break;
  }
  return Kind::kTelnet;
}

// The word an entry's name carries for its kind: "Name (SSH)", "Name (Modem)".
std::string_view LabelOf(Kind kind) {
  switch (kind) {
    case Kind::kSsh:
      return "SSH";
    case Kind::kRlogin:
      return "RLogin";
    case Kind::kModem:
      return "Modem";
    case Kind::kTelnet:
      break;
  }
  return "Telnet";
}

// One entry of a phonebook as its format gives it, before it is checked.
struct RawEntry {
  std::string name;
  std::optional<Kind> kind;  // empty: a connection this reader does not take
  std::string kindText;      // as the file spells it, for the reason it is refused
  std::string address;       // host (or phone number)
  std::string port;          // empty: the protocol's default
  std::string comment;
};

// A checked entry: a service or a phone, with its place in the file.
struct Entry {
  std::string name;
  Kind kind = Kind::kTelnet;
  ServiceAddress service;
  std::string phone;
  std::string comment;
  std::size_t position = 0;
};

// A phone number as modem entries hold it: digits with the separators a dial string takes.
bool IsPhoneNumber(std::string_view phone) {
  bool digit = false;
  for (char c : phone) {
    if (c >= '0' && c <= '9') {
      digit = true;
      continue;
    }
    if (std::string_view(" +-().,*#/").find(c) == std::string_view::npos) return false;
  }
  return digit;
}

std::string EntryName(const RawEntry& raw, std::size_t position) {
  if (!raw.name.empty()) return raw.name;
  return "(entry " + std::to_string(position + 1) + ", no name)";
}

// Checks a raw entry; fails with the reason it is refused.
std::optional<Entry> Checked(const RawEntry& raw, std::size_t position, std::string& reason) {
  Entry e;
  e.position = position;
  e.name = std::string(Trimmed(raw.name));
  e.comment = std::string(Trimmed(raw.comment));
  if (e.name.empty()) {
    reason = "the entry has no name";
    return std::nullopt;
  }
  if (!IsUtf8(e.name) || !IsUtf8(e.comment)) {
    reason = "the entry's name or comment is not UTF-8 text";
    return std::nullopt;
  }
  e.name = OneLine(e.name);
  e.comment = OneLine(e.comment);
  if (!raw.kind) {
    reason = "the connection type \"" + OneLine(raw.kindText) +
             "\" is not telnet, SSH, RLogin or a modem";
    return std::nullopt;
  }
  e.kind = *raw.kind;
  std::string_view address = Trimmed(raw.address);
  // "host:" beside a port of its own, as some published lists have it.
  if (address.size() > 1 && address.back() == ':' && !Trimmed(raw.port).empty() &&
      address.find(':') == address.size() - 1)
    address.remove_suffix(1);
  if (e.kind == Kind::kModem) {
    if (!IsPhoneNumber(address)) {
      reason = address.empty() ? "the modem entry has no phone number"
                               : "\"" + OneLine(address) + "\" is not a phone number";
      return std::nullopt;
    }
    e.phone = std::string(address);
    return e;
  }
  const Protocol protocol = e.kind == Kind::kSsh      ? Protocol::kSsh
                            : e.kind == Kind::kRlogin ? Protocol::kRlogin
                                                      : Protocol::kTelnet;
  if (address.empty()) {
    reason = "the entry has no address";
    return std::nullopt;
  }
  // A bare IPv6 address takes brackets, so that a port in the address field stays apart.
  std::string typed(address);
  const bool bareIpv6 = address.front() != '[' && address.find(':') != address.rfind(':');
  if (bareIpv6) typed = "[" + typed + "]";
  AddressParse parsed = ParseServiceAddress(typed, protocol);
  if (!parsed.address) {
    reason = parsed.problem;
    return std::nullopt;
  }
  if (parsed.address->protocol != protocol) {
    reason = "the address says " + std::string(SchemeOf(parsed.address->protocol)) +
             " where the entry says " + std::string(SchemeOf(protocol));
    return std::nullopt;
  }
  e.service = *parsed.address;
  // A port in the address field ("host:9640") is the one meant: the lists that carry one fill
  // their port field with the protocol's default.
  const bool portInAddress =
      !bareIpv6 && address.find(':') != std::string_view::npos && address.back() != ']';
  if (const std::string_view port = Trimmed(raw.port); !port.empty() && !portInAddress) {
    std::string problem;
    const auto number = ParsePort(port, problem);
    if (!number) {
      reason = problem;
      return std::nullopt;
    }
    e.service.port = *number;
  }
  return e;
}

// "Name (SSH)" -> "Name" when the label is the entry's own kind ("(SSH 2)" too); else empty.
std::optional<std::string> BaseName(const std::string& name, Kind kind) {
  if (name.size() < 4 || name.back() != ')') return std::nullopt;
  const std::size_t open = name.rfind(" (");
  if (open == std::string::npos || open == 0) return std::nullopt;
  std::string_view inner = std::string_view(name).substr(open + 2, name.size() - open - 3);
  const std::size_t blank = inner.find(' ');
  if (blank != std::string_view::npos) {
    const std::string_view number = inner.substr(blank + 1);
    if (number.empty() || number.front() == '0') return std::nullopt;
    for (char c : number)
      if (c < '0' || c > '9') return std::nullopt;
    inner = inner.substr(0, blank);
  }
  if (!EqualsIgnoringCase(inner, LabelOf(kind))) return std::nullopt;
  return std::string(Trimmed(std::string_view(name).substr(0, open)));
}

struct Gathered {
  PhonebookBoard board;
  std::size_t first = 0;
  std::vector<std::size_t> positions;  // of board.services
};

bool SharesHost(const PhonebookBoard& board, const ServiceAddress& service) {
  for (const ServiceAddress& s : board.services)
    if (EqualsIgnoringCase(s.host, service.host)) return true;
  return false;
}

// Adds the entry to the board when it belongs there; else says why not.
bool Join(Gathered& g, const Entry& e, std::string& reason) {
  PhonebookBoard& b = g.board;
  if (e.kind == Kind::kModem) {
    if (b.phone == e.phone) {
      reason = "repeats the phone number of another entry of the board";
      return false;
    }
    if (!b.phone.empty()) {
      reason = "the board \"" + b.name + "\" already has the phone number " + b.phone;
      return false;
    }
    b.phone = e.phone;
  } else {
    if (!b.services.empty() && !SharesHost(b, e.service)) {
      reason = "the board \"" + b.name + "\" is at " + b.services.front().host + ", not at " +
               e.service.host;
      return false;
    }
    if (std::find(b.services.begin(), b.services.end(), e.service) != b.services.end()) {
      reason = "repeats " + ToText(e.service) + " of another entry of the board";
      return false;
    }
    b.services.push_back(e.service);
    g.positions.push_back(e.position);
  }
  if (b.comment.empty()) b.comment = e.comment;
  g.first = std::min(g.first, e.position);
  return true;
}

// Makes boards of the raw entries: "Name" and "Name (SSH)" on one host become one board.
PhonebookRead Gather(PhonebookFormat format, const std::vector<RawEntry>& raws) {
  PhonebookRead read;
  read.format = format;
  std::vector<Entry> entries;
  std::vector<std::pair<std::size_t, RefusedEntry>> refused;
  for (std::size_t i = 0; i < raws.size(); ++i) {
    std::string reason;
    if (auto e = Checked(raws[i], i, reason))
      entries.push_back(std::move(*e));
    else
      refused.push_back({i, {OneLine(EntryName(raws[i], i)), reason}});
  }
  std::vector<Gathered> boards;
  std::unordered_map<std::string, std::size_t> byName;
  const auto create = [&](const std::string& name, const Entry& e) {
    Gathered g;
    g.board.name = name;
    g.first = e.position;
    std::string unused;
    Join(g, e, unused);
    byName.emplace(name, boards.size());
    boards.push_back(std::move(g));
  };
  const auto refuse = [&](const Entry& e, std::string reason) {
    refused.push_back({e.position, {e.name, std::move(reason)}});
  };
  // Entries named without their kind's label first, so that "Name (SSH)" finds "Name" wherever
  // either stands in the file.
  std::vector<const Entry*> labelled;
  for (const Entry& e : entries) {
    if (BaseName(e.name, e.kind)) {
      labelled.push_back(&e);
      continue;
    }
    const auto found = byName.find(e.name);
    std::string reason;
    if (found == byName.end())
      create(e.name, e);
    else if (!Join(boards[found->second], e, reason))
      refuse(e, reason);
  }
  for (const Entry* e : labelled) {
    const std::string base = *BaseName(e->name, e->kind);
    std::string reason;
    if (const auto found = byName.find(base); found == byName.end()) {
      create(base, *e);
    } else if (!Join(boards[found->second], *e, reason)) {
      // Not the board of that name (another host): a board of the entry's own name.
      if (const auto own = byName.find(e->name); own == byName.end())
        create(e->name, *e);
      else if (!Join(boards[own->second], *e, reason))
        refuse(*e, reason);
    }
  }
  std::sort(boards.begin(), boards.end(),
            [](const Gathered& a, const Gathered& b) { return a.first < b.first; });
  for (Gathered& g : boards) {
    std::vector<std::size_t> order(g.positions.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&g](std::size_t a, std::size_t b) { return g.positions[a] < g.positions[b]; });
    std::vector<ServiceAddress> services;
    for (std::size_t i : order) services.push_back(g.board.services[i]);
    g.board.services = std::move(services);
    read.boards.push_back(std::move(g.board));
  }
  std::stable_sort(refused.begin(), refused.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& r : refused) read.refused.push_back(std::move(r.second));
  return read;
}

// The lines of a text, without their line ends.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view WithoutBom(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

// A section of an INI-like file: its name and its keys (in lower case) with their values, the
// first of a key kept, as SyncTERM reads them.
struct Section {
  std::string name;
  std::map<std::string, std::string> keys;
};

// The named sections of an INI-like file; keys before the first section (a nameless section of
// defaults) and comment lines are passed over. A section's name runs to its line's last ']', so
// a name may hold brackets ("New Frontier ][").
std::vector<Section> Sections(std::string_view text, std::string_view separators) {
  std::vector<Section> sections;
  for (std::string_view line : Lines(WithoutBom(text))) {
    line = Trimmed(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      const std::size_t close = line.rfind(']');
      if (close != std::string_view::npos) {
        sections.push_back({std::string(Trimmed(line.substr(1, close - 1))), {}});
        continue;
      }
    }
    if (sections.empty()) continue;
    const std::size_t split = line.find_first_of(separators);
    if (split == std::string_view::npos) continue;
    sections.back().keys.emplace(Lowered(Trimmed(line.substr(0, split))),
                                 std::string(Trimmed(line.substr(split + 1))));
  }
  return sections;
}

std::string ValueOf(const Section& s, const std::string& key) {
  const auto found = s.keys.find(key);
  return found == s.keys.end() ? std::string() : found->second;
}

std::vector<RawEntry> ReadSyncterm(std::string_view text) {
  std::vector<RawEntry> raws;
  for (const Section& s : Sections(text, "=:")) {
    RawEntry r;
    r.name = s.name;
    // SyncTERM takes an entry without a connection type as SSH.
    const auto type = s.keys.find("connectiontype");
    r.kindText = type == s.keys.end() ? "SSH" : type->second;
    const std::string t = Lowered(r.kindText);
    if (t == "telnet") r.kind = Kind::kTelnet;
    if (t == "ssh" || t == "sshna") r.kind = Kind::kSsh;
    if (t == "rlogin" || t == "rloginreversed") r.kind = Kind::kRlogin;
    if (t == "modem") r.kind = Kind::kModem;
    r.address = ValueOf(s, "address");
    r.port = ValueOf(s, "port");
    r.comment = ValueOf(s, "comment");
    raws.push_back(std::move(r));
  }
  return raws;
}

std::vector<RawEntry> ReadMagiterm(std::string_view text) {
  std::vector<RawEntry> raws;
  for (const Section& s : Sections(text, "=")) {
    RawEntry r;
    r.name = s.name;
    r.kindText = ValueOf(s, "conn type");
    // 1 is telnet and 2 SSH; the published lists write 0 for their SSH entries.
    if (r.kindText == "1") r.kind = Kind::kTelnet;
    if (r.kindText == "2" || r.kindText == "0") r.kind = Kind::kSsh;
    r.address = ValueOf(s, "address");
    r.port = ValueOf(s, "port");
    raws.push_back(std::move(r));
  }
  return raws;
}

// Qodem's "[entry]" blocks of key=value lines; "notes=" opens lines of notes closed by "END".
std::vector<RawEntry> ReadQodem(std::string_view text) {
  std::vector<RawEntry> raws;
  bool inNotes = false;
  bool inEntry = false;
  for (std::string_view line : Lines(WithoutBom(text))) {
    if (inNotes) {
      // Qodem ends the notes at a line (blanks at its end taken off) that "END" begins with.
      std::string_view end = line;
      while (!end.empty() && IsBlank(end.back())) end.remove_suffix(1);
      if (!end.empty() && end.size() <= 3 && std::string_view("END").substr(0, end.size()) == end) {
        inNotes = false;
        continue;
      }
      const std::string_view note = Trimmed(line);
      if (!note.empty()) {
        if (!raws.back().comment.empty()) raws.back().comment += ' ';
        raws.back().comment += note;
      }
      continue;
    }
    const std::string_view trimmed = Trimmed(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    if (trimmed == "[entry]") {
      raws.emplace_back();
      raws.back().kindText = "(none)";
      inEntry = true;
      continue;
    }
    if (!inEntry) continue;
    const std::size_t eq = trimmed.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trimmed.substr(0, eq);
    const std::string_view value = trimmed.substr(eq + 1);
    RawEntry& r = raws.back();
    if (key == "name") {
      r.name = std::string(value);
    } else if (key == "address") {
      r.address = std::string(value);
    } else if (key == "port") {
      r.port = std::string(value);
    } else if (key == "method") {
      r.kindText = std::string(value);
      if (value == "TELNET") r.kind = Kind::kTelnet;
      if (value == "SSH") r.kind = Kind::kSsh;
      if (value == "RLOGIN") r.kind = Kind::kRlogin;
      if (value == "MODEM") r.kind = Kind::kModem;
    } else if (key == "notes") {
      inNotes = true;
    }
  }
  return raws;
}

// XML's five entities and character references in an attribute's value; an '&' that begins
// none of them is taken as itself, as the published EtherTerm lists have it.
std::string XmlText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const std::size_t semi = s.find(';', i);
    if (semi == std::string_view::npos || semi - i > 10) {
      out += '&';
      continue;
    }
    const std::string_view name = s.substr(i + 1, semi - i - 1);
    static const std::pair<std::string_view, char> kNamed[] = {
        {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    bool done = false;
    for (const auto& [entity, c] : kNamed)
      if (name == entity) {
        out += c;
        done = true;
      }
    if (!done && name.size() > 1 && name.front() == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view digits = name.substr(hex ? 2 : 1);
      std::uint32_t cp = 0;
      bool ok = !digits.empty() && digits.size() <= 6;
      for (char c : digits) {
        const char l = Lower(c);
        const int v = l >= '0' && l <= '9'          ? l - '0'
                      : hex && l >= 'a' && l <= 'f' ? l - 'a' + 10
                                                    : -1;
        if (v < 0) ok = false;
        cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(v < 0 ? 0 : v);
      }
      if (ok && cp != 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        AppendUtf8(out, cp);
        done = true;
      }
    }
    if (done)
      i = semi;
    else
      out += '&';
  }
  return out;
}

std::size_t LineAt(std::string_view text, std::size_t at) {
  return static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n')) + 1;
}

// EtherTerm's <BBS name= ip= port= protocol= .../> elements, read without a strict parser.
PhonebookReadResult ReadEtherterm(std::string_view text) {
  PhonebookReadResult result;
  std::vector<RawEntry> raws;
  std::size_t i = 0;
  while ((i = text.find('<', i)) != std::string_view::npos) {
    if (text.substr(i, 4) == "<!--") {
      const std::size_t end = text.find("-->", i + 4);
      if (end == std::string_view::npos) {
        result.problem =
            "the XML ends inside a comment opened on line " + std::to_string(LineAt(text, i));
        return result;
      }
      i = end + 3;
      continue;
    }
    std::size_t p = i + 1;
    std::size_t nameEnd = p;
    while (nameEnd < text.size() && !IsBlank(text[nameEnd]) && text[nameEnd] != '>' &&
           text[nameEnd] != '/')
      ++nameEnd;
    const std::string_view tag = text.substr(p, nameEnd - p);
    p = nameEnd;
    RawEntry r;
    const bool board = tag == "BBS";
    // The attributes, to the element's closing '>' (a quoted value may hold one).
    while (true) {
      while (p < text.size() && IsBlank(text[p])) ++p;
      if (p >= text.size()) {
        result.problem =
            "the XML ends inside the element opened on line " + std::to_string(LineAt(text, i));
        return result;
      }
      if (text[p] == '>' || text[p] == '/' || text[p] == '?') {
        const std::size_t close = text.find('>', p);
        if (close == std::string_view::npos) {
          result.problem =
              "the XML ends inside the element opened on line " + std::to_string(LineAt(text, i));
          return result;
        }
        p = close + 1;
        break;
      }
      const std::size_t eq = text.find('=', p);
      if (eq == std::string_view::npos) {
        result.problem = "an attribute without a value on line " + std::to_string(LineAt(text, p));
        return result;
      }
      const std::string_view attribute = Trimmed(text.substr(p, eq - p));
      std::size_t q = eq + 1;
      while (q < text.size() && IsBlank(text[q])) ++q;
      if (q >= text.size() || (text[q] != '"' && text[q] != '\'')) {
        result.problem =
            "an attribute's value without quotes on line " + std::to_string(LineAt(text, eq));
        return result;
      }
      const std::size_t endQuote = text.find(text[q], q + 1);
      if (endQuote == std::string_view::npos) {
        result.problem =
            "a quote opened on line " + std::to_string(LineAt(text, q)) + " is never closed";
        return result;
      }
      const std::string value = XmlText(text.substr(q + 1, endQuote - q - 1));
      p = endQuote + 1;
      if (!board) continue;
      if (attribute == "name") r.name = value;
      if (attribute == "ip") r.address = value;
      if (attribute == "port") r.port = value;
      if (attribute == "protocol") {
        r.kindText = value;
        const std::string v = Lowered(value);
        if (v == "telnet") r.kind = Kind::kTelnet;
        if (v == "ssh") r.kind = Kind::kSsh;
      }
    }
    if (board) {
      if (r.kindText.empty()) r.kindText = "(none)";
      raws.push_back(std::move(r));
    }
    i = p;
  }
  result.read = Gather(PhonebookFormat::kEtherterm, raws);
  return result;
}

// --- Writing ---

// The name of each entry of each board, in order: services, then the phone.
struct Named {
  const PhonebookBoard* board = nullptr;
  std::size_t boardNumber = 0;
  std::optional<ServiceAddress> service;  // empty: the modem entry
  std::string name;
};

std::vector<Named> EntryNames(std::span<const PhonebookBoard> boards, bool uniqueKeys,
                              PhonebookFormat format, std::vector<std::string>& leftOut) {
  std::vector<Named> out;
  std::set<std::string> taken;
  for (std::size_t n = 0; n < boards.size(); ++n) {
    const PhonebookBoard& b = boards[n];
    std::string base = OneLine(b.name);
    if (format == PhonebookFormat::kMagiterm)
      for (char& c : base)
        if (c == '[' || c == ']') c = c == '[' ? '(' : ')';
    if (base.empty()) base = "Board " + std::to_string(n + 1);
    std::map<Kind, int> seen;
    const auto add = [&](std::optional<ServiceAddress> service, Kind kind) {
      const int k = ++seen[kind];
      std::string name = base;
      const bool plain =
          (kind == Kind::kTelnet && k == 1) || (kind == Kind::kModem && b.services.empty());
      if (!plain) {
        name += " (";
        name += LabelOf(kind);
        if (k > 1) name += " " + std::to_string(k);
        name += ")";
      }
      if (uniqueKeys) {
        std::string unique = name;
        for (int times = 2; !taken.insert(Lowered(unique)).second; ++times)
          unique = name + " (" + std::to_string(times) + ")";
        if (unique != name)
          leftOut.push_back("\"" + name + "\" is written as \"" + unique +
                            "\": another entry has its name");
        name = unique;
      }
      out.push_back({&b, n + 1, std::move(service), std::move(name)});
    };
    for (const ServiceAddress& s : b.services) add(s, KindOf(s.protocol));
    if (!OneLine(b.phone).empty()) add(std::nullopt, Kind::kModem);
  }
  return out;
}

std::string Padded(std::string_view key) {
  // SyncTERM's own layout: a tab, the key in 15 columns, '='.
  std::string out = "\t";
  out += key;
  out.append(key.size() < 15 ? 15 - key.size() : 0, ' ');
  out += '=';
  return out;
}

// SyncTERM keeps at most 64 bytes of an address.
constexpr std::size_t kSynctermAddressMax = 64;

void WriteSyncterm(std::span<const PhonebookBoard> boards, PhonebookWrite& w) {
  for (const Named& e : EntryNames(boards, true, PhonebookFormat::kSyncterm, w.leftOut)) {
    std::string entry = "[" + e.name + "]\n";
    if (e.service) {
      if (e.service->host.size() > kSynctermAddressMax) {
        w.leftOut.push_back("\"" + e.name + "\": the host " + e.service->host +
                            " is longer than SyncTERM keeps (64 characters)");
        continue;
      }
      entry += Padded("Address") + e.service->host + "\n";
      entry += Padded("Port") + std::to_string(e.service->port) + "\n";
      static constexpr std::string_view kTypes[] = {"Telnet", "SSH", "RLogin"};
      entry += Padded("ConnectionType");
      entry += kTypes[static_cast<int>(e.service->protocol)];
      entry += "\n";
    } else {
      entry += Padded("Address") + OneLine(e.board->phone) + "\n";
      entry += Padded("ConnectionType") + "Modem\n";
    }
    if (const std::string comment = OneLine(e.board->comment); !comment.empty())
      entry += Padded("Comment") + comment + "\n";
    if (!w.text.empty()) w.text += '\n';
    w.text += entry;
  }
}

void WriteQodem(std::span<const PhonebookBoard> boards, PhonebookWrite& w) {
  w.text = "# Qodem Phonebook\n#\n\n";
  for (const Named& e : EntryNames(boards, false, PhonebookFormat::kQodem, w.leftOut)) {
    static constexpr std::string_view kMethods[] = {"TELNET", "SSH", "RLOGIN"};
    w.text += "[entry]\nname=" + e.name + "\n";
    if (e.service) {
      w.text += "address=" + e.service->host + "\nport=" + std::to_string(e.service->port) + "\n";
    } else {
      w.text += "address=" + OneLine(e.board->phone) + "\nport=\n";
    }
    w.text +=
        "username=\npassword=\ntagged=false\ndoorway=config\nmethod=" +
        std::string(e.service ? kMethods[static_cast<int>(e.service->protocol)] : "MODEM") +
        "\nemulation=ANSI\ncodepage=CP437\nquicklearn=false\nuse_modem_cfg=true\nbaud=115200\n"
        "data_bits=8\nparity=none\nstop_bits=1\nxonxoff=false\nrtscts=true\n"
        "lock_dte_baud=true\ntimes_on=0\nuse_default_toggles=true\ntoggles=0\nlast_call=0\n";
    if (const std::string comment = OneLine(e.board->comment); !comment.empty()) {
      // Qodem ends the notes at a line that "END" begins with; a blank before keeps it a note.
      const bool endsNotes = std::string_view("END").substr(0, comment.size()) == comment;
      w.text += "notes=<<<END\n" + std::string(endsNotes ? " " : "") + comment + "\nEND\n";
    }
    // keybindings_filename last: Qodem reads no key of an entry after it.
    w.text +=
        "script_filename=\ncapture_filename=\ntranslate_8bit_filename=\n"
        "translate_unicode_filename=\nkeybindings_filename=\n\n";
  }
}

void LeaveOut(const PhonebookBoard& b, PhonebookFormat format, bool rlogin,
              std::vector<std::string>& leftOut) {
  const std::string terminal(FormatName(format));
  const std::string name = OneLine(b.name);
  if (!OneLine(b.phone).empty())
    leftOut.push_back("\"" + name + "\": the phone " + OneLine(b.phone) + " (" + terminal +
                      " has no modem entries)");
  if (!OneLine(b.comment).empty())
    leftOut.push_back("\"" + name + "\": the comment (" + terminal + " keeps none)");
  for (const ServiceAddress& s : b.services)
    if (s.protocol == Protocol::kRlogin && !rlogin)
      leftOut.push_back("\"" + name + "\": " + ToText(s) + " (" + terminal +
                        " has no RLogin connection)");
}

// The boards as a format without modem entries, comments or RLogin holds them.
std::vector<PhonebookBoard> Reduced(std::span<const PhonebookBoard> boards, PhonebookFormat format,
                                    std::vector<std::string>& leftOut) {
  std::vector<PhonebookBoard> out;
  for (const PhonebookBoard& b : boards) {
    LeaveOut(b, format, false, leftOut);
    PhonebookBoard r;
    r.name = b.name;
    for (const ServiceAddress& s : b.services)
      if (s.protocol != Protocol::kRlogin) r.services.push_back(s);
    if (!r.services.empty()) out.push_back(std::move(r));
  }
  return out;
}

void WriteMagiterm(std::span<const PhonebookBoard> boards, PhonebookWrite& w) {
  const std::vector<PhonebookBoard> kept = Reduced(boards, PhonebookFormat::kMagiterm, w.leftOut);
  for (const Named& e : EntryNames(kept, true, PhonebookFormat::kMagiterm, w.leftOut)) {
    if (!w.text.empty()) w.text += '\n';
    w.text += "[" + e.name + "]\naddress = " + e.service->host +
              "\nport = " + std::to_string(e.service->port) +
              "\nconn type = " + (e.service->protocol == Protocol::kSsh ? "2" : "1") + "\n";
  }
}

void AppendXml(std::string& out, std::string_view s) {
  for (char c : s) {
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
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
}

void WriteEtherterm(std::span<const PhonebookBoard> boards, PhonebookWrite& w) {
  const std::vector<PhonebookBoard> kept = Reduced(boards, PhonebookFormat::kEtherterm, w.leftOut);
  w.text = "<?xml version=\"1.0\" ?>\n<EtherTerm>\n  <Phonebook version=\"1.0\">\n\n";
  for (const Named& e : EntryNames(kept, false, PhonebookFormat::kEtherterm, w.leftOut)) {
    w.text += "    <BBS name=\"";
    AppendXml(w.text, e.name);
    w.text += "\"\n      ip=\"";
    AppendXml(w.text, e.service->host);
    w.text += "\"\n      port=\"" + std::to_string(e.service->port) + "\"\n      protocol=\"" +
              (e.service->protocol == Protocol::kSsh ? "SSH" : "TELNET") +
              "\"\n      login=\"\"\n      password=\"\"\n      font=\"vga8x16.bmp\"\n"
              "      keyMap=\"ANSI\" />\n\n";
  }
  w.text += "  </Phonebook>\n</EtherTerm>\n";
}

}  // namespace

std::string_view FormatName(PhonebookFormat format) {
  switch (format) {
    case PhonebookFormat::kQodem:
      return "Qodem";
    case PhonebookFormat::kMagiterm:
      return "MagiTerm";
    case PhonebookFormat::kEtherterm:
      return "EtherTerm";
    case PhonebookFormat::kSyncterm:
      break;
  }
  return "SyncTERM";
}

std::optional<PhonebookFormat> DetectPhonebookFormat(std::string_view text) {
  const std::string_view body = Trimmed(WithoutBom(text));
  if (body.empty()) return std::nullopt;
  if (body.front() == '<') {
    if (body.find("<BBS") != std::string_view::npos ||
        body.find("<EtherTerm") != std::string_view::npos)
      return PhonebookFormat::kEtherterm;
    return std::nullopt;
  }
  bool qodemEntry = false, qodemMethod = false, magiterm = false, syncterm = false;
  bool inSection = false;
  for (std::string_view line : Lines(body)) {
    line = Trimmed(line);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[' && line.rfind(']') != std::string_view::npos) {
      inSection = true;
      if (line == "[entry]") qodemEntry = true;
      continue;
    }
    if (line.substr(0, 7) == "method=") qodemMethod = true;
    if (!inSection) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string key = Lowered(Trimmed(line.substr(0, eq)));
    if (key == "conn type") magiterm = true;
    if (key == "connectiontype" || key == "address") syncterm = true;
  }
  if (qodemEntry && qodemMethod) return PhonebookFormat::kQodem;
  if (magiterm) return PhonebookFormat::kMagiterm;
  if (syncterm) return PhonebookFormat::kSyncterm;
  return std::nullopt;
}

PhonebookReadResult ParsePhonebook(std::string_view text) {
  PhonebookReadResult result;
  const auto format = DetectPhonebookFormat(text);
  if (!format) {
    result.problem =
        "not a dialing directory of SyncTERM, Qodem, MagiTerm or EtherTerm (no entry with "
        "an address found)";
    return result;
  }
  switch (*format) {
    case PhonebookFormat::kEtherterm:
      return ReadEtherterm(text);
    case PhonebookFormat::kQodem:
      result.read = Gather(*format, ReadQodem(text));
      break;
    case PhonebookFormat::kMagiterm:
      result.read = Gather(*format, ReadMagiterm(text));
      break;
    case PhonebookFormat::kSyncterm:
      result.read = Gather(*format, ReadSyncterm(text));
      break;
  }
  return result;
}

PhonebookReadResult ReadPhonebookFile(const std::string& path, std::size_t maxBytes) {
  PhonebookReadResult result;
  // Without waiting: a FIFO opened for reading would otherwise wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    result.problem = "cannot open " + path + ": " + std::strerror(errno);
    return result;
  }
  struct stat st {};
  std::string text;
  if (::fstat(fd, &st) != 0) {
    result.problem = "cannot read " + path + ": " + std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    result.problem = path + " is not a regular file";
  } else if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
    result.problem =
        path + " is larger than a phonebook can be (" + std::to_string(maxBytes) + " bytes)";
  } else {
    // One byte more than the limit is asked for, so that a file that grew is noticed.
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        result.problem = "cannot read " + path + ": " + std::strerror(errno);
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
      if (got > maxBytes) {
        result.problem =
            path + " is larger than a phonebook can be (" + std::to_string(maxBytes) + " bytes)";
        break;
      }
      if (got == text.size()) text.resize(std::min(text.size() * 2, maxBytes + 1));
    }
    text.resize(got);
  }
  ::close(fd);
  if (!result.problem.empty()) return result;
  return ParsePhonebook(text);
}

PhonebookWrite WritePhonebook(std::span<const PhonebookBoard> boards, PhonebookFormat format) {
  PhonebookWrite w;
  switch (format) {
    case PhonebookFormat::kSyncterm:
      WriteSyncterm(boards, w);
      break;
    case PhonebookFormat::kQodem:
      WriteQodem(boards, w);
      break;
    case PhonebookFormat::kMagiterm:
      WriteMagiterm(boards, w);
      break;
    case PhonebookFormat::kEtherterm:
      WriteEtherterm(boards, w);
      break;
  }
  return w;
}

}  // namespace tavrin::sysop

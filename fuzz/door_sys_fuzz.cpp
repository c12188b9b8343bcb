// DOOR.SYS as a host could write it, or as a broken one could: the line splitter and the
// number reader keep their promises on any text, ParseDoorSys never fails on 35 lines and
// fails with code 62 on fewer, and the door's own reading of the file as DOOR.SYS agrees with
// the parser on the split lines and sets local mode from the port.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "door/drop_files.h"
#include "door/text_file.h"
#include "fuzz_support.h"

namespace {

using namespace tavrin;
using fuzz::Expect;
using fuzz::FailureCode;

constexpr long long kLongLongMin = std::numeric_limits<long long>::min();
constexpr long long kLongLongMax = std::numeric_limits<long long>::max();

// The lines hold every byte but the line ends, in order, and there is one line per line end
// (CR LF counting once) plus a last one without an end when it is not empty.
void CheckSplit(std::string_view text, const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& line : lines) {
    Expect(line.find_first_of("\r\n") == std::string::npos);
    joined += line;
  }
  std::string bytes;
  std::size_t ends = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      ++ends;
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      bytes += text[i];
    }
  }
  const std::size_t lastEnd = text.find_last_of("\r\n");
  const bool openLast =
      lastEnd == std::string_view::npos ? !text.empty() : lastEnd + 1 < text.size();
  Expect(joined == bytes);
  Expect(lines.size() == ends + (openLast ? 1 : 0));
}

// The number reader stays inside its bounds, clamps what it reads, and reads plain whole
// numbers as strtoll does.
void CheckNumber(std::string_view text, long long lo, long long hi) {
  const long long wide = LeadingNumber(text, kLongLongMin, kLongLongMax);
  const long long narrow = LeadingNumber(text, lo, hi);
  Expect(narrow >= lo && narrow <= hi);
  Expect(narrow == std::clamp(wide, lo, hi));

  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t digitsAt = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  const std::size_t digits = i - digitsAt;
  const bool fraction = i < text.size() && text[i] == '.';
  if (digits >= 1 && digits <= 18 && !fraction) {
    const std::string plain(text.substr(start, i - start));
    Expect(wide == std::strtoll(plain.c_str(), nullptr, 10));
  }
}

void CheckFields(const CallerInfo& caller, const std::vector<std::string>& lines) {
  // The port is COM<n>'s number, or kBadPort for a line that names none: a port is only ever
  // taken from a line of COM, its digits, a colon and blanks, and is the number of the digits.
  Expect(caller.portNumber >= kBadPort);
  if (caller.portNumber >= 0) {
    std::string upper = lines[0];
    for (char& ch : upper) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
    Expect(upper.find("COM") != std::string::npos);
    Expect(upper.find_first_not_of("COM0123456789: \t") == std::string::npos);
    const std::size_t digits = upper.find_first_of("0123456789");
    Expect(digits != std::string::npos &&
           std::strtoll(upper.c_str() + digits, nullptr, 10) == caller.portNumber);
  }
  Expect(caller.passwordLength <= lines[13].size());
  Expect(caller.callerName == lines[9]);
  Expect(caller.pageLength == LeadingNumber(lines[20], std::numeric_limits<std::int16_t>::min(),
                                          std::numeric_limits<std::int16_t>::max()));
  Expect(caller.connectSpeed == LeadingNumber(lines[1], std::numeric_limits<std::int32_t>::min(),
                                            std::numeric_limits<std::int32_t>::max()));
  Expect(caller.colour == 0 || caller.colour == 1);
}

bool SameFields(const CallerInfo& a, const CallerInfo& b) {
  return a.portNumber == b.portNumber && a.connectSpeed == b.connectSpeed &&
         a.portSpeed == b.portSpeed && a.callerName == b.callerName && a.city == b.city &&
         a.homePhone == b.homePhone && a.businessPhone == b.businessPhone &&
         a.passwordLength == b.passwordLength && a.securityLevel == b.securityLevel &&
         a.timesOn == b.timesOn && a.dateLastOn == b.dateLastOn &&
         a.minutesAtEntry == b.minutesAtEntry && a.colour == b.colour &&
         a.pageLength == b.pageLength && a.subscriptionDate == b.subscriptionDate &&
         a.userRecordNumber == b.userRecordNumber && a.uploads == b.uploads &&
         a.downloads == b.downloads && a.hostPath == b.hostPath && a.sysopName == b.sysopName;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = SplitLines(text);
  CheckSplit(text, lines);

  // Bounds from the first bytes, so the clamp is tried on more than the 16- and 32-bit ranges.
  long long lo = std::numeric_limits<std::int16_t>::min();
  long long hi = std::numeric_limits<std::int16_t>::max();
  if (size >= 2) {
    lo = static_cast<std::int8_t>(data[0]) * 1000LL;
    hi = lo + data[1] * 1000LL;
  }
  for (std::size_t i = 0; i < lines.size() && i < kDoorSysLines; ++i) {
    CheckNumber(lines[i], lo, hi);
    CheckNumber(lines[i], std::numeric_limits<std::int32_t>::min(),
                std::numeric_limits<std::int32_t>::max());
  }

  const std::vector<std::string> first(lines.begin(),
                                       lines.begin() + std::min(lines.size(), kDoorSysLines));
  CallerInfo parsed;
  const int parseCode = FailureCode([&] { ParseDoorSys(first, parsed); });
  if (lines.size() < kDoorSysLines) {
    Expect(parseCode == kErrPastEndOfFile);
  } else {
    Expect(parseCode == 0);
    CheckFields(parsed, lines);
  }

  // The same bytes as the host's DOOR.SYS, read by the door.
  fuzz::Scratch().Write("DOOR.SYS", text);
  fuzz::DoorOnFakes d;
  d.door.info.dropFileDirectory = fuzz::Scratch().Path();
  d.door.info.pcboardFlag = 0;
  const int readCode = FailureCode([&] { Expect(d.door.ReadDropFile() == 0); });
  // A line past the longest the door takes is read no further, whatever follows it.
  const bool tooLong = std::any_of(first.begin(), first.end(), [](const std::string& line) {
    return line.size() > kMaxLineLength;
  });
  Expect(readCode == (tooLong ? kErrPastEndOfFile : parseCode));
  if (tooLong) return 0;
  if (readCode == 0) {
    const CallerInfo& caller = d.door.caller;
    Expect(SameFields(caller, parsed));
    Expect(d.door.info.localMode == (caller.portNumber == 0 ? 1 : 0));
    Expect((d.door.info.colourMode == ColourMode::kColour) == (caller.colour == 1));
    Expect(caller.nodeNumber == parsed.nodeNumber || caller.nodeNumber == 0);
    fuzz::CheckStatusPages(d);
  }
  return 0;
}

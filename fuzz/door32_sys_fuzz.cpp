// DOOR32.SYS as a host could write it, or as a broken one could: the parser fails with code 62
// exactly when there are fewer than 11 lines, otherwise takes every text whole and every number
// as the DOOR.SYS reader does; the kind of a drop file follows its name whatever the text.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "door/door32_sys.h"
#include "door/errors.h"
#include "door/text_file.h"
#include "fuzz_support.h"

namespace {

using namespace tavrin;
using fuzz::Expect;
using fuzz::FailureCode;

long long As16(const std::string& line) {
  return LeadingNumber(line, std::numeric_limits<std::int16_t>::min(),
                       std::numeric_limits<std::int16_t>::max());
}

long long As32(const std::string& line) {
  return LeadingNumber(line, std::numeric_limits<std::int32_t>::min(),
                       std::numeric_limits<std::int32_t>::max());
}

// True when the line is a whole number alone: blanks and tabs around an optional sign and
// digits.
bool WholeNumberAlone(const std::string& line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string::npos) return false;
  const std::size_t last = line.find_last_not_of(" \t");
  std::string_view number = std::string_view(line).substr(first, last - first + 1);
  if (number.front() == '-' || number.front() == '+') number.remove_prefix(1);
  return !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = SplitLines(text);

  Door32Sys sys;
  const int code = FailureCode([&] { sys = ParseDoor32Sys(lines); });
  if (lines.size() < kDoor32SysLines) {
    Expect(code == kErrPastEndOfFile);
  } else {
    Expect(code == 0);
    // The two lines that name the caller's line count only as whole numbers.
    Expect(sys.commType == (WholeNumberAlone(lines[0]) ? As16(lines[0]) : kDoor32NoCommType));
    Expect(sys.handle == (WholeNumberAlone(lines[1]) ? As32(lines[1]) : kDoor32NoHandle));
    Expect(sys.speed == As32(lines[2]) && sys.software == lines[3]);
    Expect(sys.userRecord == As32(lines[4]));
    Expect(sys.realName == lines[5] && sys.alias == lines[6]);
    Expect(sys.securityLevel == As16(lines[7]) && sys.minutesLeft == As16(lines[8]));
    Expect(sys.emulation == As16(lines[9]) && sys.node == As16(lines[10]));
  }

  Expect(DropFileKindOf("/bbs/node1/DOOR32.SYS", text) == DropFileKind::kDoor32Sys);
  Expect(DropFileKindOf("/bbs/node1/door.sys", text) == DropFileKind::kDoorSys);
  // Another name: a DOOR.SYS port line is never taken for a comm type.
  if (text.substr(0, 3) == "COM") Expect(DropFileKindOf("drop", text) == DropFileKind::kDoorSys);
  return 0;
}

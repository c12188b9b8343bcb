// The door's configuration file with any contents: ReadDoorConfig takes lines 1 to 3 or fails
// with code 62 on a shorter file, ReadConfigLine gives the following lines in order and code 62
// past the end or at a line past the longest the door takes, and nothing else can happen.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "door/text_file.h"
#include "fuzz_support.h"

namespace {

using namespace tavrin;
using fuzz::Expect;
using fuzz::FailureCode;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::Scratch().Write("tavrin.cnf", text);
  const std::vector<std::string> lines = SplitLines(text);

  fuzz::DoorOnFakes d;
  SessionState& info = d.door.info;
  const int code = FailureCode([&] { d.door.ReadDoorConfig(path); });
  Expect(info.localMode == 1);
  // Lines are read up to the first one past the longest the door takes, which fails as a
  // missing one does.
  std::size_t readable = 0;
  while (readable < lines.size() && lines[readable].size() <= kMaxLineLength) ++readable;
  if (readable < 3) {
    Expect(code == kErrPastEndOfFile);
    d.door.CloseConfig();
    Expect(FailureCode([&] { (void)d.door.ReadConfigLine(); }) == kErrPastEndOfFile);
    return 0;
  }
  Expect(code == 0);
  Expect(info.dropFileDirectory == lines[0] && info.bbsName == lines[1]);
  const long long hostType = LeadingNumber(lines[2], std::numeric_limits<std::int16_t>::min(),
                                           std::numeric_limits<std::int16_t>::max());
  Expect(info.pcboardFlag == (hostType == 1 ? 1 : 0));

  // The rest of the file, line by line, then the end.
  for (std::size_t i = 3; i < readable; ++i) {
    std::string line;
    Expect(FailureCode([&] { line = d.door.ReadConfigLine(); }) == 0);
    Expect(line == lines[i]);
  }
  Expect(FailureCode([&] { (void)d.door.ReadConfigLine(); }) == kErrPastEndOfFile);
  d.door.CloseConfig();
  Expect(FailureCode([&] { (void)d.door.ReadConfigLine(); }) == kErrPastEndOfFile);
  return 0;
}

// A PCBoard host's records, as the first input byte chooses: 0 PCBOARD.SYS, 1 a users-file
// record, 2 PCBOARD.DAT, 3 PCBOARD.SYS and a users file read by the door from files. No reader
// may fail where its contract says it reads; fields keep their widths; bytes past a record's
// size are never looked at; and the door's reading from files agrees with the parsers.
#include <algorithm>
#include <cstddef>
#include <cstdint>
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

// Empty text passes, so a field of nothing but blanks may be trimmed away completely.
bool NoTrailingBlank(const std::string& text) {
  return text.empty() || text.back() != ' ';
}

// mm/dd/yy: eight characters with the slashes in place.
bool DateShape(const std::string& text) {
  return text.size() == 8 && text[2] == '/' && text[5] == '/';
}

// Compares the values taken from PCBOARD.SYS. A field left out here could differ between two
// parses unnoticed, so extend the list when ApplyPcboardSys fills in more.
bool SameSysFields(const CallerInfo& a, const CallerInfo& b) {
  return a.portNumber == b.portNumber && a.connectSpeed == b.connectSpeed &&
         a.portSpeed == b.portSpeed && a.callerName == b.callerName &&
         a.passwordLength == b.passwordLength && a.minutesAtEntry == b.minutesAtEntry &&
         a.colour == b.colour && a.userRecordNumber == b.userRecordNumber;
}

// The same comparison for what ApplyUserRecord fills in.
bool SameUserFields(const CallerInfo& a, const CallerInfo& b) {
  return a.city == b.city && a.homePhone == b.homePhone && a.businessPhone == b.businessPhone &&
         a.securityLevel == b.securityLevel && a.timesOn == b.timesOn &&
         a.dateLastOn == b.dateLastOn && a.subscriptionDate == b.subscriptionDate &&
         a.pageLength == b.pageLength && a.uploads == b.uploads && a.downloads == b.downloads;
}

void CheckPcboardSys(std::string_view bytes) {
  CallerInfo caller;
  ApplyPcboardSys(bytes, caller);
  Expect(caller.portNumber >= 0 && caller.portNumber <= 9);
  // The five characters at offset 18 end at byte 23. The size test must come first, because substr
  // throws when its start lies past the end.
  if (bytes.size() >= 23 && bytes.substr(18, 5) == "Local") {
    Expect(caller.portNumber == 0 && caller.connectSpeed == 2400);
  }
  Expect(caller.callerName.size() <= 25 && NoTrailingBlank(caller.callerName));
  Expect(caller.passwordLength <= 12);
  Expect(caller.colour == 0 || caller.colour == 1);

  // Parsing again with the surplus bytes removed must give the same fields; a reader that looked
  // past the record would differ on longer input.
  CallerInfo cut;
  ApplyPcboardSys(bytes.substr(0, std::min(bytes.size(), kPcboardSysSize)), cut);
  Expect(SameSysFields(caller, cut));
}

void CheckUserRecord(std::string_view bytes) {
  CallerInfo caller;
  ApplyUserRecord(bytes, caller);
  Expect(caller.city.size() <= 24 && NoTrailingBlank(caller.city));
  Expect(caller.homePhone.size() <= 13 && NoTrailingBlank(caller.homePhone));
  Expect(caller.businessPhone.size() <= 13 && NoTrailingBlank(caller.businessPhone));
  // This holds for short and empty input too, so the slashes must be there even when the date
  // bytes are missing.
  Expect(DateShape(caller.dateLastOn) && DateShape(caller.subscriptionDate));
  Expect(caller.securityLevel >= 0 && caller.securityLevel <= 255);
  Expect(caller.pageLength >= 0 && caller.pageLength <= 255);

  CallerInfo cut;
  ApplyUserRecord(bytes.substr(0, std::min(bytes.size(), kUserRecordSize)), cut);
  Expect(SameUserFields(caller, cut));
}

void CheckPcboardDat(std::string_view text) {
  const std::vector<std::string> lines = SplitLines(text);
  CallerInfo caller;
  // A marker: it must survive when the version is refused, which shows that the parser stopped
  // before storing the name.
  caller.sysopName = "untouched";
  PcboardDatResult result = PcboardDatResult::kOk;
  // If the parse fails, result is not assigned and keeps kOk, so code has to be checked along with
  // it.
  const int code = FailureCode([&] { result = ParsePcboardDat(lines, caller); });

  if (lines.empty()) {
    Expect(code == kErrPastEndOfFile);
    return;
  }
  if (lines[0].find("14") == std::string::npos) {
    Expect(code == 0 && result == PcboardDatResult::kWrongVersion);
    Expect(caller.sysopName == "untouched");
    return;
  }
  // The 90th line decides whether a 91st is needed: 90 lines ending in "0" are enough, 90 ending
  // in "2" fail, and 91 are enough either way. Any text other than exactly "0" counts as needing
  // it.
  const bool needsNode = lines.size() >= 90 && lines[89] != "0";
  const bool enough = lines.size() >= 90 && (!needsNode || lines.size() >= 91);
  Expect(code == (enough ? 0 : kErrPastEndOfFile));
  if (!enough) return;
  Expect(result == PcboardDatResult::kOk);
  Expect(caller.sysopName == lines[1] && caller.hostPath == lines[28]);
  if (!needsNode) Expect(caller.nodeNumber == 0);
}

// The first 128 bytes (or fewer) are PCBOARD.SYS, the rest the users file the door reads the
// caller's record from.
void CheckFiles(std::string_view bytes) {
  const std::string_view sys = bytes.substr(0, std::min(bytes.size(), kPcboardSysSize));
  const std::string_view users = bytes.substr(sys.size());
  fuzz::Scratch().Write("PCBOARD.SYS", sys);
  const std::string usersPath = fuzz::Scratch().Write("USERS", users);

  fuzz::DoorOnFakes d;
  d.door.info.dropFileDirectory = fuzz::Scratch().Path();
  d.door.caller.hostPath = usersPath;
  d.door.info.pcboardFlag = 1;
  const int code = FailureCode([&] { Expect(d.door.ReadDropFile() == 0); });

  CallerInfo expected;
  ApplyPcboardSys(sys, expected);
  // Records count from 1. Returning here also keeps the subtraction below from going negative and
  // wrapping to a huge offset.
  if (expected.userRecordNumber < 1) {
    Expect(code == kErrBadRecordNumber);
    return;
  }
  Expect(code == 0);
  // Record 3 starts after two whole records, at 2 * kUserRecordSize.
  const std::size_t offset =
      static_cast<std::size_t>(expected.userRecordNumber - 1) * kUserRecordSize;
  // A record beyond the end of the users file is expected to read as an empty one, not to fail; a
  // partial last record is parsed from the bytes it has.
  ApplyUserRecord(offset < users.size() ? users.substr(offset) : std::string_view{}, expected);
  const CallerInfo& caller = d.door.caller;
  Expect(SameSysFields(caller, expected) && SameUserFields(caller, expected));
  Expect(d.door.info.localMode == (caller.portNumber == 0 ? 1 : 0));
  Expect((d.door.info.colourMode == ColourMode::kColour) == (caller.colour == 1));
  fuzz::CheckStatusPages(d);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // The remainder picks the check, so a first byte of 6 selects 2, PCBOARD.DAT. The rest may be
  // empty, and each check has to accept that.
  switch (data[0] % 4) {
    case 0:
      CheckPcboardSys(rest);
      break;
    case 1:
      CheckUserRecord(rest);
      break;
    case 2:
      CheckPcboardDat(rest);
      break;
    default:
      CheckFiles(rest);
      break;
  }
  return 0;
}

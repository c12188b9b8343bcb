#include "door/drop_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "door/door.h"
#include "door/errors.h"
#include "door/text_file.h"
#include "drivers/ascii.h"
#include "drivers/file_io.h"

namespace tavrin {

namespace {

constexpr long long kInt16Min = std::numeric_limits<std::int16_t>::min();
constexpr long long kInt16Max = std::numeric_limits<std::int16_t>::max();
constexpr long long kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr long long kInt32Max = std::numeric_limits<std::int32_t>::max();

std::int16_t Number16(std::string_view text) {
  return static_cast<std::int16_t>(LeadingNumber(text, kInt16Min, kInt16Max));
}

std::int32_t Number32(std::string_view text) {
  return static_cast<std::int32_t>(LeadingNumber(text, kInt32Min, kInt32Max));
}

std::string TrimBlanks(std::string_view text) {
  return std::string(ascii::WithoutTrailingBlanks(text));
}

// The length TrimField would leave of text, found without copying it (for the password).
std::size_t TrimmedFieldLength(std::string_view text) {
  std::size_t n = text.size();
  if (n > 0 && text[n - 1] == '\0') --n;  // a last byte 0 counts as a blank
  while (n > 0 && text[n - 1] == ' ') --n;
  return n;
}

// A fixed-width record read from bytes that may end early: missing text bytes are blanks,
// missing integer bytes zeros. Offsets count from 0.
class FixedRecord {
 public:
  explicit FixedRecord(std::string_view bytes) : bytes_(bytes) {}

  std::string Text(std::size_t offset, std::size_t width) const {
    std::string out(width, ' ');
    for (std::size_t i = 0; i < width && offset + i < bytes_.size(); ++i)
      out[i] = bytes_[offset + i];
    return out;
  }
  std::uint8_t Byte(std::size_t offset) const {
    return offset < bytes_.size() ? static_cast<std::uint8_t>(bytes_[offset]) : 0;
  }
  // 16-bit little-endian signed.
  std::int16_t Int16(std::size_t offset) const {
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(Byte(offset) | Byte(offset + 1) << 8));
  }

 private:
  std::string_view bytes_;
};

namespace sys {
constexpr std::size_t kGraphics = 11;
constexpr std::size_t kPortSpeed = 13;
constexpr std::size_t kConnectSpeed = 18;
constexpr std::size_t kSpeedWidth = 5;
constexpr std::size_t kUserRecord = 23;
constexpr std::size_t kPassword = 40;
constexpr std::size_t kPasswordWidth = 12;
constexpr std::size_t kName = 84;
constexpr std::size_t kNameWidth = 25;
constexpr std::size_t kMinutes = 109;
constexpr std::size_t kPort = 125;
}  // namespace sys

namespace user {
constexpr std::size_t kCity = 25;
constexpr std::size_t kCityWidth = 24;
constexpr std::size_t kBusinessPhone = 61;
constexpr std::size_t kHomePhone = 74;
constexpr std::size_t kPhoneWidth = 13;
constexpr std::size_t kDateLastOn = 87;
constexpr std::size_t kDateWidth = 6;
constexpr std::size_t kSecurity = 107;
constexpr std::size_t kTimesOn = 108;
constexpr std::size_t kPageLength = 110;
constexpr std::size_t kUploads = 111;
constexpr std::size_t kDownloads = 113;
constexpr std::size_t kSubscription = 185;
}  // namespace user

// Lines of DOOR.SYS, counted from 1.
namespace door_sys {
constexpr std::size_t kPort = 1;
constexpr std::size_t kConnectSpeed = 2;
constexpr std::size_t kNode = 4;
constexpr std::size_t kPortSpeed = 5;
constexpr std::size_t kName = 10;
constexpr std::size_t kCity = 11;
constexpr std::size_t kHomePhone = 12;
constexpr std::size_t kBusinessPhone = 13;
constexpr std::size_t kPassword = 14;
constexpr std::size_t kSecurity = 15;
constexpr std::size_t kTimesOn = 16;
constexpr std::size_t kDateLastOn = 17;
constexpr std::size_t kMinutes = 19;
constexpr std::size_t kGraphics = 20;
constexpr std::size_t kPageLength = 21;
constexpr std::size_t kSubscription = 25;
constexpr std::size_t kUserRecord = 26;
constexpr std::size_t kUploads = 28;
constexpr std::size_t kDownloads = 29;
constexpr std::size_t kHostPath = 33;
constexpr std::size_t kSysop = 35;
}  // namespace door_sys

constexpr std::int32_t kYesPortSpeed = 19200;
constexpr std::int32_t kLocalConnectSpeed = 2400;

}  // namespace

std::string DateYymmddToMmddyy(std::string_view field) {
  std::string f(field.substr(0, std::min<std::size_t>(field.size(), 6)));
  f.resize(6, ' ');
  return f.substr(2, 2) + "/" + f.substr(4, 2) + "/" + f.substr(0, 2);
}

std::int16_t DoorSysPort(std::string_view line) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!line.empty() && blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && blank(line.back())) line.remove_suffix(1);
  if (line.size() < 4 || !ascii::EqualIgnoringCase(line.substr(0, 3), "COM")) return kBadPort;
  line.remove_prefix(3);
  if (line.back() == ':') line.remove_suffix(1);
  if (line.empty()) return kBadPort;
  long long port = 0;
  for (const char c : line) {
    if (c < '0' || c > '9') return kBadPort;
    port = port * 10 + (c - '0');
    if (port > kInt16Max) return kBadPort;
  }
  return static_cast<std::int16_t>(port);
}

void ParseDoorSys(std::span<const std::string> lines, CallerInfo& caller) {
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  ParseDoorSys(std::span<const std::string_view>(views), caller);
}

void ParseDoorSys(std::span<const std::string_view> lines, CallerInfo& caller) {
  if (lines.size() < kDoorSysLines) Fail(kErrPastEndOfFile);
  auto line = [&](std::size_t n) { return lines[n - 1]; };
  using namespace door_sys;

  caller.portNumber = DoorSysPort(line(kPort));
  caller.connectSpeed = Number32(line(kConnectSpeed));
  caller.nodeNumber = Number16(line(kNode));
  const std::string_view portSpeed = line(kPortSpeed);
  if (!portSpeed.empty() && portSpeed[0] == 'N') {
    caller.portSpeed = caller.connectSpeed;
  } else if (!portSpeed.empty() && portSpeed[0] == 'Y') {
    caller.portSpeed = kYesPortSpeed;
  } else {
    caller.portSpeed = Number32(portSpeed);
  }
  caller.callerName = line(kName);
  caller.city = line(kCity);
  caller.homePhone = line(kHomePhone);
  caller.businessPhone = line(kBusinessPhone);
  caller.passwordLength = TrimmedFieldLength(line(kPassword));
  caller.securityLevel = Number16(line(kSecurity));
  caller.timesOn = Number32(line(kTimesOn));
  caller.dateLastOn = line(kDateLastOn);
  caller.minutesAtEntry = Number16(line(kMinutes));
  caller.colour = line(kGraphics) == "GR" ? 1 : 0;
  caller.pageLength = Number16(line(kPageLength));
  caller.subscriptionDate = line(kSubscription);
  caller.userRecordNumber = Number32(line(kUserRecord));
  caller.uploads = Number32(line(kUploads));
  caller.downloads = Number32(line(kDownloads));
  caller.hostPath = line(kHostPath);
  caller.sysopName = line(kSysop);
}

void ApplyDoor32Sys(const Door32Sys& file, CallerInfo& caller) {
  constexpr std::int16_t kNeutralPageLength = 23;
  caller.portNumber = file.commType == kDoor32Local ? 0 : 1;
  caller.connectSpeed = file.speed;
  caller.portSpeed = file.speed;
  caller.nodeNumber = file.node;
  caller.callerName = file.realName;
  caller.securityLevel = file.securityLevel;
  caller.minutesAtEntry = file.minutesLeft;
  caller.colour = file.emulation >= 1 ? 1 : 0;
  caller.userRecordNumber = file.userRecord;
  caller.pageLength = kNeutralPageLength;
  caller.city.clear();
  caller.homePhone.clear();
  caller.businessPhone.clear();
  caller.passwordLength = 0;
  caller.dateLastOn.clear();
  caller.subscriptionDate.clear();
  caller.hostPath.clear();
  caller.sysopName.clear();
  caller.timesOn = 0;
  caller.uploads = 0;
  caller.downloads = 0;
}

void ApplyPcboardSys(std::string_view bytes, CallerInfo& caller) {
  const FixedRecord r(bytes.substr(0, std::min(bytes.size(), kPcboardSysSize)));
  using namespace sys;
  caller.portNumber = Number16(r.Text(kPort, 1));
  const std::string connect = r.Text(kConnectSpeed, kSpeedWidth);
  if (connect == "Local") {
    caller.connectSpeed = kLocalConnectSpeed;
    caller.portNumber = 0;
  } else {
    caller.connectSpeed = Number32(connect);
  }
  caller.portSpeed = Number32(r.Text(kPortSpeed, kSpeedWidth));
  caller.callerName = TrimBlanks(r.Text(kName, kNameWidth));
  // Counted on the bytes themselves: a copy of the password would outlive the record's buffer.
  const std::string_view password =
      bytes.size() > kPassword ? bytes.substr(kPassword, kPasswordWidth) : std::string_view{};
  caller.passwordLength = TrimmedFieldLength(password);
  caller.minutesAtEntry = r.Int16(kMinutes);
  caller.colour = r.Text(kGraphics, 1) == "Y" ? 1 : 0;
  caller.userRecordNumber = r.Int16(kUserRecord);
}

void ApplyUserRecord(std::string_view bytes, CallerInfo& caller) {
  const FixedRecord r(bytes.substr(0, std::min(bytes.size(), kUserRecordSize)));
  using namespace user;
  caller.city = TrimBlanks(r.Text(kCity, kCityWidth));
  caller.homePhone = TrimBlanks(r.Text(kHomePhone, kPhoneWidth));
  caller.businessPhone = TrimBlanks(r.Text(kBusinessPhone, kPhoneWidth));
  caller.securityLevel = r.Byte(kSecurity);
  caller.timesOn = r.Int16(kTimesOn);
  caller.dateLastOn = DateYymmddToMmddyy(r.Text(kDateLastOn, kDateWidth));
  caller.subscriptionDate = DateYymmddToMmddyy(r.Text(kSubscription, kDateWidth));
  caller.pageLength = r.Byte(kPageLength);
  caller.uploads = r.Int16(kUploads);
  caller.downloads = r.Int16(kDownloads);
}

PcboardDatResult ParsePcboardDat(std::span<const std::string> lines, CallerInfo& caller) {
  constexpr std::size_t kVersion = 1;
  constexpr std::size_t kSysop = 2;
  constexpr std::size_t kUsersFile = 29;
  constexpr std::size_t kNodeSwitch = 90;
  constexpr std::size_t kNode = 91;
  auto line = [&](std::size_t n) -> const std::string& {
    if (lines.size() < n) Fail(kErrPastEndOfFile);
    return lines[n - 1];
  };
  if (line(kVersion).find("14") == std::string::npos) return PcboardDatResult::kWrongVersion;
  caller.sysopName = line(kSysop);
  caller.hostPath = line(kUsersFile);
  caller.nodeNumber = line(kNodeSwitch) == "0" ? 0 : Number16(line(kNode));
  return PcboardDatResult::kOk;
}

}  // namespace tavrin

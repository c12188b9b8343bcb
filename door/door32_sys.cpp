#include "door/door32_sys.h"

#include <algorithm>
#include <limits>

#include "door/errors.h"
#include "door/text_file.h"
#include "drivers/ascii.h"

namespace tavrin {

namespace {

// Lines of DOOR32.SYS, counted from 1.
constexpr std::size_t kCommType = 1;
constexpr std::size_t kHandle = 2;
constexpr std::size_t kSpeed = 3;
constexpr std::size_t kSoftware = 4;
constexpr std::size_t kUserRecord = 5;
constexpr std::size_t kRealName = 6;
constexpr std::size_t kAlias = 7;
constexpr std::size_t kSecurity = 8;
constexpr std::size_t kMinutes = 9;
constexpr std::size_t kEmulation = 10;
constexpr std::size_t kNode = 11;

std::int16_t Number16(std::string_view text) {
  return static_cast<std::int16_t>(LeadingNumber(text, std::numeric_limits<std::int16_t>::min(),
                                                 std::numeric_limits<std::int16_t>::max()));
}

std::int32_t Number32(std::string_view text) {
  return static_cast<std::int32_t>(LeadingNumber(text, std::numeric_limits<std::int32_t>::min(),
                                                 std::numeric_limits<std::int32_t>::max()));
}

using ascii::EqualIgnoringCase;

// The number of a line that holds a whole number alone (a sign allowed, blanks and tabs around
// it), clamped to lo..hi; or `otherwise`.
long long WholeNumberOr(std::string_view text, long long lo, long long hi, long long otherwise) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(),
                                     [](char c) { return c >= '0' && c <= '9'; }))
    return otherwise;
  return LeadingNumber(text, lo, hi);
}

// Line 1 of the text, blanks and tabs around it removed.
std::string_view FirstLine(std::string_view text) {
  text = text.substr(0, text.find_first_of("\r\n"));
  const std::size_t start = text.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(" \t");
  return text.substr(start, end - start + 1);
}

}  // namespace

Door32Sys ParseDoor32Sys(std::span<const std::string> lines) {
  if (lines.size() < kDoor32SysLines) Fail(kErrPastEndOfFile);
  auto line = [&](std::size_t n) -> const std::string& { return lines[n - 1]; };
  Door32Sys sys;
  sys.commType = static_cast<std::int16_t>(
      WholeNumberOr(line(kCommType), std::numeric_limits<std::int16_t>::min(),
                    std::numeric_limits<std::int16_t>::max(), kDoor32NoCommType));
  sys.handle = static_cast<std::int32_t>(
      WholeNumberOr(line(kHandle), std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max(), kDoor32NoHandle));
  sys.speed = Number32(line(kSpeed));
  sys.software = line(kSoftware);
  sys.userRecord = Number32(line(kUserRecord));
  sys.realName = line(kRealName);
  sys.alias = line(kAlias);
  sys.securityLevel = Number16(line(kSecurity));
  sys.minutesLeft = Number16(line(kMinutes));
  sys.emulation = Number16(line(kEmulation));
  sys.node = Number16(line(kNode));
  return sys;
}

DropFileKind DropFileKindOf(std::string_view path, std::string_view text) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (EqualIgnoringCase(name, "DOOR.SYS")) return DropFileKind::kDoorSys;
  if (EqualIgnoringCase(name, "DOOR32.SYS")) return DropFileKind::kDoor32Sys;
  const std::string_view first = FirstLine(text);
  const bool number = !first.empty() && std::all_of(first.begin(), first.end(),
                                                    [](char c) { return c >= '0' && c <= '9'; });
  return number ? DropFileKind::kDoor32Sys : DropFileKind::kDoorSys;
}

}  // namespace tavrin

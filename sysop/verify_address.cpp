// The forms of addresses a check takes, and which addresses it may connect to.
#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sysop/verify.h"

namespace tavrin::sysop::verify {
namespace {

// One address block in host byte order. The bits of base below the prefix must be zero, because
// IsPublicV4 compares base with a masked address, and bits must stay between 1 and 32: a 0 would
// shift a 32-bit value by 32, which is undefined.
struct V4Range {
  std::uint32_t base;
  int bits;
};

constexpr std::uint32_t V4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

// Every IPv4 range that is not public unicast: this network, private, shared (carrier NAT),
// loopback, link-local, protocol assignments, documentation, the old 6to4 relay, benchmarking,
// multicast, and the reserved block with the broadcast address.
constexpr V4Range kNotPublicV4[] = {
    {V4(0, 0, 0, 0), 8},      {V4(10, 0, 0, 0), 8},     {V4(100, 64, 0, 0), 10},
    {V4(127, 0, 0, 0), 8},    {V4(169, 254, 0, 0), 16}, {V4(172, 16, 0, 0), 12},
    {V4(192, 0, 0, 0), 24},   {V4(192, 0, 2, 0), 24},   {V4(192, 88, 99, 0), 24},
    {V4(192, 168, 0, 0), 16}, {V4(198, 18, 0, 0), 15},  {V4(198, 51, 100, 0), 24},
    {V4(203, 0, 113, 0), 24}, {V4(224, 0, 0, 0), 4},    {V4(240, 0, 0, 0), 4},
};

bool IsPublicV4(std::uint32_t a) {
  for (const V4Range& r : kNotPublicV4) {
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - r.bits);
    if ((a & mask) == r.base) return false;
  }
  return true;
}

std::uint32_t V4At(const std::array<unsigned char, 16>& b, std::size_t at) {
  return V4(b[at], b[at + 1], b[at + 2], b[at + 3]);
}

// Public IPv6 unicast is inside 2000::/3, less its special ranges; the forms that carry an
// IPv4 address (6to4, the NAT64 prefix) are as public as that address. Everything outside
// (unspecified, loopback, IPv4-mapped, unique local fc00::/7, link-local, multicast, ...) is not.
bool IsPublicV6(const std::array<unsigned char, 16>& b) {
  const bool nat64 = b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && b[4] == 0 &&
                     b[5] == 0 && b[6] == 0 && b[7] == 0 && b[8] == 0 && b[9] == 0 && b[10] == 0 &&
                     b[11] == 0;
  if (nat64) return IsPublicV4(V4At(b, 12));
  if ((b[0] & 0xE0) != 0x20) return false;
  // A third byte of 0 or 1 fixes 23 bits, so 2001:1ff:: is refused here and 2001:200:: is not.
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] < 0x02) return false;  // 2001::/23 protocol use
  if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8) return false;  // docs
  if (b[0] == 0x3f && b[1] == 0xff && b[2] < 0x10) return false;                   // 3fff::/20 docs
  if (b[0] == 0x20 && b[1] == 0x02) return IsPublicV4(V4At(b, 2));                 // 6to4
  return true;
}

// An IPv6 literal with its brackets taken off, if it has them.
std::string_view Unbracketed(std::string_view s) {
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') return s.substr(1, s.size() - 2);
  return s;
}

std::optional<std::uint16_t> PortNumber(std::string_view s) {
  // Five digits at most keep the value under 100000, so the sum cannot overflow before the range
  // check. Leading zeros count toward the length: "00080" reads as 80, "000080" is refused.
  if (s.empty() || s.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

const char* Describe(Result result) {
  switch (result) {
    case Result::kUp:
      return "up";
    case Result::kRefused:
      return "refused";
    case Result::kTimedOut:
      return "timed out";
    case Result::kNameNotFound:
      return "name not found";
    case Result::kResolverFailed:
      return "resolver failed";
    case Result::kAddressNotAllowed:
      return "address not allowed";
    case Result::kUnreachable:
      return "unreachable";
    case Result::kBadAddress:
      return "bad address";
  }
  return "?";
}

bool IsPublicAddress(std::string_view literal) {
  const std::string text(Unbracketed(literal));
  in_addr v4{};
  if (text.size() == literal.size() && inet_pton(AF_INET, text.c_str(), &v4) == 1)
    return IsPublicV4(ntohl(v4.s_addr));
  std::array<unsigned char, 16> v6{};
  if (inet_pton(AF_INET6, text.c_str(), v6.data()) == 1) return IsPublicV6(v6);
  return false;
}

bool IsHostName(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return false;
  bool lastAllDigits = false;
  std::size_t start = 0;
  // The bound includes name.size() so that a dot still at the end yields an empty label and fails:
  // "a.." loses one dot above and is refused for the other. After the last label start is
  // name.size() + 1, which ends the loop.
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('.', start), name.size());
    const std::string_view label = name.substr(start, end - start);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
      return false;
    lastAllDigits = true;
    for (const char c : label) {
      const bool digit = c >= '0' && c <= '9';
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (!digit && !letter && c != '-') return false;
      if (!digit) lastAllDigits = false;
    }
    start = end + 1;
  }
  return !lastAllDigits;
}

std::optional<ResolverAddress> ParseResolverAddress(std::string_view hostPort) {
  ResolverAddress r;
  std::string_view portText;
  if (!hostPort.empty() && hostPort.front() == '[') {
    // In "[::1]:53" the match is at 4, so the address is the 3 bytes from 1 and the port text
    // begins at 6.
    const std::size_t close = hostPort.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    r.ip = std::string(hostPort.substr(1, close - 1));
    portText = hostPort.substr(close + 2);
    std::array<unsigned char, 16> v6{};
    if (inet_pton(AF_INET6, r.ip.c_str(), v6.data()) != 1) return std::nullopt;
    r.ipv6 = true;
  } else {
    const std::size_t colon = hostPort.find(':');
    // A second colon is refused, because in an IPv6 address without brackets the port could not be
    // told from the last group.
    if (colon == std::string_view::npos || hostPort.find(':', colon + 1) != std::string_view::npos)
      return std::nullopt;
    r.ip = std::string(hostPort.substr(0, colon));
    portText = hostPort.substr(colon + 1);
    in_addr v4{};
    if (inet_pton(AF_INET, r.ip.c_str(), &v4) != 1) return std::nullopt;
  }
  const std::optional<std::uint16_t> port = PortNumber(portText);
  if (!port) return std::nullopt;
  r.port = *port;
  return r;
}

}  // namespace tavrin::sysop::verify

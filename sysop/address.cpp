#include "sysop/address.h"

#include <arpa/inet.h>

#include <cstring>

namespace tavrin::sysop {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A piece of what was typed, quoted in a reason: control bytes as '?', a long piece cut short,
// so that no reason carries a live control or runs over its line.
std::string Quoted(std::string_view s) {
  constexpr std::size_t kMost = 40;
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size() && i < kMost; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    out += c < 0x20 || c == 0x7F ? '?' : s[i];
  }
  if (s.size() > kMost) out += "...";
  out += '"';
  return out;
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!IsDigit(c)) return false;
  return true;
}

std::optional<std::array<std::uint8_t, 4>> Ipv4Of(std::string_view host) {
  if (host.size() > 15) return std::nullopt;
  char text[16] = {};
  std::memcpy(text, host.data(), host.size());
  std::array<std::uint8_t, 4> bytes{};
  if (::inet_pton(AF_INET, text, bytes.data()) != 1) return std::nullopt;
  return bytes;
}

std::optional<std::array<std::uint8_t, 16>> Ipv6Of(std::string_view host) {
  if (host.size() >= INET6_ADDRSTRLEN) return std::nullopt;
  char text[INET6_ADDRSTRLEN] = {};
  std::memcpy(text, host.data(), host.size());
  std::array<std::uint8_t, 16> bytes{};
  if (::inet_pton(AF_INET6, text, bytes.data()) != 1) return std::nullopt;
  return bytes;
}

std::string Ipv6Text(const std::array<std::uint8_t, 16>& bytes) {
  char text[INET6_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET6, bytes.data(), text, sizeof text);
  return text;
}

// The reason a host name (not a literal) breaks the rules, or empty.
std::string NameProblem(std::string_view name) {
  if (name.size() > 253)
    return "the host name is " + std::to_string(name.size()) + " characters long (at most 253)";
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = name.find('.', start);
    const std::string_view label =
        name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty()) return "the host name " + Quoted(name) + " has an empty label";
    if (label.size() > 63)
      return "a label of the host name is " + std::to_string(label.size()) +
             " characters long (at most 63)";
    for (char c : label) {
      if (IsLetter(c) || IsDigit(c) || c == '-') continue;
      if (IsBlank(c)) return "the host name " + Quoted(name) + " holds a blank";
      return "the host name " + Quoted(name) + " holds " + Quoted(std::string_view(&c, 1)) +
             " (only letters, digits, hyphens and dots)";
    }
    if (label.front() == '-' || label.back() == '-')
      return "a label of the host name " + Quoted(name) + " begins or ends with a hyphen";
    if (dot == std::string_view::npos) {
      if (AllDigits(label))
        return "the host name " + Quoted(name) + " ends in a label of digits only";
      return {};
    }
    start = dot + 1;
  }
}

// A host as stored: a literal IPv6 address in its shortest form, a host name without the
// trailing dot of a fully qualified name. Fails with the reason it is not a host.
std::optional<std::string> HostOf(std::string_view host, std::string& problem) {
  if (host.empty()) {
    problem = "no host given";
    return std::nullopt;
  }
  if (host.find(':') != std::string_view::npos) {
    if (const auto v6 = Ipv6Of(host)) return Ipv6Text(*v6);
    if (host.find('%') != std::string_view::npos)
      problem = Quoted(host) + " is an IPv6 address with a zone index, which cannot be dialled";
    else
      problem = Quoted(host) + " is not an IPv6 address";
    return std::nullopt;
  }
  if (AllDigits(host)) {
    problem = Quoted(host) + " is only digits, not a host (a port given as the address?)";
    return std::nullopt;
  }
  std::string_view name = host;
  if (name.size() > 1 && name.back() == '.') name.remove_suffix(1);
  // A name whose last label is all digits can only be meant as an IPv4 address.
  const std::size_t lastDot = name.rfind('.');
  if (lastDot != std::string_view::npos && AllDigits(name.substr(lastDot + 1))) {
    if (Ipv4Of(name)) return std::string(name);
    problem = Quoted(host) + " is not an IPv4 address (four numbers 0-255, no leading zeros)";
    return std::nullopt;
  }
  problem = NameProblem(name);
  if (!problem.empty()) return std::nullopt;
  return std::string(name);
}

}  // namespace

std::optional<std::uint16_t> ParsePort(std::string_view text, std::string& problem) {
  if (text.empty()) {
    problem = "no port after the colon";
    return std::nullopt;
  }
  if (!AllDigits(text)) {
    problem = "the port " + Quoted(text) + " is not a number";
    return std::nullopt;
  }
  std::size_t i = 0;
  while (i + 1 < text.size() && text[i] == '0') ++i;
  const std::string_view digits = text.substr(i);
  unsigned long value = 0;
  if (digits.size() <= 5)
    for (char c : digits) value = value * 10 + static_cast<unsigned long>(c - '0');
  if (digits.size() > 5 || value == 0 || value > 65535) {
    problem = "the port " + Quoted(text) + " is not between 1 and 65535";
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

namespace {

bool InRange4(const std::array<std::uint8_t, 4>& a, std::uint32_t base, int bits) {
  const std::uint32_t value = (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) |
                              (std::uint32_t{a[2]} << 8) | std::uint32_t{a[3]};
  const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
  return (value & mask) == (base & mask);
}

}  // namespace

std::string_view SchemeOf(Protocol protocol) {
  switch (protocol) {
    case Protocol::kSsh:
      return "ssh";
    case Protocol::kRlogin:
      return "rlogin";
    case Protocol::kTelnet:
      break;
  }
  return "telnet";
}

std::uint16_t DefaultPort(Protocol protocol) {
  switch (protocol) {
    case Protocol::kSsh:
      return 22;
    case Protocol::kRlogin:
      return 513;
    case Protocol::kTelnet:
      break;
  }
  return 23;
}

std::string HostProblem(std::string_view host) {
  std::string problem;
  if (HostOf(host, problem)) return {};
  return problem;
}

AddressParse ParseServiceAddress(std::string_view typed, Protocol defaultProtocol) {
  AddressParse result;
  std::string_view rest = Trimmed(typed);
  if (rest.empty()) {
    result.problem = "no address given";
    return result;
  }
  ServiceAddress address;
  address.protocol = defaultProtocol;
  if (const std::size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
    const std::string_view name = rest.substr(0, scheme);
    bool known = false;
    for (Protocol p : {Protocol::kTelnet, Protocol::kSsh, Protocol::kRlogin})
      if (EqualsIgnoringCase(name, SchemeOf(p))) {
        address.protocol = p;
        known = true;
      }
    if (!known) {
      result.problem = "the scheme " + Quoted(name) + " is not telnet, ssh or rlogin";
      return result;
    }
    rest.remove_prefix(scheme + 3);
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  }
  for (char c : rest)
    if (IsBlank(c)) {
      result.problem = Quoted(rest) + " holds a blank";
      return result;
    }
  if (rest.find('/') != std::string_view::npos) {
    result.problem = Quoted(rest) + " holds a path; give the host and port alone";
    return result;
  }
  if (rest.find('@') != std::string_view::npos) {
    result.problem = Quoted(rest) + " holds a user name before '@'; give the host alone";
    return result;
  }
  std::string_view host = rest;
  std::optional<std::string_view> port;
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      result.problem = Quoted(rest) + " opens '[' without a ']'";
      return result;
    }
    host = rest.substr(1, close - 1);
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        result.problem = Quoted(after) + " after the ']' is not \":port\"";
        return result;
      }
      port = after.substr(1);
    }
    if (host.find(':') == std::string_view::npos) {
      result.problem = "brackets hold an IPv6 address, not " + Quoted(host);
      return result;
    }
  } else if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
    // One colon separates the port; more can only be a bare IPv6 address.
    if (rest.find(':', colon + 1) == std::string_view::npos) {
      host = rest.substr(0, colon);
      port = rest.substr(colon + 1);
    }
  }
  std::string problem;
  const auto stored = HostOf(host, problem);
  if (!stored) {
    result.problem = problem;
    return result;
  }
  address.host = *stored;
  address.port = DefaultPort(address.protocol);
  if (port) {
    const auto number = ParsePort(*port, problem);
    if (!number) {
      result.problem = problem;
      return result;
    }
    address.port = *number;
  }
  result.address = std::move(address);
  return result;
}

std::string ToText(const ServiceAddress& address) {
  std::string out(SchemeOf(address.protocol));
  out += "://";
  if (address.host.find(':') != std::string::npos) {
    out += '[';
    out += address.host;
    out += ']';
  } else {
    out += address.host;
  }
  out += ':';
  out += std::to_string(address.port);
  return out;
}

std::string_view ScopeName(AddressScope scope) {
  switch (scope) {
    case AddressScope::kLoopback:
      return "loopback";
    case AddressScope::kPrivate:
      return "private";
    case AddressScope::kLinkLocal:
      return "link-local";
    case AddressScope::kMulticast:
      return "multicast";
    case AddressScope::kUnspecified:
      return "unspecified";
    case AddressScope::kReserved:
      return "reserved";
    case AddressScope::kPublic:
      break;
  }
  return "public";
}

AddressScope ScopeOfIpv4(const std::array<std::uint8_t, 4>& a) {
  if (a == std::array<std::uint8_t, 4>{0, 0, 0, 0}) return AddressScope::kUnspecified;
  if (InRange4(a, 0x00000000, 8)) return AddressScope::kUnspecified;  // "this network"
  if (InRange4(a, 0x7F000000, 8)) return AddressScope::kLoopback;
  if (InRange4(a, 0x0A000000, 8) || InRange4(a, 0xAC100000, 12) || InRange4(a, 0xC0A80000, 16) ||
      InRange4(a, 0x64400000, 10))  // 100.64/10: carrier NAT
    return AddressScope::kPrivate;
  if (InRange4(a, 0xA9FE0000, 16)) return AddressScope::kLinkLocal;
  if (InRange4(a, 0xE0000000, 4)) return AddressScope::kMulticast;
  if (InRange4(a, 0xF0000000, 4) || InRange4(a, 0xC0000000, 24) ||   // 240/4, 192.0.0/24
      InRange4(a, 0xC0000200, 24) || InRange4(a, 0xC6336400, 24) ||  // documentation
      InRange4(a, 0xCB007100, 24) || InRange4(a, 0xC6120000, 15))    // and benchmarking
    return AddressScope::kReserved;
  return AddressScope::kPublic;
}

AddressScope ScopeOfIpv6(const std::array<std::uint8_t, 16>& a) {
  const auto prefixIs = [&a](std::initializer_list<std::uint8_t> bytes) {
    std::size_t i = 0;
    for (std::uint8_t b : bytes)
      if (a[i++] != b) return false;
    return true;
  };
  const auto embedded = [&a](std::size_t at) {
    return ScopeOfIpv4({a[at], a[at + 1], a[at + 2], a[at + 3]});
  };
  bool zeroTo12 = true;
  for (std::size_t i = 0; i < 12; ++i) zeroTo12 = zeroTo12 && a[i] == 0;
  if (zeroTo12) {
    if (a[12] == 0 && a[13] == 0 && a[14] == 0) {
      if (a[15] == 0) return AddressScope::kUnspecified;
      if (a[15] == 1) return AddressScope::kLoopback;
    }
    return AddressScope::kReserved;  // the deprecated IPv4-compatible form
  }
  if (prefixIs({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF})) return embedded(12);
  if (prefixIs({0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0})) return embedded(12);
  if (prefixIs({0x20, 0x02})) return embedded(2);
  if (a[0] == 0xFF) return AddressScope::kMulticast;
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0x80) return AddressScope::kLinkLocal;
  if (a[0] == 0xFE && (a[1] & 0xC0) == 0xC0) return AddressScope::kPrivate;  // site-local
  if ((a[0] & 0xFE) == 0xFC) return AddressScope::kPrivate;                  // unique local
  if (prefixIs({0x20, 0x01, 0x0D, 0xB8}) || prefixIs({0x01, 0x00, 0, 0, 0, 0, 0, 0}))
    return AddressScope::kReserved;  // documentation, discard
  return AddressScope::kPublic;
}

std::optional<AddressScope> ScopeOfLiteral(std::string_view host) {
  if (const auto v4 = Ipv4Of(host)) return ScopeOfIpv4(*v4);
  std::string_view inner = host;
  if (inner.size() >= 2 && inner.front() == '[' && inner.back() == ']')
    inner = inner.substr(1, inner.size() - 2);
  if (const auto v6 = Ipv6Of(inner)) return ScopeOfIpv6(*v6);
  return std::nullopt;
}

}  // namespace tavrin::sysop

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::sysop {

// The ways a caller's terminal reaches a board over the internet.
enum class Protocol { kTelnet, kSsh, kRlogin };

// "telnet", "ssh" or "rlogin": the scheme of the address as typed and written.
std::string_view SchemeOf(Protocol protocol);
// The port a protocol listens on when an address gives none: 23, 22, 513.
std::uint16_t DefaultPort(Protocol protocol);

// One service of a board: how to connect and where. The host is a host name as typed (its
// letters' case kept, no trailing dot), an IPv4 address, or an IPv6 address in its shortest
// form, without brackets.
struct ServiceAddress {
  Protocol protocol = Protocol::kTelnet;
  std::string host;
  std::uint16_t port = 23;

  friend bool operator==(const ServiceAddress&, const ServiceAddress&) = default;
};

// A service address parsed from what a caller or the sysop typed, or the one-line reason it is
// not one. Taken: `host`, `host:port`, `[v6]`, `[v6]:port`, a bare IPv6 address, and any of
// those after `telnet://`, `ssh://` or `rlogin://` (the scheme in any letter case, one trailing
// `/` allowed). Blanks around the whole are ignored; without a scheme the protocol is
// defaultProtocol, without a port the protocol's default port.
struct AddressParse {
  std::optional<ServiceAddress> address;
  std::string problem;  // when address is empty
};
AddressParse ParseServiceAddress(std::string_view typed,
                                 Protocol defaultProtocol = Protocol::kTelnet);

// The reason text is not a host (a host name, an IPv4 or an IPv6 address without brackets), or
// empty when it is one. Host names: labels of 1 to 63 letters, digits and hyphens, a hyphen at
// neither end of a label, at most 253 characters, a last label that is not only digits.
std::string HostProblem(std::string_view host);

// A port as typed: digits only, 1 to 65535 (leading zeros allowed), or empty with the reason.
std::optional<std::uint16_t> ParsePort(std::string_view text, std::string& problem);

// The address as a terminal's quick-connect field and the door's own parser take it:
// `ssh://host:port`, `rlogin://[v6]:port`; parsing it gives the same address back.
std::string ToText(const ServiceAddress& address);

// What a literal address is, for a checker that must not probe the sysop's own networks.
// Reserved holds what is neither public nor any of the others: documentation and benchmarking
// ranges, 240.0.0.0/4 and the broadcast address, IPv6's discard prefix.
enum class AddressScope {
  kLoopback,
  kPrivate,
  kLinkLocal,
  kMulticast,
  kUnspecified,
  kReserved,
  kPublic
};
std::string_view ScopeName(AddressScope scope);

AddressScope ScopeOfIpv4(const std::array<std::uint8_t, 4>& address);
// IPv4 addresses carried inside IPv6 (mapped ::ffff:a.b.c.d, NAT64 64:ff9b::/96, 6to4
// 2002::/16) are judged by the IPv4 address they carry.
AddressScope ScopeOfIpv6(const std::array<std::uint8_t, 16>& address);
// The scope of a host that is an IPv4 or IPv6 literal; empty for a host name, which only a
// name lookup can judge.
std::optional<AddressScope> ScopeOfLiteral(std::string_view host);

}  // namespace tavrin::sysop

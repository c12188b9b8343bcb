/*
 * Checks the address parser and the scope classifier against tables of rows, pairing input text
 * with an exact result. The parsing functions give back either a value or a one-line problem, and
 * the tests look at both, so that a refusal carries its reason and an accepted text leaves no
 * complaint. ToText is tested through the parser, by reading its output back. The scope test takes
 * literal IP addresses and also checks that host names get no scope.
 */
#include "sysop/address.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace tavrin::sysop {
namespace {

using P = Protocol;

// What a caller or the sysop types, and the service it is.
TEST(ServiceAddress, TypedFormsGiveTheirService) {
  struct Case {
    const char* typed;
    Protocol defaultProtocol;
    ServiceAddress expected;
  };
  // The rows also pin what is normalised: outer blanks, a trailing dot, a trailing slash and
  // brackets go, 023 is read as decimal 23, and 2001:DB8:0:0::1 is rewritten as 2001:db8::1. The
  // letter case of a host name is kept. Unbracketed 2001:db8::7 is read whole as an address, not
  // as a host with port 7.
  const Case cases[] = {
      {"bbs.example.net", P::kTelnet, {P::kTelnet, "bbs.example.net", 23}},
      {"bbs.example.net", P::kSsh, {P::kSsh, "bbs.example.net", 22}},
      {"  bbs.example.net:2323  ", P::kTelnet, {P::kTelnet, "bbs.example.net", 2323}},
      {"ssh://bbs.example.net:2222", P::kTelnet, {P::kSsh, "bbs.example.net", 2222}},
      {"SSH://bbs.example.net", P::kTelnet, {P::kSsh, "bbs.example.net", 22}},
      {"rlogin://bbs.example.net", P::kTelnet, {P::kRlogin, "bbs.example.net", 513}},
      {"telnet://bbs.example.net:023/", P::kSsh, {P::kTelnet, "bbs.example.net", 23}},
      {"bbs.example.net.", P::kTelnet, {P::kTelnet, "bbs.example.net", 23}},
      {"Mixed-Case.Example", P::kTelnet, {P::kTelnet, "Mixed-Case.Example", 23}},
      {"localhost:65535", P::kTelnet, {P::kTelnet, "localhost", 65535}},
      {"192.0.2.7:1", P::kTelnet, {P::kTelnet, "192.0.2.7", 1}},
      {"[2001:DB8:0:0::1]:2323", P::kTelnet, {P::kTelnet, "2001:db8::1", 2323}},
      {"ssh://[::1]", P::kTelnet, {P::kSsh, "::1", 22}},
      {"2001:db8::7", P::kTelnet, {P::kTelnet, "2001:db8::7", 23}},
      {"[::ffff:192.0.2.1]", P::kTelnet, {P::kTelnet, "::ffff:192.0.2.1", 23}},
      {"1bbs.9net", P::kTelnet, {P::kTelnet, "1bbs.9net", 23}},
  };
  for (const Case& c : cases) {
    const AddressParse parsed = ParseServiceAddress(c.typed, c.defaultProtocol);
    // This has to be an ASSERT, since the next line dereferences the optional, which is undefined
    // when it is empty.
    ASSERT_TRUE(parsed.address.has_value()) << c.typed << ": " << parsed.problem;
    EXPECT_EQ(*parsed.address, c.expected) << c.typed;
    // Its text parses back to the same service.
    const AddressParse again = ParseServiceAddress(ToText(*parsed.address), P::kTelnet);
    // The second parse gets kTelnet whatever default the row had, so ToText must name the protocol
    // itself when it is not telnet. Were the second row written as a bare host, it would come back
    // as telnet on port 23 and fail.
    ASSERT_TRUE(again.address.has_value()) << ToText(*parsed.address) << ": " << again.problem;
    EXPECT_EQ(*again.address, c.expected) << ToText(*parsed.address);
  }
}

// Each refusal says in one line what is wrong.
TEST(ServiceAddress, RefusalsSayWhy) {
  const std::string label63(63, 'a');
  const std::string label64(64, 'a');
  // The loop adds "a" once and then ".a", so the length runs 1, 3, 5 and lands exactly on 253: 127
  // labels of one letter and 126 dots. One more ".a" gives 255, too long as a whole although each
  // label is short.
  std::string name253;
  while (name253.size() < 253) name253 += name253.empty() ? "a" : ".a";
  const std::string name255 = name253 + ".a";
  struct Case {
    std::string typed;
    std::string reason;
  };
  // Some rows hold more than one fault and so fix which is reported: "ssh: //bbs. abon.us" is
  // refused for its blank, not its scheme. Digits and dots alone, as in 10.1.1, count as a failed
  // IPv4 address and not as a host name. The escape byte is shown as "?", so a refusal puts no
  // control byte on the reader's terminal.
  const Case cases[] = {
      {"", "no address given"},
      {"   ", "no address given"},
      {"http://bbs.example.net", "the scheme \"http\" is not telnet, ssh or rlogin"},
      {"ssh: //bbs. abon.us", "\"ssh: //bbs. abon.us\" holds a blank"},
      {"new@bbs.example.net",
       "\"new@bbs.example.net\" holds a user name before '@'; give the "
       "host alone"},
      {"telnet://bbs.example.net/menu",
       "\"bbs.example.net/menu\" holds a path; give the host "
       "and port alone"},
      {"8086", "\"8086\" is only digits, not a host (a port given as the address?)"},
      {"bbs.example.net:", "no port after the colon"},
      {"bbs.example.net:0", "the port \"0\" is not between 1 and 65535"},
      {"bbs.example.net:65536", "the port \"65536\" is not between 1 and 65535"},
      {"bbs.example.net:0000000000023x", "the port \"0000000000023x\" is not a number"},
      {"bbs.example.net:-23", "the port \"-23\" is not a number"},
      {"256.1.1.1",
       "\"256.1.1.1\" is not an IPv4 address (four numbers 0-255, no leading "
       "zeros)"},
      {"10.1.1", "\"10.1.1\" is not an IPv4 address (four numbers 0-255, no leading zeros)"},
      {"010.1.1.1",
       "\"010.1.1.1\" is not an IPv4 address (four numbers 0-255, no leading "
       "zeros)"},
      {"bbs..example", "the host name \"bbs..example\" has an empty label"},
      {".example", "the host name \".example\" has an empty label"},
      {"-bbs.example", "a label of the host name \"-bbs.example\" begins or ends with a hyphen"},
      {"bbs-.example", "a label of the host name \"bbs-.example\" begins or ends with a hyphen"},
      {"bbs_1.example",
       "the host name \"bbs_1.example\" holds \"_\" (only letters, digits, "
       "hyphens and dots)"},
      {label64 + ".example", "a label of the host name is 64 characters long (at most 63)"},
      {name255, "the host name is 255 characters long (at most 253)"},
      {"[2001:db8::1", "\"[2001:db8::1\" opens '[' without a ']'"},
      {"[bbs.example.net]:23", "brackets hold an IPv6 address, not \"bbs.example.net\""},
      {"[::1]23", "\"23\" after the ']' is not \":port\""},
      {"2001:db8::1::2", "\"2001:db8::1::2\" is not an IPv6 address"},
      {"[fe80::1%eth0]",
       "\"fe80::1%eth0\" is an IPv6 address with a zone index, which cannot "
       "be dialled"},
      {"bbs\x1b[2J.example",
       "the host name \"bbs?[2J.example\" holds \"?\" (only letters, "
       "digits, hyphens and dots)"},
  };
  for (const Case& c : cases) {
    const AddressParse parsed = ParseServiceAddress(c.typed);
    EXPECT_FALSE(parsed.address.has_value()) << c.typed;
    EXPECT_EQ(parsed.problem, c.reason) << c.typed;
    EXPECT_EQ(parsed.problem.find('\n'), std::string::npos);
  }
  // The edges that are taken.
  EXPECT_TRUE(ParseServiceAddress(label63 + ".example").address.has_value());
  EXPECT_TRUE(ParseServiceAddress(name253).address.has_value());
  // HostProblem answers with an empty string when the host is acceptable. It takes a host alone,
  // so the colon in the next check makes the text a would-be IPv6 address rather than a host with
  // a port.
  EXPECT_EQ(HostProblem(name253), "");
  EXPECT_EQ(HostProblem("bbs.example.net:23"), "\"bbs.example.net:23\" is not an IPv6 address");
}

TEST(ServiceAddress, PortsAloneAreCheckedAsInAnAddress) {
  struct Case {
    const char* text;
    int port;  // 0: refused
  };
  // Leading zeros are allowed, so 00023 is 23, but nothing is trimmed and no sign is taken: " 23"
  // and "+23" are refused. 99999999999 does not fit in 32 bits and must be refused rather than
  // wrap round to some valid port.
  const Case cases[] = {{"1", 1},     {"23", 23},         {"00023", 23}, {"65535", 65535},
                        {"65536", 0}, {"0", 0},           {"", 0},       {" 23", 0},
                        {"+23", 0},   {"99999999999", 0}, {"2e3", 0}};
  for (const Case& c : cases) {
    // Declared inside the loop so that one row's message cannot be mistaken for the next row's.
    std::string problem;
    const auto port = ParsePort(c.text, problem);
    // Port 0 can mark a refusal because it is itself refused. A port and a message exclude each
    // other: exactly one of them is present after the call.
    EXPECT_EQ(port.has_value(), c.port != 0) << c.text;
    if (port) {
      EXPECT_EQ(*port, c.port) << c.text;
    }
    EXPECT_EQ(problem.empty(), c.port != 0) << c.text;
  }
}

// Literal addresses a checker must not reach without leave, and those it may.
TEST(AddressScope, LiteralsAreClassified) {
  using S = AddressScope;
  struct Case {
    const char* host;
    AddressScope scope;
  };
  const Case cases[] = {
      {"127.0.0.1", S::kLoopback},
      {"127.255.255.254", S::kLoopback},
      {"0.0.0.0", S::kUnspecified},
      {"0.1.2.3", S::kUnspecified},
      {"10.0.0.1", S::kPrivate},
      {"172.16.0.1", S::kPrivate},
      {"172.31.255.255", S::kPrivate},
      {"172.32.0.1", S::kPublic},
      {"172.15.255.255", S::kPublic},
      {"192.168.1.1", S::kPrivate},
      {"100.64.0.1", S::kPrivate},
      {"100.128.0.1", S::kPublic},
      {"169.254.10.1", S::kLinkLocal},
      {"224.0.0.1", S::kMulticast},
      {"239.255.255.255", S::kMulticast},
      {"240.0.0.1", S::kReserved},
      {"255.255.255.255", S::kReserved},
      {"192.0.2.1", S::kReserved},
      {"198.51.100.1", S::kReserved},
      {"203.0.113.9", S::kReserved},
      {"198.18.0.1", S::kReserved},
      {"8.8.8.8", S::kPublic},
      {"212.213.64.95", S::kPublic},
      {"::1", S::kLoopback},
      {"[::1]", S::kLoopback},
      {"::", S::kUnspecified},
      {"fe80::1", S::kLinkLocal},
      {"febf::1", S::kLinkLocal},
      {"fec0::1", S::kPrivate},
      {"fc00::1", S::kPrivate},
      {"fdff::1", S::kPrivate},
      {"ff02::1", S::kMulticast},
      {"::ffff:127.0.0.1", S::kLoopback},
      {"::ffff:10.1.2.3", S::kPrivate},
      {"::ffff:8.8.8.8", S::kPublic},
      {"64:ff9b::192.168.0.1", S::kPrivate},
      {"2002:c0a8:0101::1", S::kPrivate},
      {"2002:0808:0808::1", S::kPublic},
      {"::127.0.0.1", S::kReserved},
      {"2001:db8::1", S::kReserved},
      {"100::1", S::kReserved},
      {"2606:4700::1111", S::kPublic},
  };
  for (const Case& c : cases) {
    const auto scope = ScopeOfLiteral(c.host);
    ASSERT_TRUE(scope.has_value()) << c.host;
    // Names are compared instead of enum values so that a failing row prints readable words.
    EXPECT_EQ(ScopeName(*scope), ScopeName(c.scope)) << c.host;
  }
  // No name is looked up, not even localhost, and 10.0.0 is no literal because it has three
  // numbers. An empty result therefore means "not a literal", not "public".
  for (const char* name : {"localhost", "bbs.example.net", "10.0.0", "[bbs]"})
    EXPECT_FALSE(ScopeOfLiteral(name).has_value()) << name;
}

}  // namespace
}  // namespace tavrin::sysop

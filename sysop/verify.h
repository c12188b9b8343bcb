#pragma once

#include <bitset>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::sysop::verify {

// Checks boards' internet services: many at once on one thread (non-blocking sockets and
// poll), names looked up asynchronously (A and AAAA), and what each board sends first read
// back as one line of clean text. The names stand in a namespace of their own, apart from the
// directory's own records of a board's services, which the tool maps onto these.

enum class Protocol { kTelnet, kSsh, kRlogin };

struct Service {
  Protocol protocol = Protocol::kTelnet;
  // A host name, an IPv4 literal or an IPv6 literal (with or without its brackets).
  std::string host;
  std::uint16_t port = 0;
};

enum class Result {
  kUp,                 // connected; firstText holds what the board sent first
  kRefused,            // every address refused the connection
  kTimedOut,           // the whole check (lookup included) ran past the timeout
  kNameNotFound,       // the resolver knows no such name, or it has no A or AAAA record
  kResolverFailed,     // the resolver answered with an error (refused, server failure) or
                       // refused the datagrams: nothing listens at its port
  kAddressNotAllowed,  // an address is not public and private ones were not allowed
  kUnreachable,        // connecting failed otherwise (no route, network down)
  kBadAddress,         // neither a host name nor an address literal, or port 0: nothing sent
};

// The result in words, as the tool prints it: "up", "refused", "timed out", ...
const char* Describe(Result result);

// Where the first text is cut, in bytes (never inside a UTF-8 character).
constexpr std::size_t kFirstTextLimit = 80;

struct Outcome {
  Result result = Result::kTimedOut;
  // kUp: the first line of text the board sent, without telnet negotiation, terminal
  // sequences or control bytes; may be empty when the board closed without a word.
  std::string firstText;
  // The numeric address connected to, refused or not allowed; empty when none was reached.
  std::string address;
  // When the check began (wall clock), and how long it took.
  std::chrono::system_clock::time_point checkedAt;
  std::chrono::milliseconds took{0};
};

// A resolver to ask instead of the system's: a numeric address and a port.
struct ResolverAddress {
  std::string ip;  // without brackets
  std::uint16_t port = 0;
  bool ipv6 = false;
};
// Reads "IPv4:PORT" or "[IPv6]:PORT"; nullopt for anything else (host names included).
std::optional<ResolverAddress> ParseResolverAddress(std::string_view hostPort);

struct Options {
  int jobs = 16;                             // checks under way at once, at least 1
  std::chrono::milliseconds timeout{10000};  // each service's whole check, above 0
  std::optional<ResolverAddress> dns;        // none: the system's resolver configuration
  bool allowPrivate = false;  // connect to loopback, private and other non-public addresses
  // Called as each check ends, with the service's index.
  std::function<void(std::size_t, const Outcome&)> onChecked;
};

// Checks every service and returns one outcome per service, in the same order. Bad options
// throw UsageError; a resolver that cannot be set up, or no descriptor to connect with while
// no other connection is open to free one, CommandFailure. Descriptors running out while
// others are open only lowers the number of checks under way.
std::vector<Outcome> CheckServices(const std::vector<Service>& services, const Options& options);

// True for an IPv4 or IPv6 literal of a public unicast address; false for loopback, private
// (RFC 1918, fc00::/7), shared, link-local, multicast, unspecified, documentation, reserved
// and other special-purpose ranges, and for anything that is not a literal.
bool IsPublicAddress(std::string_view literal);

// True for a host name by the DNS host name rules: dot-separated labels of letters, digits
// and inner hyphens, 1-63 bytes each, at most 253 in all (a final dot allowed), and a last
// label that is not all digits (so "1234" is never taken for a name).
bool IsHostName(std::string_view name);

// Reads what a board sends first and keeps its first line of text. For telnet it answers the
// negotiation (agreeing only to the server's echo and go-ahead suppression) and takes it off;
// terminal escape sequences and control bytes become word breaks; bytes that are not UTF-8
// are dropped. Bytes may come split anywhere.
class FirstTextReader {
 public:
  explicit FirstTextReader(Protocol protocol) : protocol_(protocol) {}

  // Takes the next bytes; true once the first text is complete (a line ended after text, the
  // limit was reached, or too many bytes came without a line of text).
  bool Feed(std::string_view bytes);
  // The telnet replies owed so far; the caller sends them.
  std::string TakeReplies();
  // The text so far, trimmed.
  std::string Text() const;
  bool HasText() const { return !line_.empty() || !fallback_.empty(); }

 private:
  void Byte(unsigned char c);
  void Telnet(unsigned char c);
  void Terminal(unsigned char c);
  void Printable(std::string_view character);
  void Break();
  void LineEnd();

  enum class TelnetState { kData, kIac, kOption, kSub, kSubIac };
  enum class EscState { kNone, kEsc, kCsi, kString, kStringEsc };
  Protocol protocol_;
  TelnetState telnet_ = TelnetState::kData;
  unsigned char command_ = 0;
  EscState esc_ = EscState::kNone;
  std::string utf8_;  // a character's bytes while it is incomplete
  std::size_t utf8Need_ = 0;
  std::string line_;           // the current line's text
  std::string fallback_;       // SSH: a line before the version line, kept if none comes
  bool pendingBreak_ = false;  // a word break owed before the next character
  std::string replies_;
  std::bitset<512> answered_;  // the WILL and DO options already answered
  std::size_t seen_ = 0;
  bool done_ = false;
};

}  // namespace tavrin::sysop::verify

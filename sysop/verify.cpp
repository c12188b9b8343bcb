// The checking engine: every service's check is a small state machine (lookup, connect, read)
// driven from one poll loop, with at most `jobs` of them under way, and c-ares doing the
// lookups on the same loop.
#include "sysop/verify.h"

#include <ares.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>

#include "sysop/failure.h"

namespace tavrin::sysop::verify {
namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Once a board has sent some text, this long without another byte ends its line.
constexpr milliseconds kQuietAfterText{300};
// A name's addresses are tried in turn, at most this many of them.
constexpr std::size_t kMaxAddresses = 8;
// The resolver is asked this many times per name; each wait is shorter than the check's
// timeout, so that a lost datagram is sent again within it.
constexpr int kResolverTries = 3;
constexpr milliseconds kLeastResolverWait{100};
// RLogin's start (RFC 1282): a zero, then the local and remote user names (none given) and the
// terminal type and speed, each ended by a zero.
constexpr std::string_view kRloginStart{"\0\0\0ansi/38400\0", 14};

struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
  std::string text;
};

// kStalled: addressed, waiting for a descriptor to connect with.
enum class Stage { kWaiting, kResolving, kStalled, kConnecting, kReading, kDone };

struct Check {
  Stage stage = Stage::kWaiting;
  Steady::time_point started, deadline, lastData;
  std::vector<Address> addresses;
  std::size_t next = 0;  // the next address to try
  bool refused = false;  // an address refused the connection
  int fd = -1;
  std::optional<FirstTextReader> reader;
  std::string toSend;
  int lookupStatus = ARES_SUCCESS;
  Outcome outcome;
};

std::optional<Address> Literal(std::string_view host, std::uint16_t port) {
  Address a;
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  const std::string text(bracketed ? host.substr(1, host.size() - 2) : host);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&a.storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.storage);
  if (!bracketed && inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    a.length = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    a.length = sizeof(sockaddr_in6);
  } else {
    return std::nullopt;
  }
  a.text = text;
  return a;
}

// The address of a lookup's answer, with the service's port put in.
std::optional<Address> FromNode(const ares_addrinfo_node& node, std::uint16_t port) {
  Address a;
  char text[INET6_ADDRSTRLEN] = {};
  if (node.ai_family == AF_INET && node.ai_addrlen >= sizeof(sockaddr_in)) {
    sockaddr_in v4{};
    std::memcpy(&v4, node.ai_addr, sizeof v4);
    v4.sin_port = htons(port);
    std::memcpy(&a.storage, &v4, sizeof v4);
    a.length = sizeof v4;
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
  } else if (node.ai_family == AF_INET6 && node.ai_addrlen >= sizeof(sockaddr_in6)) {
    sockaddr_in6 v6{};
    std::memcpy(&v6, node.ai_addr, sizeof v6);
    v6.sin6_port = htons(port);
    std::memcpy(&a.storage, &v6, sizeof v6);
    a.length = sizeof v6;
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
  } else {
    return std::nullopt;
  }
  a.text = text;
  return a;
}

int CeilMs(Steady::duration d) {
  if (d <= Steady::duration::zero()) return 0;
  const auto ms = std::chrono::ceil<milliseconds>(d).count();
  return static_cast<int>(std::min<long long>(ms, std::numeric_limits<int>::max()));
}

class Engine {
 public:
  Engine(const std::vector<Service>& services, const Options& options)
      : services_(services),
        options_(options),
        checks_(services.size()),
        lookupArgs_(services.size()) {
    for (std::size_t i = 0; i < lookupArgs_.size(); ++i) lookupArgs_[i] = {this, i};
  }
  ~Engine() {
    for (Check& c : checks_) CloseSocket(c);
    // Lookups still under way end here, their callbacks told so (and ignoring it).
    if (channel_ != nullptr) ares_destroy(channel_);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  std::vector<Outcome> Run();

 private:
  struct LookupArg {
    Engine* engine = nullptr;
    std::size_t index = 0;
  };

  void Start(std::size_t i);
  void Resolve(std::size_t i);
  void TakeLookups();
  void Addressed(std::size_t i);
  void ConnectNext(std::size_t i);
  void Stall(std::size_t i);
  void Connected(std::size_t i);
  void Readable(std::size_t i);
  void Flush(std::size_t i);
  void Finish(std::size_t i, Result result);
  void Expire(Steady::time_point now);
  int PollTimeout(Steady::time_point now);
  void OpenChannel();

  static void CloseSocket(Check& c) {
    if (c.fd >= 0) close(c.fd);
    c.fd = -1;
  }
  static void SocketState(void* data, ares_socket_t fd, int readable, int writable);
  static void Looked(void* arg, int status, int timeouts, ares_addrinfo* result);

  const std::vector<Service>& services_;
  const Options& options_;
  std::vector<Check> checks_;
  std::vector<LookupArg> lookupArgs_;
  std::vector<std::size_t> active_;  // the checks under way
  std::size_t jobs_ = 1;             // how many may be: fewer than asked once descriptors ran out
  std::size_t finished_ = 0;
  ares_channel channel_ = nullptr;
  std::vector<pollfd> resolverSockets_;  // the sockets c-ares wants watched, and how
  std::vector<std::size_t> looked_;      // checks whose lookup has ended, to be taken on
};

std::vector<Outcome> Engine::Run() {
  jobs_ = static_cast<std::size_t>(options_.jobs);
  std::size_t nextStart = 0;
  std::vector<pollfd> fds;
  std::vector<std::size_t> owners;  // the check of each entry of fds; npos for c-ares's
  constexpr std::size_t kResolver = static_cast<std::size_t>(-1);
  while (finished_ < checks_.size()) {
    // Checks waiting for a descriptor go before new ones.
    for (std::size_t k = 0; k < active_.size(); ++k)
      if (checks_[active_[k]].stage == Stage::kStalled) ConnectNext(active_[k]);
    std::erase_if(active_, [&](std::size_t i) { return checks_[i].stage == Stage::kDone; });
    // Checks that end at their start (a bad or refused address) free their place at once.
    while (active_.size() < jobs_ && nextStart < checks_.size()) {
      active_.push_back(nextStart);
      Start(nextStart++);
      TakeLookups();
      std::erase_if(active_, [&](std::size_t i) { return checks_[i].stage == Stage::kDone; });
    }
    if (active_.empty()) break;

    fds.clear();
    owners.clear();
    for (const std::size_t i : active_) {
      const Check& c = checks_[i];
      if (c.fd < 0) continue;
      short events = POLLIN;
      if (c.stage == Stage::kConnecting || !c.toSend.empty()) events |= POLLOUT;
      fds.push_back({c.fd, events, 0});
      owners.push_back(i);
    }
    for (const pollfd& p : resolverSockets_) {
      fds.push_back({p.fd, p.events, 0});
      owners.push_back(kResolver);
    }
    if (poll(fds.data(), fds.size(), PollTimeout(Steady::now())) < 0 && errno != EINTR)
      throw CommandFailure{std::string("cannot wait on the connections: ") + std::strerror(errno)};

    if (channel_ != nullptr) {
      for (std::size_t k = 0; k < fds.size(); ++k) {
        if (owners[k] != kResolver || fds[k].revents == 0) continue;
        const bool in = (fds[k].revents & (POLLIN | POLLERR | POLLHUP)) != 0;
        const bool out = (fds[k].revents & (POLLOUT | POLLERR)) != 0;
        ares_process_fd(channel_, in ? fds[k].fd : ARES_SOCKET_BAD,
                        out ? fds[k].fd : ARES_SOCKET_BAD);
      }
      // Resends and gives up on queries whose wait is over.
      ares_process_fd(channel_, ARES_SOCKET_BAD, ARES_SOCKET_BAD);
      TakeLookups();
    }
    for (std::size_t k = 0; k < fds.size(); ++k) {
      const std::size_t i = owners[k];
      if (i == kResolver || fds[k].revents == 0) continue;
      Check& c = checks_[i];
      if (c.fd != fds[k].fd) continue;  // ended, or moved to another address, meanwhile
      if (c.stage == Stage::kConnecting) {
        int error = 0;
        socklen_t len = sizeof error;
        if (getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
        if (error == EINPROGRESS) continue;
        if (error == 0) {
          Connected(i);
        } else {
          if (error == ECONNREFUSED) c.refused = true;
          CloseSocket(c);
          ConnectNext(i);
        }
      } else if (c.stage == Stage::kReading) {
        if ((fds[k].revents & POLLOUT) != 0) Flush(i);
        if (c.stage == Stage::kReading && (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
          Readable(i);
      }
    }
    Expire(Steady::now());
    std::erase_if(active_, [&](std::size_t i) { return checks_[i].stage == Stage::kDone; });
  }
  std::vector<Outcome> outcomes;
  outcomes.reserve(checks_.size());
  for (Check& c : checks_) outcomes.push_back(std::move(c.outcome));
  return outcomes;
}

void Engine::Start(std::size_t i) {
  Check& c = checks_[i];
  const Service& s = services_[i];
  c.started = Steady::now();
  c.deadline = c.started + options_.timeout;
  c.outcome.checkedAt = std::chrono::system_clock::now();
  if (s.port == 0) return Finish(i, Result::kBadAddress);
  if (std::optional<Address> literal = Literal(s.host, s.port)) {
    c.addresses.push_back(std::move(*literal));
    return Addressed(i);
  }
  if (!IsHostName(s.host)) return Finish(i, Result::kBadAddress);
  Resolve(i);
}

void Engine::OpenChannel() {
  static std::once_flag library;
  std::call_once(library, [] { ares_library_init(ARES_LIB_INIT_ALL); });
  ares_options o{};
  int mask = ARES_OPT_FLAGS | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES | ARES_OPT_SOCK_STATE_CB;
  // An error answer (refused, server failure) is the answer: it is not asked again.
  o.flags = ARES_FLAG_NOCHECKRESP;
  o.timeout = static_cast<int>(
      std::max(kLeastResolverWait, options_.timeout / (kResolverTries + 1)).count());
  o.tries = kResolverTries;
  o.sock_state_cb = &Engine::SocketState;
  o.sock_state_cb_data = this;
  char dnsOnly[] = "b";
  if (options_.dns) {
    // The resolver named is the only source: no hosts file, no search domains appended.
    mask |= ARES_OPT_DOMAINS | ARES_OPT_LOOKUPS;
    o.domains = nullptr;
    o.ndomains = 0;
    o.lookups = dnsOnly;
  }
  int status = ares_init_options(&channel_, &o, mask);
  if (status != ARES_SUCCESS) {
    channel_ = nullptr;
    throw CommandFailure{std::string("cannot set up the resolver: ") + ares_strerror(status)};
  }
  if (options_.dns) {
    ares_addr_port_node server{};
    server.family = options_.dns->ipv6 ? AF_INET6 : AF_INET;
    void* where = options_.dns->ipv6 ? static_cast<void*>(&server.addr.addr6)
                                     : static_cast<void*>(&server.addr.addr4);
    if (inet_pton(server.family, options_.dns->ip.c_str(), where) != 1)
      throw UsageError{"not a resolver address: " + options_.dns->ip};
    server.udp_port = options_.dns->port;
    server.tcp_port = options_.dns->port;
    status = ares_set_servers_ports(channel_, &server);
    if (status != ARES_SUCCESS)
      throw CommandFailure{std::string("cannot use that resolver: ") + ares_strerror(status)};
  }
}

void Engine::Resolve(std::size_t i) {
  if (channel_ == nullptr) OpenChannel();
  checks_[i].stage = Stage::kResolving;
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;  // A and AAAA
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = ARES_AI_NOSORT;
  // The callback may run at once (a name in the hosts file); it only records the answer.
  ares_getaddrinfo(channel_, services_[i].host.c_str(), nullptr, &hints, &Engine::Looked,
                   &lookupArgs_[i]);
}

void Engine::SocketState(void* data, ares_socket_t fd, int readable, int writable) {
  auto& sockets = static_cast<Engine*>(data)->resolverSockets_;
  std::erase_if(sockets, [&](const pollfd& p) { return p.fd == fd; });
  if (readable == 0 && writable == 0) return;
  const short events =
      static_cast<short>((readable != 0 ? POLLIN : 0) | (writable != 0 ? POLLOUT : 0));
  sockets.push_back({fd, events, 0});
}

void Engine::Looked(void* arg, int status, int /*timeouts*/, ares_addrinfo* result) {
  const auto* a = static_cast<LookupArg*>(arg);
  Check& c = a->engine->checks_[a->index];
  if (c.stage == Stage::kResolving && status != ARES_EDESTRUCTION) {
    c.lookupStatus = status;
    if (status == ARES_SUCCESS && result != nullptr) {
      const std::uint16_t port = a->engine->services_[a->index].port;
      for (const ares_addrinfo_node* n = result->nodes; n != nullptr; n = n->ai_next) {
        if (c.addresses.size() == kMaxAddresses) break;
        if (std::optional<Address> address = FromNode(*n, port))
          c.addresses.push_back(std::move(*address));
      }
    }
    a->engine->looked_.push_back(a->index);
  }
  if (result != nullptr) ares_freeaddrinfo(result);
}

void Engine::TakeLookups() {
  std::vector<std::size_t> ended;
  ended.swap(looked_);
  for (const std::size_t i : ended) {
    Check& c = checks_[i];
    if (c.stage != Stage::kResolving) continue;
    switch (c.lookupStatus) {
      case ARES_SUCCESS:
        Addressed(i);
        break;
      case ARES_ENOTFOUND:
      case ARES_ENODATA:
      case ARES_ENONAME:
        Finish(i, Result::kNameNotFound);
        break;
      default:
        // Its own waits last longer than the check's timeout, so c-ares gives up first
        // (ARES_ETIMEOUT) only when the resolver is not there: its port refuses the datagrams.
        Finish(i, Result::kResolverFailed);
        break;
    }
  }
}

// Every address is looked at before any is tried: a name with one private address among
// public ones is not connected to at all.
void Engine::Addressed(std::size_t i) {
  Check& c = checks_[i];
  if (c.addresses.empty()) return Finish(i, Result::kNameNotFound);
  if (!options_.allowPrivate) {
    for (const Address& a : c.addresses) {
      if (!IsPublicAddress(a.text)) {
        c.outcome.address = a.text;
        return Finish(i, Result::kAddressNotAllowed);
      }
    }
  }
  ConnectNext(i);
}

void Engine::ConnectNext(std::size_t i) {
  Check& c = checks_[i];
  while (c.next < c.addresses.size()) {
    const Address& a = c.addresses[c.next++];
    c.outcome.address = a.text;
    c.fd = socket(a.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0 && (errno == EMFILE || errno == ENFILE)) return Stall(i);
    if (c.fd < 0) continue;
    if (connect(c.fd, reinterpret_cast<const sockaddr*>(&a.storage), a.length) == 0)
      return Connected(i);
    if (errno == EINPROGRESS) {
      c.stage = Stage::kConnecting;
      return;
    }
    if (errno == ECONNREFUSED) c.refused = true;
    CloseSocket(c);
  }
  Finish(i, c.refused ? Result::kRefused : Result::kUnreachable);
}

// Out of descriptors: the check waits for one to be freed, and fewer checks run at once from
// now on. With no other connection open to free one, the run cannot go on.
void Engine::Stall(std::size_t i) {
  Check& c = checks_[i];
  const auto connecting = std::count_if(
      active_.begin(), active_.end(), [&](std::size_t k) { return k != i && checks_[k].fd >= 0; });
  if (connecting == 0)
    throw CommandFailure{"no descriptors left to connect with: raise the open-file limit"};
  --c.next;
  c.stage = Stage::kStalled;
  jobs_ = std::min(jobs_, static_cast<std::size_t>(connecting));
}

void Engine::Connected(std::size_t i) {
  Check& c = checks_[i];
  c.stage = Stage::kReading;
  c.lastData = Steady::now();
  const Protocol protocol = services_[i].protocol;
  c.reader.emplace(protocol);
  // An RLogin server says nothing until the client has introduced itself.
  if (protocol == Protocol::kRlogin) c.toSend.assign(kRloginStart);
  Flush(i);
}

void Engine::Flush(std::size_t i) {
  Check& c = checks_[i];
  while (!c.toSend.empty()) {
    const ssize_t n = send(c.fd, c.toSend.data(), c.toSend.size(), MSG_NOSIGNAL);
    if (n > 0) {
      c.toSend.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // Full (EAGAIN: poll says when), or the board has gone, which the next read tells.
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) c.toSend.clear();
      return;
    }
  }
}

// A board that accepted the connection is up, whether it then speaks or closes; what it said
// before closing, if anything, is its first text.
void Engine::Readable(std::size_t i) {
  Check& c = checks_[i];
  char buf[4096];
  for (;;) {
    const ssize_t n = read(c.fd, buf, sizeof buf);
    if (n > 0) {
      c.lastData = Steady::now();
      const bool done = c.reader->Feed(std::string_view(buf, static_cast<std::size_t>(n)));
      c.toSend += c.reader->TakeReplies();
      if (done) return Finish(i, Result::kUp);
      Flush(i);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    return Finish(i, Result::kUp);
  }
}

void Engine::Finish(std::size_t i, Result result) {
  Check& c = checks_[i];
  c.outcome.result = result;
  if (result == Result::kUp && c.reader) c.outcome.firstText = c.reader->Text();
  CloseSocket(c);
  c.addresses.clear();
  c.addresses.shrink_to_fit();
  c.reader.reset();
  c.toSend.clear();
  c.stage = Stage::kDone;
  c.outcome.took = std::chrono::duration_cast<milliseconds>(Steady::now() - c.started);
  ++finished_;
  if (options_.onChecked) options_.onChecked(i, c.outcome);
}

void Engine::Expire(Steady::time_point now) {
  for (const std::size_t i : active_) {
    Check& c = checks_[i];
    if (c.stage == Stage::kDone) continue;
    const bool hasText = c.stage == Stage::kReading && c.reader->HasText();
    if (hasText && (now >= c.deadline || now - c.lastData >= kQuietAfterText)) {
      Finish(i, Result::kUp);
    } else if (now >= c.deadline) {
      // A lookup still under way finishes later unheard: its check has ended.
      Finish(i, Result::kTimedOut);
    }
  }
}

int Engine::PollTimeout(Steady::time_point now) {
  Steady::time_point next = Steady::time_point::max();
  for (const std::size_t i : active_) {
    const Check& c = checks_[i];
    if (c.stage == Stage::kDone) continue;
    next = std::min(next, c.deadline);
    if (c.stage == Stage::kReading && c.reader->HasText())
      next = std::min(next, c.lastData + kQuietAfterText);
  }
  int ms = next == Steady::time_point::max() ? -1 : CeilMs(next - now);
  if (channel_ != nullptr) {
    timeval limit{};
    if (const timeval* wait = ares_timeout(channel_, nullptr, &limit)) {
      const int resolverMs = static_cast<int>(wait->tv_sec * 1000 + (wait->tv_usec + 999) / 1000);
      ms = ms < 0 ? resolverMs : std::min(ms, resolverMs);
    }
  }
  return ms;
}

}  // namespace

std::vector<Outcome> CheckServices(const std::vector<Service>& services, const Options& options) {
  if (options.jobs < 1) throw UsageError{"--jobs must be at least 1"};
  if (options.timeout <= milliseconds::zero()) throw UsageError{"--timeout must be above 0"};
  Engine engine(services, options);
  return engine.Run();
}

}  // namespace tavrin::sysop::verify

// Figures of verify's checking engine against endpoints on the loopback, each beside its goal:
// 1,000 endpoints of which half listen (and greet) and half refuse, with 64 checks at once;
// 1,000 listeners that never speak, with a 2 s timeout and 100 at once; and the peak RSS of
// the whole run. A goal missed is printed as such; a wrong result fails the run.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "sysop/verify.h"

namespace {

using Clock = std::chrono::steady_clock;
using tavrin::sysop::verify::Outcome;
using tavrin::sysop::verify::Protocol;
using tavrin::sysop::verify::Result;
using tavrin::sysop::verify::Service;

constexpr int kEndpoints = 1000;
constexpr char kGreeting[] = "Bench board\r\n";

void Verdict(bool met, const char* goal) {
  std::printf("    goal: %s -- %s\n", goal, met ? "met" : "MISSED");
}

// A thousand listeners or closed ports, and the checks' own connections besides: more than a
// soft open-file limit of 1,024 allows.
void RaiseDescriptorLimit() {
  rlimit l{};
  if (getrlimit(RLIMIT_NOFILE, &l) != 0) return;
  l.rlim_cur = l.rlim_max;
  setrlimit(RLIMIT_NOFILE, &l);
}

// A TCP socket bound to 127.0.0.1 at a port of the kernel's choosing; listening if asked.
int Bound(bool listening, std::uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      (listening && listen(fd, 8) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    std::perror("socket on the loopback");
    std::exit(1);
  }
  *port = ntohs(a.sin_port);
  return fd;
}

// Boards that greet each caller and hang up, served on a thread of their own until stopFd is
// readable.
void ServeGreeters(const std::vector<int>& listeners, int stopFd) {
  std::vector<pollfd> fds;
  fds.push_back({stopFd, POLLIN, 0});
  for (int fd : listeners) fds.push_back({fd, POLLIN, 0});
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) return;
    for (std::size_t k = 1; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      const int c = accept4(fds[k].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      [[maybe_unused]] const ssize_t n = send(c, kGreeting, sizeof kGreeting - 1, MSG_NOSIGNAL);
      close(c);
    }
  }
}

std::map<Result, int> Tally(const std::vector<Outcome>& outcomes) {
  std::map<Result, int> t;
  for (const Outcome& o : outcomes) ++t[o.result];
  return t;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool HalfUpHalfRefused() {
  std::vector<int> listeners, closed;
  std::vector<Service> services;
  for (int i = 0; i < kEndpoints; ++i) {
    std::uint16_t port = 0;
    const bool listening = i % 2 == 0;
    (listening ? listeners : closed).push_back(Bound(listening, &port));
    services.push_back({i % 4 == 0 ? Protocol::kSsh : Protocol::kTelnet, "127.0.0.1", port});
  }
  int stop[2];
  if (pipe2(stop, O_CLOEXEC) != 0) return false;
  std::thread server(ServeGreeters, std::cref(listeners), stop[0]);

  tavrin::sysop::verify::Options options;
  options.jobs = 64;
  options.timeout = std::chrono::seconds(5);
  options.allowPrivate = true;
  const auto start = Clock::now();
  const std::vector<Outcome> outcomes = tavrin::sysop::verify::CheckServices(services, options);
  const double s = SecondsSince(start);

  [[maybe_unused]] const ssize_t n = write(stop[1], "x", 1);
  server.join();
  for (int fd : listeners) close(fd);
  for (int fd : closed) close(fd);
  close(stop[0]);
  close(stop[1]);

  std::map<Result, int> t = Tally(outcomes);
  bool textsRight = true;
  for (std::size_t i = 0; i < outcomes.size(); i += 2)
    textsRight = textsRight && outcomes[i].firstText == "Bench board";
  std::printf("verify of %d local endpoints (half listening, half refused), 64 jobs: %.3f s\n",
              kEndpoints, s);
  std::printf("    %d up, %d refused\n", t[Result::kUp], t[Result::kRefused]);
  Verdict(s <= 3.0, "<= 3 s");
  if (t[Result::kUp] != kEndpoints / 2 || t[Result::kRefused] != kEndpoints / 2 || !textsRight) {
    std::fprintf(stderr,
                 "wrong results: not every listener up with its greeting, or not every "
                 "closed port refused\n");
    return false;
  }
  return true;
}

bool NeverSpeaking() {
  std::vector<int> listeners;
  std::vector<Service> services;
  for (int i = 0; i < kEndpoints; ++i) {
    std::uint16_t port = 0;
    listeners.push_back(Bound(true, &port));
    services.push_back({Protocol::kTelnet, "127.0.0.1", port});
  }
  tavrin::sysop::verify::Options options;
  options.jobs = 100;
  options.timeout = std::chrono::seconds(2);
  options.allowPrivate = true;
  const auto start = Clock::now();
  const std::vector<Outcome> outcomes = tavrin::sysop::verify::CheckServices(services, options);
  const double s = SecondsSince(start);
  for (int fd : listeners) close(fd);

  std::map<Result, int> t = Tally(outcomes);
  long long longest = 0;
  for (const Outcome& o : outcomes) longest = std::max<long long>(longest, o.took.count());
  std::printf("verify of %d listeners that never speak, 2 s timeout, 100 jobs: %.3f s\n",
              kEndpoints, s);
  std::printf("    %d timed out; the longest check %lld ms (the floor: 10 rounds of 2 s)\n",
              t[Result::kTimedOut], longest);
  Verdict(s <= 25.0, "<= 25 s");
  if (t[Result::kTimedOut] != kEndpoints) {
    std::fprintf(stderr, "wrong results: not every silent listener timed out\n");
    return false;
  }
  return true;
}

}  // namespace

int main() {
  RaiseDescriptorLimit();
  const bool right = HalfUpHalfRefused() && NeverSpeaking();
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  std::printf("peak RSS of the run: %ld kB (%.2f MB)\n", u.ru_maxrss,
              static_cast<double>(u.ru_maxrss) / 1024);
  Verdict(u.ru_maxrss <= 16 * 1024, "<= 16 MB");
  return right ? 0 : 1;
}

#include "drivers/clock.h"

#include <poll.h>
#include <time.h>

#include <ctime>

namespace tavrin {

// The coarse clock is read several times for every line the door sends (its looks at the line
// are spaced by it); it costs a fifth of the fine one, and its few milliseconds of resolution
// are more than the door's timings need.
std::int64_t SystemClock::MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

LocalTime SystemClock::Now() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// One poll() covers every case: with no descriptors it is a plain sleep, and a signal ends it
// early with EINTR, which is left to the caller's next look at its flags.
void SystemClock::Wait(std::span<const int> readable, int writable, int maxMs) {
  constexpr std::size_t kMaxFds = 8;
  pollfd set[kMaxFds];
  nfds_t count = 0;
  for (int fd : readable) {
    if (fd >= 0 && count < kMaxFds) set[count++] = {fd, POLLIN, 0};
  }
  if (writable >= 0 && count < kMaxFds) set[count++] = {writable, POLLOUT, 0};
  poll(set, count, maxMs > 0 ? maxMs : 0);
}

}  // namespace tavrin

#pragma once

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "drivers/line_device.h"

namespace tavrin::test {

inline constexpr int kPatienceMs = 2000;  // upper bound for bytes to cross a pty or socket

inline long ElapsedMs(std::chrono::steady_clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - since)
                               .count());
}

// Drains the line until want bytes arrived, the peer hung up or the patience ran out.
inline LineDevice::Status ReadLine(LineDevice& line, std::string& got, std::size_t want) {
  const auto start = std::chrono::steady_clock::now();
  LineDevice::Status status = LineDevice::Status::kOk;
  while (got.size() < want && status == LineDevice::Status::kOk && ElapsedMs(start) < kPatienceMs) {
    pollfd p{line.InputFd(), POLLIN, 0};
    poll(&p, 1, 20);
    status = line.ReadAvailable(got);
  }
  return status;
}

}  // namespace tavrin::test

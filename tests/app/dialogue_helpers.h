#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "support/door_harness.h"

namespace tavrin::test {

// Bytes the caller sends at given moments, in door-clock milliseconds since the harness started.
// They reach the line when the door next waits at or after that moment.
inline void TypeAt(DoorHarness& h, std::vector<std::pair<std::int64_t, std::string>> script) {
  h.clock.onWait = [&h, script = std::move(script), next = std::size_t{0}]() mutable {
    while (next < script.size() && h.clock.ms >= script[next].first) h.Type(script[next++].second);
  };
}

inline constexpr std::int64_t Seconds(std::int64_t s) {
  return s * 1000;
}

// A copy of everything the caller received that outlives the line: leaving the door removes
// the serial driver, and the fake line goes with it.
class SentLog {
 public:
  explicit SentLog(DoorHarness& h) {
    FakeLine* line = &h.Line();
    line->onWrite = [this, line] { text = line->sent; };
  }
  SentLog(const SentLog&) = delete;
  SentLog& operator=(const SentLog&) = delete;
  std::string text;
};

// How often what stands in text, occurrences not overlapping.
inline int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) ++n;
  return n;
}

}  // namespace tavrin::test

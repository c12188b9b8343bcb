#pragma once

#include <cstdint>
#include <span>

namespace tavrin {

// Local calendar time, as the sysop's wall clock shows it.
struct LocalTime {
  int year = 1970;  // four digits
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;     // 0..23
  int minute = 0;
  int second = 0;
};

// The door's sense of time and its only way to let time pass.
// Overridden by the fake in tests, whose time moves only when the door waits.
class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds from a fixed point; never jumps with wall-clock changes. The real clock's
  // resolution is a few milliseconds.
  virtual std::int64_t MonotonicMs() = 0;
  // The wall clock in local time, for the texts that show a time of day or a date.
  virtual LocalTime Now() = 0;
  // Sleeps until one of readable can be read (or has hung up), writable (when not -1) can take
  // bytes, or maxMs have passed. Descriptors of -1 are left out; nothing to wait on just sleeps.
  // Returns early when a signal arrives.
  virtual void Wait(std::span<const int> readable, int writable, int maxMs) = 0;

  void WaitForInput(std::span<const int> fds, int maxMs) { Wait(fds, -1, maxMs); }
};

// The real clock: CLOCK_MONOTONIC, localtime_r and poll().
class SystemClock final : public Clock {
 public:
  std::int64_t MonotonicMs() override;
  LocalTime Now() override;
  void Wait(std::span<const int> readable, int writable, int maxMs) override;
};

}  // namespace tavrin

#include "door/session_clock.h"

#include <algorithm>
#include <limits>

namespace tavrin {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kEpoch1980 = 315532800;  // 1 January 1980, 00:00, in seconds since 1970
// Days of the months before month m (1 to 12) in a common year, minus 1.
constexpr int kMonthTable[12] = {-1, 30, 58, 89, 119, 150, 180, 211, 242, 272, 303, 333};

// Seconds since 1 January 1970 of a local date and time, by day numbers counted from 1980.
std::int64_t SecondsFromDate(const LocalTime& t) {
  const std::int64_t y = t.year - 1980;
  const int month = std::clamp(t.month, 1, 12);
  std::int64_t day = 365 * y + (y + 3) / 4 + kMonthTable[month - 1] + t.day;
  if (y % 4 == 0 && month > 2) ++day;
  return day * kSecondsPerDay + t.hour * 3600 + t.minute * 60 + t.second + kEpoch1980;
}

// numerator / denominator (denominator > 0) rounded to the nearest whole number, halves to even.
std::int64_t RoundHalfEvenDiv(std::int64_t numerator, std::int64_t denominator) {
  std::int64_t quotient = numerator / denominator;
  std::int64_t remainder = numerator % denominator;
  if (remainder < 0) {
    --quotient;
    remainder += denominator;
  }
  if (2 * remainder > denominator || (2 * remainder == denominator && quotient % 2 != 0)) {
    ++quotient;
  }
  return quotient;
}

std::int16_t ClampToInt16(std::int64_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

}  // namespace

std::int32_t SessionClock::Now() {
  if (!baseMs_) {
    baseSeconds_ = static_cast<std::int32_t>(SecondsFromDate(clock_.Now()));
    baseMs_ = clock_.MonotonicMs();
  }
  return static_cast<std::int32_t>(baseSeconds_ + (clock_.MonotonicMs() - *baseMs_) / 1000);
}

std::int64_t SessionClock::MsOfSecond(std::int64_t s) {
  (void)Now();  // makes sure the clock's base is taken
  return *baseMs_ + (s - baseSeconds_) * 1000;
}

std::int64_t SessionClock::MsToNextSecond() {
  (void)Now();
  return 1000 - (clock_.MonotonicMs() - *baseMs_) % 1000;
}

void SessionClock::StartCredit() {
  creditMarks_.push_back(Now());
}

std::optional<std::int64_t> SessionClock::EndCredit() {
  if (creditMarks_.empty()) return std::nullopt;
  const std::int32_t elapsed = Now() - creditMarks_.back();
  creditMarks_.pop_back();
  for (std::int32_t& mark : creditMarks_) mark += elapsed;
  return RoundHalfEvenDiv(elapsed, 60);
}

std::int16_t SessionClock::MinutesLeft(std::int64_t allowanceMinutes, std::int32_t start,
                                       std::int32_t now) {
  return ClampToInt16(RoundHalfEvenDiv(allowanceMinutes * 60 - (now - start), 60));
}

}  // namespace tavrin

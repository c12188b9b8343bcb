#include "drivers/line_speed.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tavrin {
namespace {

TEST(LineSpeed, EveryStandardSpeedUpTo460800HasItsConstant) {
  const std::pair<std::int64_t, speed_t> cases[] = {
      {50, B50},       {75, B75},         {110, B110},       {134, B134},       {150, B150},
      {200, B200},     {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
      {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
      {57600, B57600}, {115200, B115200}, {230400, B230400}, {460800, B460800},
  };
  for (const auto& [bps, constant] : cases) {
    SCOPED_TRACE(bps);
    const std::optional<speed_t> speed = TermiosSpeed(bps);
    ASSERT_TRUE(speed.has_value());
    EXPECT_EQ(*speed, constant);
    // The constant is one termios takes.
    termios t{};
    ASSERT_EQ(cfsetospeed(&t, *speed), 0);
    ASSERT_EQ(cfsetispeed(&t, *speed), 0);
    EXPECT_EQ(cfgetospeed(&t), constant);
  }
}

TEST(LineSpeed, NoSettingForLocalOddOrTooFastSpeeds) {
  const std::int64_t cases[] = {
      0,     -1,     -9600,  1,
      14400, 28800,  33600,  56000,
      76800, 500000, 921600, std::numeric_limits<std::int64_t>::max(),
      57601, 115199, 460801, std::numeric_limits<std::int64_t>::min(),
  };
  for (std::int64_t bps : cases) {
    SCOPED_TRACE(bps);
    EXPECT_FALSE(TermiosSpeed(bps).has_value());
  }
}

}  // namespace
}  // namespace tavrin

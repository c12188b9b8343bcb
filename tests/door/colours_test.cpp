#include "door/colours.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tavrin {
namespace {

using namespace std::string_view_literals;

TEST(Colours, JoinTakesLiteralsColoursAndFixedTextsInOrder) {
  constexpr auto inner = Join("b", colour::kFgRed);
  constexpr auto text = Join("a", inner, cursor::kRight<3>, colour::kReset);
  static_assert(text.View().size() == 1 + 1 + 5 + 4 + 4);
  EXPECT_EQ(text.View(), "ab\x1b[31m\x1b[3C\x1b[0m"sv);
  // No final NUL of a literal or a colour is taken in.
  EXPECT_EQ(Join("x", "", "y").View(), "xy"sv);
}

TEST(Colours, CursorMovesAreTheAnsiSequences) {
  EXPECT_EQ(cursor::kRight<1>.View(), "\x1b[1C"sv);
  EXPECT_EQ(cursor::kRight<9>.View(), "\x1b[9C"sv);
  EXPECT_EQ(cursor::kRight<10>.View(), "\x1b[10C"sv);
  EXPECT_EQ(cursor::kRight<39>.View(), "\x1b[39C"sv);
  EXPECT_EQ(cursor::kRight<100>.View(), "\x1b[100C"sv);
  EXPECT_EQ(cursor::LeftBy(7), "\x1b[7D");
  EXPECT_EQ(cursor::LeftBy(12), "\x1b[12D");
  EXPECT_EQ(cursor::At(1, 1), "\x1b[1;1H");
  EXPECT_EQ(cursor::At(24, 80), "\x1b[24;80H");
  EXPECT_EQ(std::string_view(cursor::kClearScreen), "\x1b[2J"sv);
  EXPECT_EQ(std::string_view(cursor::kHome), "\x1b[H"sv);
  EXPECT_EQ(std::string_view(cursor::kEraseToEndOfLine), "\x1b[K"sv);
}

}  // namespace
}  // namespace tavrin

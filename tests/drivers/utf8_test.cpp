#include "drivers/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

using Kind = Utf8Step::Kind;

TEST(DecodeUtf8Front, ReadsWellFormedCharactersAndStopsAtTheFirstByteThatBreaksOne) {
  struct Case {
    std::string text;
    Kind kind;
    std::size_t length;
    char32_t c;  // for a character
  };
  const Case cases[] = {
      // The first and last character of each length, and what may follow one.
      {std::string(1, '\0'), Kind::kCharacter, 1, 0},
      {"\x7f\x80", Kind::kCharacter, 1, 0x7F},
      {"\xC2\x80", Kind::kCharacter, 2, 0x80},
      {"\xDF\xBFz", Kind::kCharacter, 2, 0x7FF},
      {"\xE0\xA0\x80", Kind::kCharacter, 3, 0x800},
      {"\xED\x9F\xBF", Kind::kCharacter, 3, 0xD7FF},
      {"\xEE\x80\x80", Kind::kCharacter, 3, 0xE000},
      {"\xEF\xBF\xBF\xC3", Kind::kCharacter, 3, 0xFFFF},
      {"\xF0\x90\x80\x80", Kind::kCharacter, 4, 0x10000},
      {"\xF4\x8F\xBF\xBF", Kind::kCharacter, 4, 0x10FFFF},
      {"\xC3\xA9", Kind::kCharacter, 2, 0xE9},
      // Bytes that start nothing.
      {"\x80", Kind::kBroken, 1, 0},
      {"\xBF\xBF", Kind::kBroken, 1, 0},
      {"\xC0\x80", Kind::kBroken, 1, 0},
      {"\xC1\xBF", Kind::kBroken, 1, 0},
      {"\xF5\x80\x80\x80", Kind::kBroken, 1, 0},
      {"\xFF", Kind::kBroken, 1, 0},
      // Overlong forms, surrogates and past U+10FFFF break at their second byte.
      {"\xE0\x9F\xBF", Kind::kBroken, 1, 0},
      {"\xED\xA0\x80", Kind::kBroken, 1, 0},
      {"\xF0\x8F\xBF\xBF", Kind::kBroken, 1, 0},
      {"\xF4\x90\x80\x80", Kind::kBroken, 1, 0},
      // A byte that cannot continue ends the character before it.
      {"\xC3\x1b", Kind::kBroken, 1, 0},
      {"\xE2\x82\r", Kind::kBroken, 2, 0},
      {"\xF0\x9F\x98z", Kind::kBroken, 3, 0},
      {"\xE2\x82\xC3\xA9", Kind::kBroken, 2, 0},
      // A text that ends inside a character whose bytes fit so far.
      {"\xC3", Kind::kIncomplete, 1, 0},
      {"\xE2\x82", Kind::kIncomplete, 2, 0},
      {"\xF0\x9F\x98", Kind::kIncomplete, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    const Utf8Step step = DecodeUtf8Front(c.text);
    EXPECT_EQ(step.kind, c.kind);
    EXPECT_EQ(step.length, c.length);
    if (c.kind == Kind::kCharacter) {
      EXPECT_EQ(step.c, c.c);
    }
  }
}

}  // namespace
}  // namespace tavrin

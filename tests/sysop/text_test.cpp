#include "sysop/text.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::sysop {
namespace {

// Every character of code page 437's upper half goes to UTF-8 and comes back as the same byte,
// so an export imported again gives the same files.
TEST(Cp437Text, TheUpperHalfGoesToUtf8AndBack) {
  std::string all;
  for (int b = 0x80; b <= 0xFF; ++b) all += static_cast<char>(b);
  const std::string utf8 = ToUtf8(all);
  EXPECT_EQ(ToUtf8("\x82\xB0\xE1"), "\xC3\xA9\xE2\x96\x91\xC3\x9F");  // é ░ ß
  const Cp437Text back = FromUtf8(utf8);
  ASSERT_TRUE(back.bytes.has_value()) << back.problem;
  EXPECT_EQ(*back.bytes, all);
}

TEST(Cp437Text, ControlBytesBecomeBlanks) {
  EXPECT_EQ(ToUtf8(std::string("a\x1b[2J\x07\x7f\0b", 9)), "a [2J   b");
}

// Printable ASCII is passed over a word of eight bytes at a time: a byte at the edge of the
// printable range, at every place of a text two words long and then some, is converted alone.
TEST(Cp437Text, EveryByteOfALongTextIsConvertedWhereItStands) {
  struct Case {
    char byte;
    const char* utf8;
  };
  const Case cases[] = {{'\0', " "},   {'\x1f', " "},        {' ', " "},          {'~', "~"},
                        {'\x7f', " "}, {'\x80', "\xC3\x87"}, {'\xff', "\xC2\xA0"}};
  for (const Case& c : cases) {
    for (std::size_t at = 0; at < 19; ++at) {
      SCOPED_TRACE("byte " + std::to_string(static_cast<unsigned char>(c.byte)) + " at " +
                   std::to_string(at));
      std::string text(19, 'x');
      text[at] = c.byte;
      EXPECT_EQ(ToUtf8(text), std::string(at, 'x') + c.utf8 + std::string(18 - at, 'x'));
    }
  }
}

TEST(Cp437Text, TextCodePage437CannotHoldIsRefused) {
  struct Case {
    const char* what;
    std::string utf8;
    std::string problem;  // empty: taken
  };
  const Case cases[] = {
      {"plain ASCII", "Night Owl", ""},
      {"an escape", "a\x1b[5m", "holds a control character"},
      {"a tab", "a\tb", "holds a control character"},
      {"DEL", "a\x7f", "holds a control character"},
      {"the euro sign, not in code page 437", "5 \xE2\x82\xAC",
       "holds a character that code page 437 does not have"},
      {"a cut sequence", "caf\xC3", "is not UTF-8 text"},
      {"an overlong form of a slash", "\xC0\xAF", "is not UTF-8 text"},
      {"a surrogate", "\xED\xA0\x80", "is not UTF-8 text"},
      {"a stray continuation byte", "\x80", "is not UTF-8 text"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "is not UTF-8 text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Cp437Text text = FromUtf8(c.utf8);
    EXPECT_EQ(text.problem, c.problem);
    EXPECT_EQ(text.bytes.has_value(), c.problem.empty());
  }
}

}  // namespace
}  // namespace tavrin::sysop

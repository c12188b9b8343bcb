#include "drivers/caller_utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tavrin {
namespace {

struct Case {
  std::string from;
  std::string to;
};

TEST(Cp437ToUtf8, SendsTheUpperHalfAsCharactersAndAsciiAsItIs) {
  const Case cases[] = {
      {"Hi\x1b[0;1;33m\r\n\x07\b\t\x0c\x7f", "Hi\x1b[0;1;33m\r\n\x07\b\t\x0c\x7f"},
      {std::string("a\0b\x01\x18\x19", 6), std::string("a\0b\x01\x18\x19", 6)},
      {"\xDA\xC4\xBF\xB3\xC0\xD9", "\u250C\u2500\u2510\u2502\u2514\u2518"},
      {"Montr\x82"
       "al Z\x81rich",
       "Montr\u00E9al Z\u00FCrich"},
      {"\xB0\xB1\xB2\xDB\xDC\xDF", "\u2591\u2592\u2593\u2588\u2584\u2580"},
      {"\x9B\xE1\xFF", "\u00A2\u00DF\u00A0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.from));
    EXPECT_EQ(Cp437ToUtf8(c.from), c.to);
  }
}

TEST(CallerUtf8Decoder, EveryByteOfTheUpperHalfComesBackFromItsCharacter) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    SCOPED_TRACE(b);
    const std::string byte(1, static_cast<char>(b));
    CallerUtf8Decoder decoder;
    EXPECT_EQ(decoder.Decode(Cp437ToUtf8(byte)), byte);
    EXPECT_FALSE(decoder.HasPending());
  }
}

TEST(CallerUtf8Decoder, DecodesWholeSplitInTwoAndByteByByte) {
  const Case cases[] = {
      // Letters and other characters code page 437 has.
      {"Z\xC3\xBCrich", "Z\x81rich"},
      {"Montr\xC3\xA9"
       "al",
       "Montr\x82"
       "al"},
      {"\xE2\x94\x8C\xE2\x94\x80", "\xDA\xC4"},
      {"\xC2\xA0\xC3\x9F\xC2\xA2", "\xFF\xE1\x9B"},
      // ASCII, control bytes and escape sequences pass unchanged.
      {std::string("\r\n\x7f\b\x1b[D\x1bOA\0q", 13), std::string("\r\n\x7f\b\x1b[D\x1bOA\0q", 13)},
      // Characters the code page has no byte for are ignored.
      {"a\xE2\x82\xAC"
       "b",
       "ab"},
      {"\xF0\x9F\x98\x80!", "!"},
      {"\xC2\x9B[A", "[A"},
      // The glyphs shown for controls and for 127 are never taken back as controls.
      {"\xE2\x98\xBA\xE2\x86\x91\xE2\x8C\x82x", "x"},
      // Malformed input is dropped; the byte that breaks a character is read on its own.
      {"\xC3(", "("},
      {"\xA9h", "h"},
      {"\xC0\xAF\xC1\xBFi", "i"},
      {"\xE0\x80\xAFj", "j"},
      {"\xE0\x83\xA9\xF0\x80\x83\xA9j", "j"},  // overlong forms of e acute
      {"\xED\xA0\x80k", "k"},
      {"\xF4\x90\x80\x80l", "l"},
      {"\xF5\x80\xFFm", "m"},
      {"\xC3\x1b[A", "\x1b[A"},
      {"\xE2\x94\r", "\r"},
      {"\xF0\x9F\x98\xC3\xA9", "\x82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.from));
    const std::string_view bytes = c.from;
    CallerUtf8Decoder whole;
    EXPECT_EQ(whole.Decode(bytes), c.to);
    EXPECT_FALSE(whole.HasPending());

    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
      SCOPED_TRACE(cut);
      CallerUtf8Decoder two;
      std::string out = two.Decode(bytes.substr(0, cut));
      two.Decode(bytes.substr(cut), out);
      EXPECT_EQ(out, c.to);
    }

    CallerUtf8Decoder split;
    std::string out;
    for (const char b : bytes) split.Decode(std::string_view(&b, 1), out);
    EXPECT_EQ(out, c.to);
  }
}

TEST(CallerUtf8Decoder, KeepsAnUnfinishedCharacterUntilItsLastByte) {
  CallerUtf8Decoder decoder;
  EXPECT_EQ(decoder.Decode("Z\xC3"), "Z");
  EXPECT_TRUE(decoder.HasPending());
  EXPECT_EQ(decoder.Decode("\xBC"), "\x81");
  EXPECT_FALSE(decoder.HasPending());
  EXPECT_EQ(decoder.Decode("\xE2\x94"), "");
  decoder.Reset();
  EXPECT_FALSE(decoder.HasPending());
  // After the reset the rest of the character is a stray byte.
  EXPECT_EQ(decoder.Decode("\x80x"), "x");
}

}  // namespace
}  // namespace tavrin

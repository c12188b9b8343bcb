#include "drivers/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

// Only ASCII letters change case or compare regardless of it: code page 437's letters above
// 127 (accented ones included) and every other byte stay as they are.
TEST(Ascii, CaseOfAsciiLettersOnly) {
  EXPECT_EQ(ascii::Upper("abc xyz AZ 09 {}"), "ABC XYZ AZ 09 {}");
  EXPECT_EQ(ascii::Upper("\x82\x84\xe1@[`"), "\x82\x84\xe1@[`") << "the neighbours of the letters";
  for (int c = 0; c < 256; ++c) {
    const char ch = static_cast<char>(c);
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    EXPECT_EQ(ascii::ToUpper(ch), lower ? static_cast<char>(c - 32) : ch) << c;
    EXPECT_EQ(ascii::ToLower(ch), upper ? static_cast<char>(c + 32) : ch) << c;
    EXPECT_EQ(ascii::IsDigit(c), c >= '0' && c <= '9') << c;
  }
}

TEST(Ascii, CompareIgnoringCase) {
  struct Row {
    const char* a;
    const char* b;
    bool equal;
  };
  const Row rows[] = {
      {"Denver", "DENVER", true}, {"denver", "Denver", true}, {"Denver", "Denve", false},
      {"", "", true},             {"a1-b", "A1-B", true},     {"\x81", "\x9a", false},
      {"@", "`", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " / " + row.b);
    EXPECT_EQ(ascii::EqualIgnoringCase(row.a, row.b), row.equal);
    EXPECT_EQ(ascii::EqualIgnoringCase(row.b, row.a), row.equal);
  }
}

TEST(Ascii, BlanksAtTheEnds) {
  struct Row {
    const char* text;
    const char* withoutTrailing;
    const char* withoutLeading;
  };
  const Row rows[] = {
      {"  a b  ", "  a b", "a b  "}, {"", "", ""},        {"   ", "", ""},
      {"x", "x", "x"},                {"\tx\t", "\tx\t", "\tx\t"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ascii::WithoutTrailingBlanks(row.text), row.withoutTrailing);
    EXPECT_EQ(ascii::WithoutLeadingBlanks(row.text), row.withoutLeading);
  }
}

}  // namespace
}  // namespace tavrin

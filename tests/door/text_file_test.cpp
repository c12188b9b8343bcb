/*
 * Checks line splitting, file reading and number parsing against tables of inputs and exact
 * results. Texts are written to a scratch directory and read back through TextFile, and the same
 * texts go to SplitLines, so one table holds both to the same rules. Further cases cover failed
 * opens, reading past the end and moved files. The last table pairs a text with the range that its
 * parsed number is clamped to.
 */
#include "door/text_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "door/errors.h"
#include "support/scratch_dir.h"

namespace tavrin {
namespace {

using test::ScratchDir;

constexpr long long kI16Min = std::numeric_limits<std::int16_t>::min();
constexpr long long kI16Max = std::numeric_limits<std::int16_t>::max();
constexpr long long kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr long long kI32Max = std::numeric_limits<std::int32_t>::max();

// A failed open is recorded but does not stop the helper: ReadLine then gives false at once, and
// the caller compares an empty list.
std::vector<std::string> ReadAll(const std::string& path) {
  TextFile file;
  EXPECT_TRUE(file.Open(path));
  std::vector<std::string> lines;
  std::string line;
  while (file.ReadLine(line)) lines.push_back(line);
  return lines;
}

// The splitter and the file reader must agree on every way a line can end.
TEST(TextLines, EndAtCrLfCrOrLfAlike) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // CR LF is one line end but LF CR is two, so "one\n\rthree" has an empty line in the middle. A
  // line end that closes the text starts no further line. The text with NULs needs its explicit
  // length of 13, because a plain literal would stop at the first NUL.
  const Case cases[] = {
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\rtwo\r", {"one", "two"}},
      {"one\r\ntwo", {"one", "two"}},
      {"one\r\n\r\nthree", {"one", "", "three"}},
      {"one\n\rthree", {"one", "", "three"}},
      {"one\r\r\nthree", {"one", "", "three"}},
      {"\n", {""}},
      {"", {}},
      {"end with cr\r", {"end with cr"}},
      {std::string("pass\0word\0\r\nx", 13), {std::string("pass\0word\0", 10), "x"}},
      {"  blanks kept  \n", {"  blanks kept  "}},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(SplitLines(c.text), c.lines);
    EXPECT_EQ(ReadAll(dir.Write("t.txt", c.text)), c.lines);
  }
}

TEST(TextFile, ReadLineOrFailFailsWithCode62AtTheEnd) {
  ScratchDir dir;
  TextFile file;
  ASSERT_TRUE(file.Open(dir.Write("t.txt", "only\r\n")));
  EXPECT_EQ(file.ReadLineOrFail(), "only");
  try {
    // The CR LF after "only" does not leave an empty last line behind, so this second read is
    // already past the end.
    file.ReadLineOrFail();
    ADD_FAILURE() << "no failure past the end";
  } catch (const RuntimeFailure& f) {
    EXPECT_EQ(f.code, kErrPastEndOfFile);
  }
}

TEST(TextFile, DoesNotOpenMissingFilesOrDirectories) {
  ScratchDir dir;
  TextFile file;
  EXPECT_FALSE(file.Open(dir.File("missing")));
  // On Linux a directory can be opened for reading, so a successful open call alone would not tell
  // it from a file.
  EXPECT_FALSE(file.Open(dir.Path()));
  std::string line;
  EXPECT_FALSE(file.ReadLine(line));
}

TEST(TextFile, MovedFileReadsOnWhereTheOldOneStopped) {
  ScratchDir dir;
  TextFile first;
  ASSERT_TRUE(first.Open(dir.Write("t.txt", "a\nb\nc\n")));
  std::string line;
  ASSERT_TRUE(first.ReadLine(line));
  TextFile second(std::move(first));
  // The source of a move behaves like a file that was not opened, while the position after "a"
  // goes along to the new owner.
  EXPECT_FALSE(first.ReadLine(line));
  ASSERT_TRUE(second.ReadLine(line));
  EXPECT_EQ(line, "b");
  TextFile third;
  third = std::move(second);
  ASSERT_TRUE(third.ReadLine(line));
  EXPECT_EQ(line, "c");
}

TEST(LeadingNumber, RoundsHalfToEvenAndClampsToTheField) {
  struct Case {
    std::string text;
    long long lo, hi, expected;
  };
  // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Clamping applies to the rounded
  // value, so 32767.5 still gives 32767, and a number too long for any integer type ends at the
  // bound on its side. Parsing stops at the first character that does not fit, so "1,000" gives 1
  // and "- 5" gives 0.
  const Case cases[] = {
      {"42", kI16Min, kI16Max, 42},
      {"   42 and more", kI16Min, kI16Max, 42},
      {"\t7", kI16Min, kI16Max, 7},
      {"-7", kI16Min, kI16Max, -7},
      {"+7", kI16Min, kI16Max, 7},
      {"0042", kI16Min, kI16Max, 42},
      {"2.5", kI16Min, kI16Max, 2},
      {"3.5", kI16Min, kI16Max, 4},
      {"-2.5", kI16Min, kI16Max, -2},
      {"-3.5", kI16Min, kI16Max, -4},
      {"2.50001", kI16Min, kI16Max, 3},
      {"2.4999", kI16Min, kI16Max, 2},
      {"0.5", kI16Min, kI16Max, 0},
      {".6", kI16Min, kI16Max, 1},
      {"12.", kI16Min, kI16Max, 12},
      {"1,000", kI16Min, kI16Max, 1},
      {"COM1:", kI16Min, kI16Max, 0},
      {"", kI16Min, kI16Max, 0},
      {"-", kI16Min, kI16Max, 0},
      {"- 5", kI16Min, kI16Max, 0},
      {".", kI16Min, kI16Max, 0},
      {"32767", kI16Min, kI16Max, 32767},
      {"32768", kI16Min, kI16Max, 32767},
      {"32767.5", kI16Min, kI16Max, 32767},
      {"-32769", kI16Min, kI16Max, -32768},
      {"99999", kI32Min, kI32Max, 99999},
      {"2147483648", kI32Min, kI32Max, kI32Max},
      {"-99999999999999999999999999", kI32Min, kI32Max, kI32Min},
      {"99999999999999999999999999.5", kI32Min, kI32Max, kI32Max},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LeadingNumber(c.text, c.lo, c.hi), c.expected);
  }
}

}  // namespace
}  // namespace tavrin

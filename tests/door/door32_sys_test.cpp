#include "door/door32_sys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/errors.h"
#include "door/text_file.h"
#include "support/failure_code.h"

namespace tavrin {
namespace {

using test::FailureCode;

Door32Sys ParseText(std::string_view text) {
  return ParseDoor32Sys(SplitLines(text));
}

void ExpectSame(const Door32Sys& got, const Door32Sys& want) {
  EXPECT_EQ(got.commType, want.commType);
  EXPECT_EQ(got.handle, want.handle);
  EXPECT_EQ(got.speed, want.speed);
  EXPECT_EQ(got.software, want.software);
  EXPECT_EQ(got.userRecord, want.userRecord);
  EXPECT_EQ(got.realName, want.realName);
  EXPECT_EQ(got.alias, want.alias);
  EXPECT_EQ(got.securityLevel, want.securityLevel);
  EXPECT_EQ(got.minutesLeft, want.minutesLeft);
  EXPECT_EQ(got.emulation, want.emulation);
  EXPECT_EQ(got.node, want.node);
}

// DOOR32.SYS laid out as the Linux hosts write it: their comm types, handles (-1 when the
// caller is on the door's standard streams), speeds and line ends.
struct HostFile {
  std::string_view host;
  std::string_view text;
  Door32Sys want;
};

const HostFile kHostFiles[] = {
    {"Synchronet, standard streams, native LF lines",
     "0\n-1\n115200\nSynchronet BBS for Linux Version 3.20a\n12\nJohn Doe\nJohnny\n50\n55\n1\n3\n",
     {kDoor32Local, -1, 115200, "Synchronet BBS for Linux Version 3.20a", 12, "John Doe", "Johnny",
      50, 55, 1, 3}},
    {"Synchronet, socket",
     "2\n7\n115200\nSynchronet 3.20a\n12\nJohn Doe\nJohnny\n50\n55\n0\n3\n",
     {kDoor32Telnet, 7, 115200, "Synchronet 3.20a", 12, "John Doe", "Johnny", 50, 55, 0, 3}},
    {"ENiGMA, CR LF, no socket handed over",
     "2\r\n-1\r\n115200\r\nMy Board\r\n4\r\nJane Roe\r\njr\r\n30\r\n546\r\n1\r\n2\r\n",
     {kDoor32Telnet, -1, 115200, "My Board", 4, "Jane Roe", "jr", 30, 546, 1, 2}},
    {"Magicka, the telnet socket",
     "2\r\n5\r\n38400\r\nMagicka 0.15\r\n9\r\nAnn Lee\r\nann\r\n20\r\n120\r\n1\r\n1\r\n",
     {kDoor32Telnet, 5, 38400, "Magicka 0.15", 9, "Ann Lee", "ann", 20, 120, 1, 1}},
    {"x/84, last line LF only",
     "0\r\n0\r\n57600\r\nx/84\r\n3\r\nbob bob\r\nbob\r\n30\r\n256\r\n1\r\n1\n",
     {kDoor32Local, 0, 57600, "x/84", 3, "bob bob", "bob", 30, 256, 1, 1}},
    {"CR only",
     "1\r3\r19200\rHost\r2\rA B\rab\r10\r60\r0\r4\r",
     {kDoor32Serial, 3, 19200, "Host", 2, "A B", "ab", 10, 60, 0, 4}},
    {"speed with a BPS tail, lines after the 11th",
     "2\n6\n115200 BPS\nHost\n1\nReal Name\nAlias\n99\n30\n4\n12\nextra\nmore\n",
     {kDoor32Telnet, 6, 115200, "Host", 1, "Real Name", "Alias", 99, 30, 4, 12}},
};

TEST(Door32SysParse, ReadsEachFieldAsHostsWriteIt) {
  for (const HostFile& f : kHostFiles) {
    SCOPED_TRACE(std::string(f.host));
    ExpectSame(ParseText(f.text), f.want);
  }
}

// The comm type and the handle name the caller's line: a line that is not a whole number alone
// names none (never comm type 0, a local caller, nor descriptor 0).
TEST(Door32SysParse, ACommTypeOrHandleThatIsNoWholeNumberNamesNoLine) {
  struct Row {
    std::string_view commType;
    std::string_view handle;
    std::int16_t wantCommType;
    std::int32_t wantHandle;
  };
  const Row rows[] = {
      {"x", "5", kDoor32NoCommType, 5},     {"", "5", kDoor32NoCommType, 5},
      {"2 telnet", "5", kDoor32NoCommType, 5}, {"2.0", "5", kDoor32NoCommType, 5},
      {"-", "5", kDoor32NoCommType, 5},     {"\t2\t", " 5 ", kDoor32Telnet, 5},
      {"+1", "-1", kDoor32Serial, -1},       {"2", "abc", kDoor32Telnet, kDoor32NoHandle},
      {"2", "", kDoor32Telnet, kDoor32NoHandle}, {"2", "7x", kDoor32Telnet, kDoor32NoHandle},
      {"2", "0x7", kDoor32Telnet, kDoor32NoHandle},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.commType) + " / " + std::string(row.handle));
    const Door32Sys sys = ParseText(std::string(row.commType) + "\n" + std::string(row.handle) +
                                    "\n115200\nHost\n1\nA B\nab\n10\n60\n1\n1\n");
    EXPECT_EQ(sys.commType, row.wantCommType);
    EXPECT_EQ(sys.handle, row.wantHandle);
  }
}

TEST(Door32SysParse, TextsAreWholeLinesAndNumbersAreClamped) {
  const Door32Sys sys = ParseText(
      "  2 \n99999999999\n-5\n  Spaced Host  \n17.5\n O'Brien, Pat \n\n40000\n-40000\nANSI\n"
      "node 7\n");
  EXPECT_EQ(sys.commType, 2);
  EXPECT_EQ(sys.handle, 2147483647);
  EXPECT_EQ(sys.speed, -5);
  EXPECT_EQ(sys.software, "  Spaced Host  ");
  EXPECT_EQ(sys.userRecord, 18);
  EXPECT_EQ(sys.realName, " O'Brien, Pat ");
  EXPECT_EQ(sys.alias, "");
  EXPECT_EQ(sys.securityLevel, 32767);
  EXPECT_EQ(sys.minutesLeft, -32768);
  EXPECT_EQ(sys.emulation, 0);
  EXPECT_EQ(sys.node, 0);
}

TEST(Door32SysParse, FewerThanElevenLinesIsPastTheEndOfFile) {
  const std::string_view cases[] = {
      "",
      "2\r\n5\r\n38400\r\nHost\r\n1\r\nReal\r\nAlias\r\n10\r\n60\r\n1\r\n",
      "2\n5\n38400\nHost\n1\nReal\nAlias\n10\n60\n1",
  };
  for (std::string_view text : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(text)));
    EXPECT_EQ(FailureCode([&] { (void)ParseText(text); }), kErrPastEndOfFile);
  }
  // Eleven lines, the last one without an end, are enough.
  EXPECT_EQ(ParseText("2\n5\n38400\nHost\n1\nReal\nAlias\n10\n60\n1\n8").node, 8);
}

TEST(DropFileKind, ByNameInAnyCaseElseByTheFirstLine) {
  struct Case {
    std::string_view path, text;
    DropFileKind kind;
  };
  constexpr auto kDoor = DropFileKind::kDoorSys;
  constexpr auto k32 = DropFileKind::kDoor32Sys;
  const Case cases[] = {
      // The name decides, whatever the text.
      {"DOOR.SYS", "2\n", kDoor},
      {"/bbs/node1/door.sys", "", kDoor},
      {"drop/node3/Door.Sys", "0\r\n", kDoor},
      {"DOOR32.SYS", "COM1:\r\n", k32},
      {"/home/wwiv/e/1/temp/door32.sys", "", k32},
      {"/a/door32.sys/DOOR.SYS", "0\n", kDoor},
      // Another name: a number alone on line 1 is a comm type.
      {"/bbs/node1/dropfile", "2\r\n5\r\n", k32},
      {"drop.txt", " 0 \n-1\n", k32},
      {"door32.sys.bak", "1", k32},
      {"drop.txt", "COM1:\r\n57600\r\n", kDoor},
      {"drop.txt", "COM0\n", kDoor},
      {"drop.txt", "2 telnet\n", kDoor},
      {"drop.txt", "-1\n", kDoor},
      {"drop.txt", "\n2\n", kDoor},
      {"drop.txt", "", kDoor},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " / " + testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(DropFileKindOf(c.path, c.text), c.kind);
  }
}

}  // namespace
}  // namespace tavrin

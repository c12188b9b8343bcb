/*
 * Checks how the facts about a caller are taken from DOOR.SYS, PCBOARD.SYS, PCBOARD.DAT,
 * DOOR32.SYS and a user record. The parse tests start from a good image built in memory, change a
 * line or an offset, hand it straight to a parse function and compare the CallerInfo that comes
 * back. The DropFileReading tests write such images into scratch directories and run the door's
 * own ReadDropFile and ReadPcboardDat over them, which adds file lookup, line splitting and return
 * codes. There the session and caller state live in the harness and carry over from one read to
 * the next, so some tests reset them between reads.
 */
#include "door/drop_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "door/errors.h"
#include "support/door_harness.h"
#include "support/failure_code.h"
#include "support/scratch_dir.h"

namespace tavrin {
namespace {

using test::DoorHarness;
using test::ScratchDir;

// A DOOR.SYS as a host writes it; lines are changed by number (from 1).
struct DoorSys {
  std::vector<std::string> lines = {
      "COM1:",
      "14400",
      "8",
      "2",
      "19200",
      "Y",
      "Y",
      "Y",
      "Y",
      "JOHN DOE",
      "SPRINGFIELD, IL",
      "217-555-0101",
      "217-555-0202",
      "SECRET",
      "110",
      "42",
      "10/30/89",
      "3600",
      "55",
      "GR",
      "24",
      "Y",
      "1,2,3",
      "7",
      "12/31/99",
      "17",
      "X",
      "12",
      "34",
      "9999",
      "0",
      "01/01/89",
      "/bbs/main",
      "SAM",
      "SAM SYSOP",
  };
  // Counts from 1 as the tests do. An n of 0 wraps to a huge index and at() throws, as it does
  // past the last line. The returned reference may belong to a temporary DoorSys, so a chain of
  // calls has to finish with Parse or Text in the same statement.
  DoorSys& Set(std::size_t n, std::string text) {
    lines.at(n - 1) = std::move(text);
    return *this;
  }
  // Parses into a fresh CallerInfo, so the result depends on the lines alone and not on an earlier
  // parse.
  CallerInfo Parse() const {
    CallerInfo caller;
    ParseDoorSys(lines, caller);
    return caller;
  }
  std::string Text(std::string_view end) const {
    std::string t;
    for (const auto& l : lines) t += l + std::string(end);
    return t;
  }
};

using test::FailureCode;

TEST(DoorSysParse, FillsEachFieldFromItsLine) {
  const CallerInfo caller = DoorSys{}.Parse();
  EXPECT_EQ(caller.portNumber, 1);
  EXPECT_EQ(caller.connectSpeed, 14400);
  EXPECT_EQ(caller.nodeNumber, 2);
  EXPECT_EQ(caller.portSpeed, 19200);
  EXPECT_EQ(caller.callerName, "JOHN DOE");
  EXPECT_EQ(caller.city, "SPRINGFIELD, IL");
  EXPECT_EQ(caller.homePhone, "217-555-0101");
  EXPECT_EQ(caller.businessPhone, "217-555-0202");
  EXPECT_EQ(caller.passwordLength, 6u);
  EXPECT_EQ(caller.securityLevel, 110);
  EXPECT_EQ(caller.timesOn, 42);
  EXPECT_EQ(caller.dateLastOn, "10/30/89");
  EXPECT_EQ(caller.minutesAtEntry, 55);
  EXPECT_EQ(caller.colour, 1);
  EXPECT_EQ(caller.pageLength, 24);
  EXPECT_EQ(caller.subscriptionDate, "12/31/99");
  EXPECT_EQ(caller.userRecordNumber, 17);
  EXPECT_EQ(caller.uploads, 12);
  EXPECT_EQ(caller.downloads, 34);
  EXPECT_EQ(caller.hostPath, "/bbs/main");
  EXPECT_EQ(caller.sysopName, "SAM SYSOP");
}

// Line 1 is COM<n>: with n a whole number (the colon may be missing, as some hosts write it);
// anything else names no port, which start-up refuses as it refuses a port it cannot open.
TEST(DoorSysParse, PortIsTheNumberOfComNInLineOne) {
  // Blanks are tolerated around the line but not inside it: " COM4: " is port 4, "COM 1:" is none.
  // 32767 is the largest port taken; 32768 is refused instead of being clamped like other numbers
  // of this file, and the long run of nines is refused although it does not fit a 64-bit integer.
  const std::pair<std::string, int> cases[] = {
      {"COM0:", 0},         {"COM2:", 2},          {"COM9", 9},          {"com3:", 3},
      {" COM4: ", 4},       {"COM12:", 12},        {"COM007:", 7},       {"COM32767:", 32767},
      {"COM", kBadPort},    {"", kBadPort},        {"COMX:", kBadPort},  {"COMx:", kBadPort},
      {"COM-1:", kBadPort}, {"COM+1:", kBadPort},  {"COM:", kBadPort},   {"COM1x:", kBadPort},
      {"COM 1:", kBadPort}, {"COM1::", kBadPort},  {"LPT1:", kBadPort},  {"COM32768:", kBadPort},
      {"COM99999999999999999999:", kBadPort},
  };
  for (const auto& [line, port] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(DoorSys{}.Set(1, line).Parse().portNumber, port);
  }
}

TEST(DoorSysParse, PortSpeedFromLineFive) {
  struct Case {
    std::string connect, line5;
    std::int32_t portSpeed;
  };
  const Case cases[] = {
      {"2400", "N", 2400},      {"2400", "No", 2400}, {"2400", "Y", 19200}, {"57600", "Y", 19200},
      {"2400", "38400", 38400}, {"2400", "y", 0},     {"2400", "", 0},      {"2400", " 9600", 9600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connect + " / " + c.line5);
    EXPECT_EQ(DoorSys{}.Set(2, c.connect).Set(5, c.line5).Parse().portSpeed, c.portSpeed);
  }
}

TEST(DoorSysParse, ColourOnlyForExactlyGr) {
  // The comparison is exact in case and length. Unlike the port line, this one is not trimmed, so
  // "GR " means no colour.
  const std::pair<std::string, int> cases[] = {
      {"GR", 1}, {"NG", 0}, {"gr", 0}, {"GR ", 0}, {" GR", 0}, {"", 0}, {"RIP", 0},
  };
  for (const auto& [line, colour] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(DoorSys{}.Set(20, line).Parse().colour, colour);
  }
}

TEST(DoorSysParse, PasswordKeepsOnlyTheLengthOfItsTrimmedText) {
  // One final zero byte goes first and then the trailing blanks, so the nine bytes of "SECRET",
  // two blanks and a zero count as 6. Leading blanks and a zero in the middle stay and are
  // counted. The explicit lengths are needed because a string built from a plain literal would
  // stop at its first zero.
  const std::pair<std::string, std::size_t> cases[] = {
      {"SECRET", 6},
      {std::string("SECRET\0", 7), 6},
      {"SECRET   ", 6},
      {std::string("SECRET  \0", 9), 6},
      {std::string("SE\0RET", 6), 6},
      {" PW", 3},
      {"", 0},
  };
  for (const auto& [line, length] : cases) {
    // Printed in escaped form, so that zero bytes and trailing blanks can be seen in a failure
    // message.
    SCOPED_TRACE(testing::PrintToString(line));
    EXPECT_EQ(DoorSys{}.Set(14, line).Parse().passwordLength, length);
  }
}

TEST(DoorSysParse, NumbersOutOfRangeAreClampedAndWordsGiveZero) {
  // Out-of-range numbers stop at the limit of the field they go to: 99999999999 at the 32-bit
  // maximum, 99999 at the 16-bit one, -40000 at -32768. A leading blank is skipped, and a word or
  // an empty line gives 0 instead of an error.
  const CallerInfo caller = DoorSys{}
                            .Set(2, "99999999999")
                            .Set(4, " 3")
                            .Set(15, "99999")
                            .Set(16, "-99999999999")
                            .Set(19, "-40000")
                            .Set(21, "many")
                            .Set(26, "17.5")
                            .Set(28, "")
                            .Parse();
  EXPECT_EQ(caller.connectSpeed, 2147483647);
  EXPECT_EQ(caller.nodeNumber, 3);
  EXPECT_EQ(caller.securityLevel, 32767);
  // Written as a subtraction because 2147483648 does not fit an int, so the plain negative literal
  // would have a wider type.
  EXPECT_EQ(caller.timesOn, -2147483647 - 1);
  EXPECT_EQ(caller.minutesAtEntry, -32768);
  EXPECT_EQ(caller.pageLength, 0);
  // 17.5 becomes 18, so a fraction is rounded and not cut off. This half gives 18 both when halves
  // go up and when they go to the even number.
  EXPECT_EQ(caller.userRecordNumber, 18);
  EXPECT_EQ(caller.uploads, 0);
}

TEST(DoorSysParse, FewerThan35LinesIsPastTheEndOfFile) {
  DoorSys sys;
  sys.lines.pop_back();
  EXPECT_EQ(FailureCode([&] { sys.Parse(); }), kErrPastEndOfFile);
}

// Byte images of PCBoard's fixed records, blank-filled like the host writes them.
struct Record {
  // Starts as blanks, so an offset a test does not write reads as a blank; a two-byte integer left
  // unset would read as 0x2020, which is 8224, not 0.
  explicit Record(std::size_t size) : bytes(size, ' ') {}
  // Replaces as many bytes as the text has, so the record keeps its size as long as the text ends
  // inside it. Bytes after the text keep what they held: a shorter text over a longer one leaves
  // the old tail.
  Record& Text(std::size_t offset, std::string_view text) {
    bytes.replace(offset, text.size(), text);
    return *this;
  }
  // Stores the low byte first whatever the byte order of the machine. The value is made unsigned
  // before the shift, so a negative one splits cleanly: -2 is 0xFFFE and is stored as FE, FF.
  Record& Int16(std::size_t offset, std::int16_t value) {
    const auto u = static_cast<std::uint16_t>(value);
    bytes[offset] = static_cast<char>(u & 0xFF);
    bytes[offset + 1] = static_cast<char>(u >> 8);
    return *this;
  }
  Record& Byte(std::size_t offset, std::uint8_t value) {
    bytes[offset] = static_cast<char>(value);
    return *this;
  }
  std::string bytes;
};

Record PcboardSys() {
  Record r(kPcboardSysSize);
  // Offsets count from 0. The two speeds touch, with 19200 in bytes 13 to 17, 14400 in 18 to 22
  // and a binary integer from 23 on, so the reader has to stop by field width and cannot rely on a
  // blank between them.
  r.Text(11, "Y").Text(13, "19200").Text(18, "14400").Int16(23, 3).Text(40, "PASSWORD");
  r.Text(84, "JOHN DOE").Int16(109, 45).Text(125, "1");
  return r;
}

TEST(PcboardSys, FillsEachFieldFromItsOffset) {
  CallerInfo caller;
  ApplyPcboardSys(PcboardSys().bytes, caller);
  EXPECT_EQ(caller.colour, 1);
  EXPECT_EQ(caller.portSpeed, 19200);
  EXPECT_EQ(caller.connectSpeed, 14400);
  EXPECT_EQ(caller.portNumber, 1);
  EXPECT_EQ(caller.userRecordNumber, 3);
  // PASSWORD is followed by blanks in the record, and they are not part of the length.
  EXPECT_EQ(caller.passwordLength, 8u);
  EXPECT_EQ(caller.callerName, "JOHN DOE");
  EXPECT_EQ(caller.minutesAtEntry, 45);
}

TEST(PcboardSys, Variants) {
  struct Case {
    const char* name;
    Record record;
    std::int16_t port;
    std::int32_t connect;
    std::int16_t colour;
    std::int32_t userRecord;
    std::int16_t minutes;
  };
  // Each row changes the good record and lists all five results, so a side effect on another field
  // shows. "Local" forces port 0 and speed 2400 even with port digit 2; "local" is read as a
  // number, giving speed 0 and leaving port 1. Bytes 02 01 at offset 23 make 0x0102, which is 258.
  const Case cases[] = {
      {"local overrides the port digit", PcboardSys().Text(18, "Local").Text(125, "2"), 0, 2400, 1,
       3, 45},
      {"lower-case local is a number", PcboardSys().Text(18, "local"), 1, 0, 1, 3, 45},
      {"graphics letter not Y", PcboardSys().Text(11, "y"), 1, 14400, 0, 3, 45},
      {"integers are signed", PcboardSys().Int16(23, -1).Int16(109, -300), 1, 14400, 1, -1, -300},
      {"integers are little-endian", PcboardSys().Int16(23, 0x0102).Int16(109, 0x7FFF), 1, 14400, 1,
       258, 32767},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CallerInfo caller;
    ApplyPcboardSys(c.record.bytes, caller);
    EXPECT_EQ(caller.portNumber, c.port);
    EXPECT_EQ(caller.connectSpeed, c.connect);
    EXPECT_EQ(caller.colour, c.colour);
    EXPECT_EQ(caller.userRecordNumber, c.userRecord);
    EXPECT_EQ(caller.minutesAtEntry, c.minutes);
  }
}

TEST(PcboardSys, ShortRecordReadsBlanksAndZerosForMissingBytes) {
  // Cut after the low byte of the minutes: the high byte counts as zero.
  const std::string full = PcboardSys().Int16(109, 0x0203).bytes;
  CallerInfo caller;
  // An old value is put in first, to show that a short record still overwrites the name.
  caller.callerName = "stale";
  // 110 bytes end with offset 109, the low byte 03 of 0x0203, so the minutes are 3 and not 515.
  // The port digit at 125 is gone, reads as a blank and gives port 0.
  ApplyPcboardSys(full.substr(0, 110), caller);
  EXPECT_EQ(caller.minutesAtEntry, 3);
  EXPECT_EQ(caller.portNumber, 0);
  EXPECT_EQ(caller.callerName, "JOHN DOE");

  CallerInfo tiny;
  // Twenty bytes hold just "14" of the connect speed 14400, because its field starts at 18. The
  // letter at offset 11 is still there, so colour stays on.
  ApplyPcboardSys(full.substr(0, 20), tiny);
  EXPECT_EQ(tiny.connectSpeed, 14);
  EXPECT_EQ(tiny.userRecordNumber, 0);
  EXPECT_EQ(tiny.callerName, "");
  EXPECT_EQ(tiny.passwordLength, 0u);
  EXPECT_EQ(tiny.colour, 1);

  CallerInfo none;
  // An empty record is no error: numbers become 0 and the missing colour letter means no colour.
  ApplyPcboardSys("", none);
  EXPECT_EQ(none.portSpeed, 0);
  EXPECT_EQ(none.colour, 0);
}

Record UserRecord(std::string_view city) {
  Record r(kUserRecordSize);
  r.Text(25, city).Text(61, "217-555-0202").Text(74, "217-555-0101").Text(87, "900115");
  // 200 in the single byte at 107 shows that the security level is read unsigned; as a signed byte
  // it would be -56. The -2 at 113 shows that the two-byte count there is signed.
  r.Byte(107, 200).Int16(108, 1234).Byte(110, 23).Int16(111, 7).Int16(113, -2);
  r.Text(185, "991231");
  return r;
}

TEST(UserRecordParse, FillsEachFieldFromItsOffset) {
  CallerInfo caller;
  ApplyUserRecord(UserRecord("SPRINGFIELD").bytes, caller);
  EXPECT_EQ(caller.city, "SPRINGFIELD");
  EXPECT_EQ(caller.businessPhone, "217-555-0202");
  EXPECT_EQ(caller.homePhone, "217-555-0101");
  EXPECT_EQ(caller.dateLastOn, "01/15/90");
  EXPECT_EQ(caller.securityLevel, 200);
  EXPECT_EQ(caller.timesOn, 1234);
  EXPECT_EQ(caller.pageLength, 23);
  EXPECT_EQ(caller.uploads, 7);
  EXPECT_EQ(caller.downloads, -2);
  EXPECT_EQ(caller.subscriptionDate, "12/31/99");
}

TEST(UserRecordParse, DatesTurnYymmddIntoMmddyy) {
  // The pairs of characters are moved without being checked as a date: 90, 01, 15 becomes
  // 01/15/90. Missing characters count as blanks, so "9001" has month 01, year 90 and an empty
  // day.
  const std::pair<std::string, std::string> cases[] = {
      {"900115", "01/15/90"},
      {"891030", "10/30/89"},
      {"      ", "  /  /  "},
      {"9001", "01/  /90"},
  };
  for (const auto& [field, date] : cases) {
    SCOPED_TRACE(field);
    EXPECT_EQ(DateYymmddToMmddyy(field), date);
  }
}

TEST(PcboardDatParse, ReadsSysopUsersFileAndNode) {
  struct Case {
    const char* name;
    // Lines that replace the defaults set in the loop, keyed from 1. They are stored without a
    // bounds check, so a key may not exceed count.
    std::map<std::size_t, std::string> lines;
    std::size_t count;
    std::int16_t node;
  };
  const Case cases[] = {
      {"line 90 is 0", {{90, "0"}, {91, "5"}}, 91, 0},
      {"line 90 is 0, no line 91", {{90, "0"}}, 90, 0},
      {"a blank before the 0", {{90, " 0"}, {91, "5"}}, 91, 5},
      {"line 90 not 0", {{90, "-1"}, {91, " 12"}}, 91, 12},
      {"version anywhere in line 1", {{1, "PCBoard v14.5a"}, {90, "0"}}, 90, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines(c.count, "filler");
    lines[0] = "14";
    lines[1] = "Sam Sysop";
    lines[28] = "/pcb/main/USERS";
    for (const auto& [n, text] : c.lines) lines[n - 1] = text;
    CallerInfo caller;
    // A value that no row expects, so a node of 0 proves that the parser wrote it.
    caller.nodeNumber = 99;
    ASSERT_EQ(ParsePcboardDat(lines, caller), PcboardDatResult::kOk);
    EXPECT_EQ(caller.sysopName, "Sam Sysop");
    EXPECT_EQ(caller.hostPath, "/pcb/main/USERS");
    EXPECT_EQ(caller.nodeNumber, c.node);
  }
}

TEST(PcboardDatParse, WrongVersionAndEarlyEnd) {
  std::vector<std::string> lines(91, "filler");
  // Both digits are there but not side by side, so this is not version 14. The refusal comes
  // before any field is stored, as the empty sysop's name shows.
  lines[0] = "1 4";
  CallerInfo caller;
  EXPECT_EQ(ParsePcboardDat(lines, caller), PcboardDatResult::kWrongVersion);
  EXPECT_EQ(caller.sysopName, "");

  lines[0] = "14";
  lines[89] = "1";
  const std::size_t shortCounts[] = {0, 1, 28, 89, 90};
  for (std::size_t count : shortCounts) {
    SCOPED_TRACE(count);
    const std::vector<std::string> cut(lines.begin(), lines.begin() + static_cast<long>(count));
    EXPECT_EQ(FailureCode([&] { (void)ParsePcboardDat(cut, caller); }), kErrPastEndOfFile);
  }
}

// Whatever a DOOR.SYS read before left in the caller's facts, DOOR32.SYS's own stand and the
// rest is neutral.
TEST(Door32SysApply, TheCallersFactsAndNeutralValues) {
  CallerInfo caller;
  // Fills the caller with DOOR.SYS values first, so the empty texts and zeros checked below must
  // have been written by ApplyDoor32Sys.
  ParseDoorSys(DoorSys{}.lines, caller);
  Door32Sys file;
  file.commType = kDoor32Telnet;
  file.handle = 5;
  file.speed = 115200;
  file.userRecord = 9;
  file.realName = "Ann Lee";
  file.alias = "ann";
  file.securityLevel = 20;
  file.minutesLeft = 256;
  file.node = 3;
  // Emulation 0 turns off the colour left by DOOR.SYS and the next row turns it on again, so both
  // directions are checked on the same caller.
  const std::pair<std::int16_t, std::int16_t> emulations[] = {{0, 0}, {1, 1}, {2, 1}, {4, 1}};
  for (const auto& [emulation, colour] : emulations) {
    SCOPED_TRACE(emulation);
    file.emulation = emulation;
    ApplyDoor32Sys(file, caller);
    EXPECT_EQ(caller.colour, colour);
  }
  EXPECT_EQ(caller.callerName, "Ann Lee");
  EXPECT_EQ(caller.connectSpeed, 115200);
  EXPECT_EQ(caller.portSpeed, 115200);
  // 256 would become 0 if it passed through a single byte.
  EXPECT_EQ(caller.minutesAtEntry, 256);
  EXPECT_EQ(caller.securityLevel, 20);
  EXPECT_EQ(caller.nodeNumber, 3);
  EXPECT_EQ(caller.userRecordNumber, 9);
  // A telnet caller has no COM port, yet gets port 1 as a sign of a remote caller; the local type
  // below gives 0.
  EXPECT_EQ(caller.portNumber, 1);
  EXPECT_EQ(caller.pageLength, 23);
  for (const std::string* text :
       {&caller.city, &caller.homePhone, &caller.businessPhone, &caller.dateLastOn, &caller.subscriptionDate,
        &caller.hostPath, &caller.sysopName})
    EXPECT_EQ(*text, "");
  EXPECT_EQ(caller.passwordLength, 0u);
  EXPECT_EQ(caller.timesOn, 0);
  EXPECT_EQ(caller.uploads, 0);
  EXPECT_EQ(caller.downloads, 0);

  file.commType = kDoor32Local;
  ApplyDoor32Sys(file, caller);
  EXPECT_EQ(caller.portNumber, 0);
}

// ReadDropFile and ReadPcboardDat on real files in a scratch drop-file directory.
class DropFileReading : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starts from local, so a test that expects 0 afterwards shows that the read itself recognised
    // a remote caller.
    h.door.info.localMode = 1;
    h.door.info.dropFileDirectory = drop.Path();
  }
  SessionState& Info() { return h.door.info; }
  CallerInfo& Caller() { return h.door.caller; }

  DoorHarness h;
  // Holds the drop files, and is what dropFileDirectory names.
  ScratchDir drop;
  // Stands for the host's own directory, which the drop files point to by path.
  ScratchDir host;
};

TEST_F(DropFileReading, DoorSysLineEndsAndFileNameCase) {
  struct Case {
    const char* name;
    const char* end;
  };
  const Case cases[] = {
      {"DOOR.SYS", "\r\n"}, {"DOOR.SYS", "\n"},   {"DOOR.SYS", "\r"},
      {"door.sys", "\n"},   {"Door.Sys", "\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + testing::PrintToString(std::string(c.end)));
    // Emptied for each row, because on a file system that tells case apart DOOR.SYS and door.sys
    // could lie side by side and the older one might be read.
    std::filesystem::remove_all(drop.Path());
    std::filesystem::create_directory(drop.Path());
    drop.Write(c.name, DoorSys{}.Set(33, host.Path()).Text(c.end) + "line 36 is never read\n");
    host.Write("DUMMYLOK.DAT", "");
    Info() = SessionState{};
    Caller() = CallerInfo{};
    Info().dropFileDirectory = drop.Path();
    ASSERT_EQ(h.door.ReadDropFile(), 0);
    EXPECT_EQ(Caller().callerName, "JOHN DOE");
    EXPECT_EQ(Caller().sysopName, "SAM SYSOP");
    EXPECT_EQ(Caller().nodeNumber, 2);
    EXPECT_EQ(Info().localMode, 0);
  }
}

// A line is taken up to the longest length and no further; a CR LF split between two reads
// still ends one line.
TEST_F(DropFileReading, DoorSysLinesUpToTheLongestAreTaken) {
  struct Case {
    const char* name;
    std::size_t portLength;  // line 1: "COM0:" and blanks
    std::size_t nameLength;  // line 10
    const char* end;
    int code;
  };
  const Case cases[] = {
      {"name of the longest length", 5, kMaxLineLength, "\r\n", 0},
      {"name one byte longer", 5, kMaxLineLength + 1, "\r\n", kErrPastEndOfFile},
      {"CR as the last byte of a read, its LF the first of the next", 4095, 8, "\r\n", 0},
      {"LF ends only", kMaxLineLength, 8, "\n", 0},
      {"port line one byte longer", kMaxLineLength + 1, 8, "\n", kErrPastEndOfFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string port = "COM0:";
    port.resize(c.portLength, ' ');
    DoorSys sys;
    sys.Set(1, port).Set(10, std::string(c.nameLength, 'N')).Set(33, host.Path());
    drop.Write("DOOR.SYS", sys.Text(c.end) + std::string(3 * kMaxLineLength, 'x'));
    Caller() = CallerInfo{};
    // FailureCode gives 0 when nothing fails. ASSERT_EQ can be used here because the lambda
    // returns nothing; it leaves the lambda, not the test.
    EXPECT_EQ(FailureCode([&] { ASSERT_EQ(h.door.ReadDropFile(), 0); }), c.code);
    if (c.code != 0) continue;
    EXPECT_EQ(Caller().callerName, std::string(c.nameLength, 'N'));
    EXPECT_EQ(Caller().sysopName, "SAM SYSOP");
    EXPECT_EQ(Caller().portNumber, 0);
  }
}

TEST_F(DropFileReading, NodeNumberCountsOnlyWithDummylokDat) {
  struct Case {
    const char* name;
    const char* marker;  // nullptr: none
    bool asDirectory;
    std::int16_t node;
  };
  // The marker is looked for in any letter case and must be a file, not a directory. The caller is
  // not reset between rows, so the 0 after a row with 2 shows that the old node does not survive.
  const Case cases[] = {
      {"present", "DUMMYLOK.DAT", false, 2},
      {"lower case", "dummylok.dat", false, 2},
      {"absent", nullptr, false, 0},
      {"a directory of that name", "DUMMYLOK.DAT", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir main;
    if (c.marker != nullptr && c.asDirectory)
      std::filesystem::create_directory(main.File(c.marker));
    if (c.marker != nullptr && !c.asDirectory) main.Write(c.marker, "");
    drop.Write("DOOR.SYS", DoorSys{}.Set(33, main.Path()).Text("\r\n"));
    ASSERT_EQ(h.door.ReadDropFile(), 0);
    EXPECT_EQ(Caller().nodeNumber, c.node);
  }
}

TEST_F(DropFileReading, DoorSysLocalPortAndFailures) {
  drop.Write("DOOR.SYS", DoorSys{}.Set(1, "COM0:").Text("\n"));
  // Set to remote first, so the 1 below must come from port 0 in the file.
  Info().localMode = 0;
  ASSERT_EQ(h.door.ReadDropFile(), 0);
  EXPECT_EQ(Caller().portNumber, 0);
  EXPECT_EQ(Info().localMode, 1);

  DoorSys shortSys;
  shortSys.lines.resize(34);
  drop.Write("DOOR.SYS", shortSys.Text("\n"));
  EXPECT_EQ(FailureCode([&] { (void)h.door.ReadDropFile(); }), kErrPastEndOfFile);

  std::filesystem::remove(drop.File("DOOR.SYS"));
  // A missing file is reported by the return value 1, while a file that is too short ends with an
  // error code. A directory with the right name counts as missing.
  EXPECT_EQ(h.door.ReadDropFile(), 1);
  std::filesystem::create_directory(drop.File("DOOR.SYS"));
  EXPECT_EQ(h.door.ReadDropFile(), 1);
}

TEST_F(DropFileReading, PcboardReadsTheCallersUserRecord) {
  // Records 1 to 4; record 3 (bytes 800..1199) is the caller's.
  std::string users;
  for (int n = 1; n <= 4; ++n) users += UserRecord("CITY " + std::to_string(n)).bytes;
  const std::string usersPath = host.Write("USERS", users);
  Info().pcboardFlag = 1;
  // The path has to be known before ReadDropFile runs; PCBOARD.SYS gives the record number but not
  // the file.
  Caller().hostPath = usersPath;
  drop.Write("pcboard.sys", PcboardSys().Int16(23, 3).bytes);
  ASSERT_EQ(h.door.ReadDropFile(), 0);
  EXPECT_EQ(Caller().city, "CITY 3");
  EXPECT_EQ(Caller().dateLastOn, "01/15/90");
  EXPECT_EQ(Caller().securityLevel, 200);
  EXPECT_EQ(Caller().callerName, "JOHN DOE");
  EXPECT_EQ(Info().localMode, 0);
  // Reading a record must not lengthen or cut the host's file.
  EXPECT_EQ(std::filesystem::file_size(usersPath), users.size());
}

TEST_F(DropFileReading, PcboardUsersFileShortMissingOrBadRecordNumber) {
  Info().pcboardFlag = 1;
  // The second record is cut to 80 bytes. The home phone starts at 74, so six characters,
  // "217-55", are left; fields beyond the cut read as blanks or 0.
  Caller().hostPath =
      host.Write("USERS", UserRecord("CITY 1").bytes + UserRecord("CITY 2").bytes.substr(0, 80));

  drop.Write("PCBOARD.SYS", PcboardSys().Int16(23, 2).bytes);
  ASSERT_EQ(h.door.ReadDropFile(), 0);
  EXPECT_EQ(Caller().city, "CITY 2");
  EXPECT_EQ(Caller().homePhone, "217-55");
  EXPECT_EQ(Caller().securityLevel, 0);
  EXPECT_EQ(Caller().dateLastOn, "  /  /  ");

  // Records count from 1, so 0 names none and is an error, not a read of the first.
  drop.Write("PCBOARD.SYS", PcboardSys().Int16(23, 0).bytes);
  EXPECT_EQ(FailureCode([&] { (void)h.door.ReadDropFile(); }), kErrBadRecordNumber);

  // Clears the city and phone left by the reads above, which would otherwise hide what a missing
  // users file gives. That file is optional: the read still succeeds with the facts from
  // PCBOARD.SYS.
  Info() = SessionState{};
    Caller() = CallerInfo{};
  Info().pcboardFlag = 1;
  Info().dropFileDirectory = drop.Path();
  Caller().hostPath = host.File("NOUSERS");
  ASSERT_EQ(h.door.ReadDropFile(), 0);
  EXPECT_EQ(Caller().city, "");
  EXPECT_EQ(Caller().timesOn, 0);
  EXPECT_EQ(Caller().callerName, "JOHN DOE");

  std::filesystem::remove(drop.File("PCBOARD.SYS"));
  EXPECT_EQ(h.door.ReadDropFile(), 1);
}

TEST_F(DropFileReading, PcboardDatFromFile) {
  std::vector<std::string> lines(91, "x");
  lines[0] = "PCBoard 14.5";
  lines[1] = "Sam Sysop";
  lines[28] = "/pcb/USERS";
  lines[89] = "1";
  lines[90] = "4";
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  drop.Write("pcboard.dat", text);
  ASSERT_EQ(h.door.ReadPcboardDat(), 0);
  EXPECT_EQ(Caller().sysopName, "Sam Sysop");
  EXPECT_EQ(Caller().hostPath, "/pcb/USERS");
  EXPECT_EQ(Caller().nodeNumber, 4);

  std::filesystem::remove(drop.File("pcboard.dat"));
  EXPECT_EQ(h.door.ReadPcboardDat(), 1);
}

TEST_F(DropFileReading, WrongPcboardDatVersionEndsTheDoorWithAMessage) {
  drop.Write("PCBOARD.DAT", "PCBoard 15.0\r\nSam Sysop\r\n");
  testing::internal::CaptureStderr();
  h.ExpectExit([&] { (void)h.door.ReadPcboardDat(); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Wrong Version Of PCBOARD.DAT!\n" + drop.File("PCBOARD.DAT") +
                " line 1 does not give version 14\n");
  EXPECT_EQ(h.Row(1).substr(0, 29), "Wrong Version Of PCBOARD.DAT!");
  EXPECT_EQ(Caller().sysopName, "");
  // The door ends before it has tried to open a serial port.
  EXPECT_TRUE(h.opener.opened.empty());
}

}  // namespace
}  // namespace tavrin

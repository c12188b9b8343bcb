#include "directory/records.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "directory/entry_fields.h"

namespace tavrin::test {
namespace {

std::string Bytes(const auto& array) {
  return std::string(array.begin(), array.end());
}

std::string Blanks(std::size_t n) {
  return std::string(n, ' ');
}

TEST(BbsRecordLayout, EncodesEveryFieldAtItsOffset) {
  struct Case {
    const char* what;
    BbsRecord record;
    std::string expected;  // the 101 bytes on disk
  };
  const Case cases[] = {
      {"short fields are blank-filled",
       {"Starlight Express", "Austin", "TX", "2400", "5125550123", "PCB", "JOHN DOE", "103089    ",
        1},
       "Starlight Express   "
       "Austin         "
       "TX"
       "2400 "
       "5125550123"
       "PCB  "
       "JOHN DOE" +
           Blanks(24) + "103089    " + std::string("\x01\x00", 2)},
      {"long fields are cut to their width",
       {"The Longest Board Name Ever", "San Francisco Bay", "CAL", "19200", "41555501234", "OTHERS",
        "A Caller Whose Name Runs On Past Thirty-Two", "010290EXTRA", 0x1234},
       "The Longest Board Na"
       "San Francisco B"
       "CA"
       "19200"
       "4155550123"
       "OTHER"
       "A Caller Whose Name Runs On Past"
       "010290EXTR"
       "\x34\x12"},
      {"the reference number is little-endian and signed",
       {"", "", "", "", "", "", "", "", -2},
       Blanks(99) + "\xFE\xFF"},
      {"the largest reference number",
       {"", "", "", "", "", "", "", "", 32767},
       Blanks(99) + "\xFF\x7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.expected.size(), BbsRecord::kSize);
    EXPECT_EQ(Bytes(EncodeBbsRecord(c.record)), c.expected);
  }
}

TEST(BbsRecordLayout, DecodesFieldsWithTheirTrailingBlanks) {
  const std::string disk =
      "Night Owl BBS       "
      "Denver         "
      "CO"
      "V32  "
      "3035550188"
      "WWIV "
      "Mary Smith" +
      Blanks(22) + "022890    " + "\x07\x01";
  std::array<std::uint8_t, BbsRecord::kSize> bytes{};
  std::copy(disk.begin(), disk.end(), bytes.begin());
  const BbsRecord r = DecodeBbsRecord(bytes);
  EXPECT_EQ(r.name, "Night Owl BBS       ");
  EXPECT_EQ(r.city, "Denver         ");
  EXPECT_EQ(r.state, "CO");
  EXPECT_EQ(r.maxBaud, "V32  ");
  EXPECT_EQ(r.phone, "3035550188");
  EXPECT_EQ(r.bbsType, "WWIV ");
  EXPECT_EQ(r.enteredBy, "Mary Smith" + Blanks(22));
  EXPECT_EQ(r.dateEntered, "022890    ");
  EXPECT_EQ(r.refNumber, 263);
  EXPECT_EQ(Bytes(EncodeBbsRecord(r)), disk);
}

TEST(LongDescLayout, EncodesThreeLinesOf71AfterTheReferenceNumber) {
  LongDescRecord d;
  d.refNumber = 258;
  d.lines = {"Friendly board with games.", std::string(80, 'x'), ""};
  const std::string expected = std::string("\x02\x01", 2) + "Friendly board with games." +
                               Blanks(45) + std::string(71, 'x') + Blanks(71);
  ASSERT_EQ(expected.size(), LongDescRecord::kSize);
  const auto bytes = EncodeLongDesc(d);
  EXPECT_EQ(Bytes(bytes), expected);

  const LongDescRecord back = DecodeLongDesc(bytes);
  EXPECT_EQ(back.refNumber, 258);
  EXPECT_EQ(back.lines[0], "Friendly board with games." + Blanks(45));
  EXPECT_EQ(back.lines[1], std::string(71, 'x'));
  EXPECT_EQ(back.lines[2], Blanks(71));
}

// Each row of the field table reads and writes its own bytes and no other's, and names its
// field for the problems, the exports and edit's options once.
TEST(EntryFieldTable, EachFieldOwnsItsBytesAndItsNames) {
  std::set<std::string> names, keys, options;
  for (const EntryField& f : kEntryFields) {
    SCOPED_TRACE(f.name);
    BbsRecord record{};
    record.*f.member = std::string(f.width, 'X');
    const auto bytes = EncodeBbsRecord(record);
    for (std::size_t i = 0; i < BbsRecord::kRefAt; ++i)
      EXPECT_EQ(bytes[i], i >= f.at && i < f.at + f.width ? 'X' : ' ') << "byte " << i;
    EXPECT_EQ(FieldBytes(bytes, f), std::string(f.width, 'X'));
    const BbsRecord back = DecodeBbsRecord(bytes);
    for (const EntryField& g : kEntryFields)
      EXPECT_EQ(back.*g.member, std::string(g.width, &g == &f ? 'X' : ' ')) << g.name;
    EXPECT_TRUE(names.insert(f.name).second);
    EXPECT_TRUE(keys.insert(f.key).second);
    EXPECT_TRUE(options.insert(f.option).second);
  }
  // Read front to back, the fields come in the order of their bytes.
  for (std::size_t i = 1; i < kFieldsByOffset.size(); ++i)
    EXPECT_LT(kFieldsByOffset[i - 1]->at, kFieldsByOffset[i]->at);
}

// The fill blanks come off a word at a time and then byte by byte: every length around a word's
// edge, blanks inside the text kept, a field of blanks alone empty.
TEST(RecordTexts, StoredTextTakesOffOnlyTheFillBlanks) {
  for (std::size_t text = 0; text <= 18; ++text) {
    for (std::size_t fill = 0; fill <= 18; ++fill) {
      std::string word(text, 'x');
      if (text >= 3) word[1] = ' ';  // a blank inside the text stays
      const std::string field = word + std::string(fill, ' ');
      EXPECT_EQ(StoredText(field), word) << text << " + " << fill;
    }
  }
  EXPECT_EQ(StoredText(std::string(71, ' ')), "");
  EXPECT_EQ(StoredText("Austin  \x01     "), "Austin  \x01");
}

TEST(RecordTexts, FormatPhoneAndDate) {
  EXPECT_EQ(FormatPhone("2015550100"), "(201)555-0100");
  EXPECT_EQ(FormatDateEntered("103089    "), "10/30/89    ");
  // Damaged fields still give texts of the usual width.
  EXPECT_EQ(FormatPhone("201"), "(201)   -    ");
  EXPECT_EQ(FormatDateEntered(""), "  /  /      ");
}

}  // namespace
}  // namespace tavrin::test

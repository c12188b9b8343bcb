#include "directory/entry_rules.h"

#include <gtest/gtest.h>

#include <string>

#include "support/door_harness.h"

namespace tavrin::test {
namespace {

// The sysop's tool takes into a name, city or state exactly what the form's line input takes:
// every byte a caller can send, typed at the start of a line.
TEST(EntryRules, LineInputTakesWhatTheRulesSay) {
  for (int b = 1; b <= 255; ++b) {
    // Backspace, Enter, DEL (a Backspace from the caller) and Escape (the start of a key
    // sequence) edit or end the line instead.
    if (b == 8 || b == 13 || b == 27 || b == 127) continue;
    SCOPED_TRACE(b);
    DoorHarness h;
    h.Start(true, false);
    h.door.info.keepCase = 1;
    // An x after it, so that a blank taken is not a trailing blank removed.
    h.Type(std::string(1, static_cast<char>(b)) + "x\r");
    std::string line = "  ";
    h.door.LineInput(line);
    EXPECT_EQ(line == std::string(1, static_cast<char>(b)) + "x",
              IsLineInputCharacter(static_cast<unsigned char>(b)))
        << "the line is \"" << line << "\"";
  }
}

TEST(EntryRules, MenuCodesAndPhones) {
  EXPECT_EQ(CodeOfAnswer(kSpeedChoices, "F"), "19200");
  EXPECT_EQ(CodeOfAnswer(kSpeedChoices, "G"), "14400");
  EXPECT_EQ(CodeOfAnswer(kSoftwareChoices, "G"), "");
  EXPECT_EQ(CodeOfAnswer(kSoftwareChoices, "AB"), "");
  ASSERT_NE(ChoiceOfCode(kSpeedChoices, "v32  "), nullptr);
  EXPECT_EQ(ChoiceOfCode(kSpeedChoices, "v32  ")->code, "V32");
  EXPECT_EQ(ChoiceOfCode(kSoftwareChoices, ""), nullptr);
  EXPECT_TRUE(IsMenuCode(kSoftwareChoices, "WCAT "));
  EXPECT_FALSE(IsMenuCode(kSoftwareChoices, "wcat "));
  EXPECT_FALSE(IsMenuCode(kSoftwareChoices, "     "));
  EXPECT_TRUE(IsPhoneNumber("2015550100"));
  EXPECT_FALSE(IsPhoneNumber("201555010 "));
  EXPECT_FALSE(IsPhoneNumber("20155501000"));
  EXPECT_EQ(DateEnteredField(1989, 10, 30), "103089    ");
  EXPECT_EQ(DateEnteredField(2026, 1, 5), "010526    ");
}

}  // namespace
}  // namespace tavrin::test

/*
 * Drives the dialogue for adding a board by typing keys into a door harness, then compares what
 * the caller was sent and what landed in the data and description files. Some tests call one step
 * (phone number, speed menu, type menu) on a harness of their own; the fixture's tests run the
 * whole form through AddEntryForm. Keys are queued before the call and the output is taken after
 * it. The race tests store another board from a render callback while the choice prompt is on the
 * screen.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/bbs_app.h"
#include "dialogue_helpers.h"
#include "support/door_harness.h"
#include "support/expected_text.h"
#include "support/temp_dir.h"

namespace tavrin::test {
namespace {

const std::string kErase = "\b \b";
// The pause as it looks once a key has answered it: the prompt, then 28 erasures that rub it out.
const std::string kAnyKey = kAnyKeyPrompt + [] {
  std::string s;
  for (int i = 0; i < 28; ++i) s += "\b \b";
  return s;
}();

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A file that cannot be opened reads as an empty string, which ChoiceAnswers relies on when it
// expects 0 bytes from an entry that was not saved.
std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Stores boards numbered 1..count with phones 512555nnnn, the last one with lastPhone.
void StoreBoards(int count, const std::string& lastPhone = "") {
  std::string bytes;
  for (int n = 1; n <= count; ++n) {
    BbsRecord r;
    r.name = "Board " + std::to_string(n);
    char phone[32];
    std::snprintf(phone, sizeof phone, "512555%04d", n);
    // With count 1500 and no lastPhone the last board gets 5125551500; a lastPhone changes that
    // board alone, so a match on it lies at the very end of the file.
    r.phone = n == count && !lastPhone.empty() ? lastPhone : phone;
    r.refNumber = static_cast<std::int16_t>(n);
    const auto b = EncodeBbsRecord(r);
    bytes.append(b.begin(), b.end());
  }
  // Opening truncates, so earlier boards are replaced, and the temporary stream closes at the end
  // of the statement, which puts the bytes in the file before the form opens it.
  std::ofstream(kDataFileName, std::ios::binary) << bytes;
}

// The speed menu as the caller receives it, written out from the screen's layout.
std::string ExpectedBaudMenu(bool colour) {
  const std::string in(18, ' ');
  const std::string v = "\xB3";
  const std::string dash(39, '\xC4');
  const std::string e = "\x1b[";
  std::string m;
  if (!colour) {
    m += in + "\xDA" + dash + "\xBF\r\n";
    m += in + v + "   Please Choose Baud Rate From List   " + v + "\r\n";
    m += in + "\xC3" + dash + "\xB4\r\n";
    m += in + v + "  A: 300       D: 4800       G: 14400  " + v + "\r\n";
    m += in + v + std::string(39, ' ') + v + "\r\n";
    m += in + v + "  B: 1200      E: 9600       H: 38400  " + v + "\r\n";
    m += in + v + std::string(39, ' ') + v + "\r\n";
    m += in + v + "  C: 2400      F: 19200      I: V32    " + v + "\r\n";
    m += in + "\xC0" + dash + "\xD9\r\n";
  } else {
    m += in + e + "0;1;32m\xDA" + dash + "\xBF\r\n";
    m += in + v + "   " + e + "36mPlease Choose Baud Rate From List   " + e + "32m" + v + "\r\n";
    m += in + "\xC3" + dash + "\xB4\r\n";
    // The cursor moves stand for the plain menu's spaces, and the widths must agree: 300 with 7C
    // and 1200 with 6C both fill 10 columns. This row adds up to 2+3+10+3+11+3+7 = 39, the width
    // between the borders.
    m += in + v + "  " + e + "37mA: " + e + "33m300" + e + "7C" + e + "37mD: " + e + "33m4800" + e +
         "7C" + e + "37mG: " + e + "33m14400  " + e + "32m" + v + "\r\n";
    m += in + v + e + "39C" + v + "\r\n";
    m += in + v + "  " + e + "37mB: " + e + "33m1200" + e + "6C" + e + "37mE: " + e + "33m9600" +
         e + "7C" + e + "37mH: " + e + "33m38400  " + e + "32m" + v + "\r\n";
    m += in + v + e + "39C" + v + "\r\n";
    m += in + v + "  " + e + "37mC: " + e + "33m2400" + e + "6C" + e + "37mF: " + e + "33m19200" +
         e + "6C" + e + "37mI: " + e + "33mV32    " + e + "32m" + v + "\r\n";
    m += in + "\xC0" + dash + "\xD9" + e + "0m\r\n";
  }
  return m + "\r\n";
}

// Built as the speed menu is, but 38 columns wide inside. G and H have no label: the coloured form
// moves 8 columns right where the plain one sends 8 spaces, and both letters are expected to
// redraw the menu when chosen.
std::string ExpectedTypeMenu(bool colour) {
  const std::string in(18, ' ');
  const std::string v = "\xB3";
  const std::string dash(38, '\xC4');
  const std::string e = "\x1b[";
  std::string m;
  if (!colour) {
    m += in + "\xDA" + dash + "\xBF\r\n";
    m += in + v + "  Please Choose Board Type From List  " + v + "\r\n";
    m += in + "\xC3" + dash + "\xB4\r\n";
    m += in + v + " A: GAP BBS    D: RBBS      G:        " + v + "\r\n";
    m += in + v + std::string(38, ' ') + v + "\r\n";
    m += in + v + " B: WildCat!   E: QBBS      H:        " + v + "\r\n";
    m += in + v + std::string(38, ' ') + v + "\r\n";
    m += in + v + " C: PCBoard    F: WWIV      I: Other  " + v + "\r\n";
    m += in + "\xC0" + dash + "\xD9\r\n";
  } else {
    m += in + e + "0;1;32m\xDA" + dash + "\xBF\r\n";
    m += in + v + "  " + e + "36mPlease Choose Board Type From List  " + e + "32m" + v + "\r\n";
    m += in + "\xC3" + dash + "\xB4\r\n";
    m += in + v + " " + e + "37mA: " + e + "33mGAP BBS    " + e + "37mD: " + e + "33mRBBS" + e +
         "6C" + e + "37mG:" + e + "8C" + e + "32m" + v + "\r\n";
    m += in + v + e + "38C" + v + "\r\n";
    m += in + v + " " + e + "37mB: " + e + "33mWildCat!   " + e + "37mE: " + e + "33mQBBS" + e +
         "6C" + e + "37mH:" + e + "8C" + e + "32m" + v + "\r\n";
    m += in + v + e + "38C" + v + "\r\n";
    m += in + v + " " + e + "37mC: " + e + "33mPCBoard    " + e + "37mF: " + e + "33mWWIV" + e +
         "6C" + e + "37mI: " + e + "33mOther  " + e + "32m" + v + "\r\n";
    m += in + "\xC0" + dash + "\xD9" + e + "0m\r\n";
  }
  return m + "\r\n";
}

// What the caller typed that the door has not taken.
// What the caller typed that the door has not taken as keys yet, as typed.
std::string Unread(DoorHarness& h) {
  // The old value is put back after the drain because the refusal test checks keepCase after
  // calling here and must see what the form left, not the 1 set for reading.
  const std::int16_t keepCase = h.door.info.keepCase;
  h.door.info.keepCase = 1;
  std::string rest;
  for (std::int16_t k; (k = h.door.GetKey()) != kKeyNone;) rest += static_cast<char>(k);
  h.door.info.keepCase = keepCase;
  return rest;
}

class AddFormTest : public ::testing::Test {
 protected:
  TempDir dir;
  DoorHarness h;
  BbsApp app{h.door};

  void SetUp() override { h.Start(true, false); }

  // Keys of a whole entry up to and including the choice answer; the description then gets
  // three empty lines and is saved.
  static std::string Entry(const std::string& phone, const std::string& name,
                           const std::string& choice) {
    // Entry("5125550123", "Alpha", "s") types 5125550123, Alpha, Austin, tx, c, c and s, each with
    // Enter; the two c answers pick 2400 and PCB. An empty choice leaves a bare Enter at the
    // choice prompt.
    return phone + "\r" + name + "\rAustin\rtx\rc\rc\r" + choice + "\r";
  }
  static constexpr const char* kEmptyDescription = "\r\r\rs\r";
};

TEST(PhoneEntry, ShowsTheMaskAsTheDigitsCome) {
  struct Case {
    const char* what;
    std::string keys;
    std::string digits;
    std::string shown;  // after the prompt
  };
  // The parenthesis comes with the third digit and the hyphen with the sixth, so a Backspace right
  // after either sends two erasures: 201) becomes 20, and the next 1 shows as 1). Some key strings
  // are split because a hex escape takes every hex digit after it, and \x7f with a 1 behind it
  // would be read as one escape.
  const Case cases[] = {
      {"ten digits and Enter", "2015550100\r", "2015550100", "201)555-0100\r\n"},
      {"Backspace after the third digit takes the parenthesis too", "201\b15550100\r", "2015550100",
       "201)" + kErase + kErase + "1)555-0100\r\n"},
      {"Backspace after the sixth digit takes the hyphen too", "201555\b50100\r", "2015550100",
       "201)555-" + kErase + kErase + "5-0100\r\n"},
      {"Backspace elsewhere takes one digit", "2015550109\b0\r", "2015550100",
       "201)555-0109" + kErase + "0\r\n"},
      {"DEL is Backspace, at the third and after the tenth digit",
       "201\x7f"
       "15550109\x7f"
       "0\r",
       "2015550100", "201)" + kErase + kErase + "1)555-0109" + kErase + "0\r\n"},
      {"Backspace with no digits does nothing", "\b\b2\b2015550100\r", "2015550100",
       "2" + kErase + "201)555-0100\r\n"},
      {"letters, Enter and Escape do nothing before the tenth digit",
       "2x\r\x1b"
       "015\r5a50100\r",
       "2015550100", "201)555-0100\r\n"},
      {"after the tenth digit only Enter and Backspace count", "20155501005x\x1b\b9\r",
       "2015550109", "201)555-0100" + kErase + "9\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorHarness h;
    BbsApp app{h.door};
    h.Start(true, false);
    h.Type(c.keys);
    EXPECT_EQ(app.EnterPhoneNumber(), c.digits);
    EXPECT_EQ(h.TakeSent(), kPhonePrompt + c.shown);
  }
}

TEST(PhoneEntry, ColourShowsDigitsWhiteAndTheMaskGreen) {
  DoorHarness h;
  BbsApp app{h.door};
  h.Start(true, true);
  h.Type(
      "201555\b5\x1b"
      "0100\r");
  EXPECT_EQ(app.EnterPhoneNumber(), "2015550100");
  const std::string g = "\x1b[0;1;32m", w = "\x1b[0;1;37m";
  // Each digit switches to white and back to green, so the mask characters after it need no colour
  // code of their own. The Backspace after 201)555- takes the hyphen and the last 5, and the
  // Escape shows nothing.
  auto digit = [&](char d) { return w + d + g; };
  EXPECT_EQ(h.TakeSent(), g + kPhonePrompt + digit('2') + digit('0') + digit('1') + ")" +
                              digit('5') + digit('5') + digit('5') + "-" + kErase + kErase +
                              digit('5') + "-" + digit('0') + digit('1') + digit('0') + digit('0') +
                              "\r\n");
}

TEST(PhoneEntry, InactivityCountsFromTheStartOfTheEntry) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::int64_t, std::string>> script;
    bool ends;
  };
  // The first script leaves 25 seconds between keys and stops at 220. A limit counted from the
  // last key would end it at 461 seconds, one counted from the start at 241, and the bounds below
  // tell the two apart. In the second script the tenth digit and Enter come at 239 seconds, just
  // inside the limit.
  const Case cases[] = {
      {"nine digits typed steadily, then nothing",
       {{Seconds(20), "2"},
        {Seconds(45), "0"},
        {Seconds(70), "1"},
        {Seconds(95), "5"},
        {Seconds(120), "5"},
        {Seconds(145), "5"},
        {Seconds(170), "0"},
        {Seconds(195), "1"},
        {Seconds(220), "0"}},
       true},
      {"the last digit within 240 seconds",
       {{Seconds(10), "201555010"}, {Seconds(239), "0\r"}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorHarness h;
    BbsApp app{h.door};
    h.Start(true, false);
    TypeAt(h, c.script);
    SentLog sent(h);
    if (c.ends) {
      h.ExpectExit([&] { app.EnterPhoneNumber(); });
      EXPECT_NE(sent.text.find(kNoResponse), std::string::npos);
      // Ended at 241 seconds (plus the two-second pause), not 241 seconds after the last key.
      EXPECT_GE(h.clock.ms, Seconds(241));
      EXPECT_LT(h.clock.ms, Seconds(250));
    } else {
      EXPECT_EQ(app.EnterPhoneNumber(), "2015550100");
    }
  }
}

TEST_F(AddFormTest, PhoneOnFileIsRefusedAfterTheWholeFileAndNothingIsAsked) {
  // The duplicate is the last of 1500 entries, past the first blocks read.
  StoreBoards(1500, "3035550188");
  const std::string before = ReadAll(kDataFileName);
  // The space answers the pause after the refusal. The name behind it is there to show that the
  // form asks for nothing more: it must still be unread at the end.
  h.Type("3035550188\r Starlight\r");
  app.AddEntryForm();
  EXPECT_EQ(h.TakeSent(), std::string(kPhonePrompt) + "303)555-0188\r\n\r\n" +
                              "Sorry, That record is already on file!\r\n\r\n" + kAnyKey);
  EXPECT_EQ(Unread(h), "Starlight\r") << "the form must not read past the pause";
  EXPECT_EQ(h.door.info.keepCase, 0);
  EXPECT_EQ(ReadAll(kDataFileName), before);
  // ReadAll gives the same for a missing and an empty file, so access is what shows that no
  // description file was made.
  EXPECT_EQ(access(kLongDescFileName, F_OK), -1);
}

TEST_F(AddFormTest, RefusalIsRedInColour) {
  StoreBoards(1, "3035550188");
  h.door.info.colourMode = ColourMode::kColour;
  h.Type("3035550188\r ");
  app.AddEntryForm();
  EXPECT_NE(h.TakeSent().find("\r\n\r\n\x1b[0;1;31mSorry, That record is already on file!\r\n"),
            std::string::npos);
}

TEST_F(AddFormTest, SavedEntryIsStoredWithItsDescription) {
  // The name typed has 26 characters; it is cut to 20, and the other 6 must not spill into the
  // city.
  h.Type(
      "5125550123\rStarlight express and more\rAustin\rtx\rc\rc\rs\r"
      "Great files.\r\r\rs\r");
  app.AddEntryForm();
  const std::string sent = h.TakeSent();
  EXPECT_NE(sent.find("\r\n\r\nBBS Name    : Starlight express an\r\n"
                      "City        : Austin         \r\n"
                      "State       : TX\r\n"
                      "Phone Number: (512)555-0123\r\n"
                      "Max Baud    : 2400 \r\n"
                      "BBS Type    : PCB  \r\n"
                      "\r\n\r\n[S]ave [R]edo [A]bort entry: S\r\n"),
            std::string::npos);
  EXPECT_NE(sent.find("Enter BBS Name (Max 20 chars) : Starlight express an\r\n"
                      "Enter City     (Max 15 chars) : Austin\r\n"
                      "Enter State    (2 chars)      : TX\r\n"),
            std::string::npos);
  // The fake clock starts on 14 November 2023.
  const std::string expected = std::string("Starlight express an") + "Austin         " + "TX" +
                               "2400 " + "5125550123" + "PCB  " + "JOHN DOE" +
                               std::string(24, ' ') + "111423    " + std::string("\x01\x00", 2);
  // The record is 101 bytes: 20 name, 15 city, 2 state, 5 speed, 10 phone, 5 type, 32 for JOHN DOE
  // and its padding, 10 date and 2 for the reference number, low byte first. That number is built
  // with a length of 2 because its second byte is zero and would end a plain literal.
  EXPECT_EQ(ReadAll(kDataFileName), expected);
  const std::string desc = ReadAll(kLongDescFileName);
  // Two bytes of reference number and three lines of 71 make 215, so the two lines left empty are
  // stored as well.
  ASSERT_EQ(desc.size(), 215u);
  EXPECT_EQ(desc.substr(0, 2), std::string("\x01\x00", 2));
  EXPECT_EQ(desc.substr(2, 71), FitField("Great files.", 71));
  EXPECT_EQ(h.door.info.keepCase, 0);
}

TEST_F(AddFormTest, ChoiceAnswers) {
  struct Case {
    const char* what;
    std::string keys;
    bool saved;
  };
  const Case cases[] = {
      {"Enter alone saves", Entry("5125550123", "Alpha", "") + kEmptyDescription, true},
      {"a lower-case s saves", Entry("5125550123", "Alpha", "s") + kEmptyDescription, true},
      {"any other letter saves", Entry("5125550123", "Alpha", "x") + kEmptyDescription, true},
      {"a lower-case a leaves without a word", Entry("5125550123", "Alpha", "a"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir fresh;
    DoorHarness h;
    BbsApp app{h.door};
    h.Start(true, false);
    h.Type(c.keys);
    app.AddEntryForm();
    const std::string sent = h.TakeSent();
    EXPECT_EQ(ReadAll(kDataFileName).size(), c.saved ? 101u : 0u);
    EXPECT_EQ(ReadAll(kLongDescFileName).size(), c.saved ? 215u : 0u);
    if (!c.saved) {
      // The prompt with its answer and line end is 32 bytes long, so nothing may follow the A.
      EXPECT_EQ(sent.substr(sent.size() - 32), "[S]ave [R]edo [A]bort entry: A\r\n");
    }
    EXPECT_EQ(h.door.info.keepCase, 0);
  }
}

TEST_F(AddFormTest, RedoStartsAgainWithThePhoneNumber) {
  h.Type(Entry("5125550123", "First Try", "r") + Entry("3035550188", "Second Try", "s") +
         kEmptyDescription);
  app.AddEntryForm();
  const std::string sent = h.TakeSent();
  EXPECT_NE(sent.find("entry: R\r\n\x0c\r\n" + std::string(kPhonePrompt) + "303)"),
            std::string::npos);
  const std::string stored = ReadAll(kDataFileName);
  // One record's length: the first try left nothing behind, and the second is entry 1.
  ASSERT_EQ(stored.size(), 101u);
  EXPECT_EQ(stored.substr(0, 20), FitField("Second Try", 20));
  EXPECT_EQ(stored.substr(42, 10), "3035550188");
  EXPECT_EQ(stored.substr(99, 2), std::string("\x01\x00", 2));
}

TEST_F(AddFormTest, StateIsAskedUntilItHasTwoLetters) {
  h.Type("5125550123\rAlpha\rAustin\rt\r\rtx\rc\rc\ra\r");
  app.AddEntryForm();
  const std::string sent = h.TakeSent();
  const std::string prompt = kEnterState;
  // The keys answer the prompt with t, with nothing and with tx; the first two are too short, so
  // it is shown three times.
  EXPECT_EQ(Occurrences(sent, prompt), 3);
  EXPECT_NE(sent.find(prompt + "T\r\n" + prompt + "\r\n" + prompt + "TX\r\n"), std::string::npos);
  EXPECT_NE(sent.find("State       : TX\r\n"), std::string::npos);
}

TEST(LetterMenus, DrawTheirBoxesExactly) {
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "colour" : "plain");
    DoorHarness h;
    BbsApp app{h.door};
    h.Start(true, colour);
    const std::string clear = colour ? "\x1b[2J\x1b[H" : "\x0c";
    const std::string cyan = colour ? "\x1b[0;1;36m" : "";
    const std::string input = colour ? "\x1b[0;1;37m" : "";
    const std::string lines5 = Repeat("\r\n", 5);

    h.Type("e\r");
    EXPECT_EQ(app.ChooseMaxBaud(), "9600");
    EXPECT_EQ(h.TakeSent(), clear + lines5 + ExpectedBaudMenu(colour) + cyan +
                                "\r\n\r\nYour Selection: " + input + "E\r\n");
    h.Type("b\r");
    EXPECT_EQ(app.ChooseBbsType(), "WCAT");
    // The two menus differ in order: here the blank lines come before the cyan code, in the speed
    // menu after it. Without colour the code is empty and the difference does not show.
    EXPECT_EQ(h.TakeSent(), clear + lines5 + ExpectedTypeMenu(colour) + "\r\n\r\n" + cyan +
                                kSelectionPrompt + input + "B\r\n");
  }
}

TEST(LetterMenus, EveryLetterGivesItsCodeAndOthersRedraw) {
  struct Case {
    bool software;
    std::string keys;
    const char* code;
    int menus;
  };
  // The last number counts the drawings: j, 5 and a bare Enter are refused and i is taken, which
  // makes 4; in the software menu g, h, z, 1 and a bare Enter come before i, which makes 6.
  // Capital E and F work like the small letters.
  const Case cases[] = {
      {false, "a\r", "300", 1},   {false, "b\r", "1200", 1},
      {false, "c\r", "2400", 1},  {false, "d\r", "4800", 1},
      {false, "E\r", "9600", 1},  {false, "f\r", "19200", 1},
      {false, "g\r", "14400", 1}, {false, "h\r", "38400", 1},
      {false, "i\r", "V32", 1},   {false, "j\r5\r\ri\r", "V32", 4},
      {true, "a\r", "GAP", 1},    {true, "b\r", "WCAT", 1},
      {true, "c\r", "PCB", 1},    {true, "d\r", "RBBS", 1},
      {true, "e\r", "QBBS", 1},   {true, "F\r", "WWIV", 1},
      {true, "i\r", "OTHER", 1},  {true, "g\rh\rz\r1\r\ri\r", "OTHER", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.software ? "software " : "speed ") + c.keys);
    DoorHarness h;
    BbsApp app{h.door};
    h.Start(true, false);
    h.Type(c.keys);
    EXPECT_EQ(c.software ? app.ChooseBbsType() : app.ChooseMaxBaud(), c.code);
    EXPECT_EQ(Occurrences(h.TakeSent(), c.software ? "Please Choose Board Type From List"
                                                   : kBaudMenuTitle),
              c.menus);
  }
}

// Another door run stores a board while this caller is still at the choice prompt.
class AddFormRaceTest : public AddFormTest {
 protected:
  // The callback runs after this method has returned, so the phone is captured by value; stored_
  // and the harness live in the same fixture.
  void WhenChoiceIsAsked(const std::string& otherPhone) {
    // The other node stores its board while this caller's choice prompt is on the screen.
    h.view.onRender = [this, otherPhone](const ScreenGrid& screen) {
      bool asked = false;
      for (int r = 0; r < ScreenGrid::kCallerRows; ++r)
        asked = asked || screen.RowText(r).find(kSaveRedoAbortPrompt) != std::string::npos;
      if (stored_ || !asked) return;
      // Set before the writes so that a later screen with the prompt still on it does not store
      // the board twice. The tests assert it afterwards, since without it the race did not take
      // place.
      stored_ = true;
      BbsRecord other;
      other.name = "Other Node";
      other.phone = otherPhone;
      ASSERT_EQ(AppendEntry(other), std::optional<std::int16_t>(1));
      LongDescRecord d;
      d.refNumber = 1;
      d.lines = {"From the other node", "", ""};
      AppendLongDesc(d);
    };
  }
  bool stored_ = false;
};

TEST_F(AddFormRaceTest, ReferenceNumberIsTheRecordNumberWritten) {
  WhenChoiceIsAsked("2015550100");
  h.Type(Entry("5125550123", "Mine", "s") + "Mine too\r\r\rs\r");
  app.AddEntryForm();
  ASSERT_TRUE(stored_);
  DataFile data;
  ASSERT_EQ(data.OpenDataFile(), 2);
  EXPECT_EQ(data.ReadEntry(2).phone, "5125550123");
  // A number worked out before the prompt would have been 1, the file being empty then; 2 shows
  // that it was taken at the save, after the other node's entry.
  EXPECT_EQ(data.ReadEntry(2).refNumber, 2);
  const LongDescLookup d = FindLongDesc(2);
  ASSERT_EQ(d.kind, LongDescLookup::Kind::kFound);
  EXPECT_EQ(d.lines[0], FitField("Mine too", 71));
}

TEST_F(AddFormRaceTest, PhoneStoredMeanwhileIsRefusedAtTheSave) {
  WhenChoiceIsAsked("5125550123");
  // The phone is not on file when it is typed, so the form goes on, and the refusal comes at the
  // save. The space answers its pause; no description is asked for.
  h.Type(Entry("5125550123", "Mine", "s") + " ");
  app.AddEntryForm();
  ASSERT_TRUE(stored_);
  const std::string sent = h.TakeSent();
  EXPECT_EQ(sent.substr(sent.find("entry: ")),
            "entry: S\r\nSorry, That record is already on file!\r\n\r\n" + kAnyKey);
  EXPECT_EQ(ReadAll(kDataFileName).size(), 101u);
  EXPECT_EQ(ReadAll(kLongDescFileName).size(), 215u);
  EXPECT_EQ(h.door.info.keepCase, 0);
}

TEST_F(AddFormTest, EntryAbove32767IsAnOverflowAndNothingIsWritten) {
  std::ofstream(kDataFileName, std::ios::binary).close();
  // truncate needs an existing file, hence the empty one made above. It stretches that to 32767
  // records of zero bytes, 3309467 bytes in all, so the next entry would be 32768, one more than a
  // signed 16-bit reference number holds.
  ASSERT_EQ(truncate(kDataFileName, 32767 * 101), 0);
  h.Type(Entry("5125550123", "Too Many", "s"));
  try {
    app.AddEntryForm();
    ADD_FAILURE() << "entry 32768 was accepted";
  } catch (const RuntimeFailure& f) {
    EXPECT_EQ(f.code, kErrOverflow);
  }
  EXPECT_EQ(h.TakeSent().find(kShownName), std::string::npos);
  EXPECT_EQ(ReadAll(kDataFileName).size(), 32767u * 101);
}

}  // namespace
}  // namespace tavrin::test

/*
 * Types scripted keys into the editor for a board's three-line description and checks both sides
 * of it: the bytes the caller receives and the text that ends up in memory or in longdesc.dat.
 * Single lines go through EditDescLine, which hands the word it wraps to its caller; EnterLongDesc
 * strings three such lines together, and LongDescMenu lists, changes, retypes or saves the result.
 * The description under work lives in NewDesc(app), as three fields padded with blanks to 71
 * characters, so the tests can fill it beforehand and read it afterwards. Output is compared byte
 * for byte in most places, so line breaks, bells and erasures count as much as words. TakeSent is
 * called after the editor returns, when the whole exchange has been collected.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/bbs_app.h"
#include "dialogue_helpers.h"
#include "support/app_access.h"
#include "support/door_harness.h"
#include "support/expected_text.h"
#include "support/records_fixture.h"
#include "support/temp_dir.h"

namespace tavrin::test {
namespace {

// Takes one character off the caller's screen: step back, overwrite with a blank, step back again.
// Wrapping a word sends one of these for each character removed, including the blank before the
// word.
const std::string kErase = "\b \b";
const std::string kIntro1 = "           You may now enter up to a 3 line extended description";
const std::string kIntro2 = "           about the board you have just added into the database.";
const std::string kMenuPrompt = "\r\n[S]ave, [L]ist, [E]dit, or [R]edo: ";
const std::string kLinePrompt = "Enter the linenumber to edit [1 - 3] : ";
const std::string kChangePrompt = "Enter changes (Original;Replacement) : ";
const std::string kNotFound = "\r\nThat string was not found!\r\n\x07";
const std::string kTooLong = "\r\nThe new line is too long!\r\n\x07";

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// n must not be negative: the cast would turn it into a huge length and the string constructor
// would throw.
std::string Chars(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

// Comes to 74 characters: 3 + 6 * 10 + 10 + 1. The line prefix "1: " takes three columns, so the
// first \xC1 in screen column 13 stands above character 10 of the text, and the later ones above
// 20, 30 and so on up to 60.
std::string ExpectedRuler() {
  return "  \xC3" + Repeat(Chars('\xC4', 9) + "\xC1", 6) + Chars('\xC4', 10) + "\xB4";
}

// A file that cannot be opened reads as an empty string, so comparing with "" holds both for an
// empty file and for one that was not created.
std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The description saved for entry 7, at its own slot of a longdesc.dat that was empty (the
// six slots before it hold place-holders); what the file is when it is not that.
std::string SavedForEntry7() {
  // With the 215 bytes the tests expect of a record (2 for the number, 3 * 71 for the text), the
  // file must be 1505 bytes long and entry 7 starts at byte 1290. Any other size comes back as a
  // short text, which fails the caller's comparison and shows the size in its message.
  const std::string all = ReadAll(kLongDescFileName);
  if (all.size() != 7 * LongDescRecord::kSize) return "a file of " + std::to_string(all.size());
  return all.substr(6 * LongDescRecord::kSize);
}

class DescEditorTest : public ::testing::Test {
 protected:
  // Declaration order matters: app is built on h.door, so h must come first, and the directory is
  // destroyed last, after both have gone.
  TempDir dir;
  DoorHarness h;
  BbsApp app{h.door};

  // The entry being described is entry 7 of seven on file, as the add form left it.
  void SetUp() override {
    h.Start(true, false);
    std::ofstream dat(kDataFileName, std::ios::binary);
    for (std::int16_t n = 1; n <= 7; ++n) {
      const auto bytes = EncodeBbsRecord(
          MakeEntry(n, "Board", "Austin", "TX", "2400", "512555010" + std::to_string(n), "PCB"));
      dat.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
    dat.close();
    // Phone and reference number agree with the seventh record written above, whose phone is
    // 512555010 followed by 7.
    NewEntry(app).phone = "5125550107";
    NewEntry(app).refNumber = 7;
    NewDesc(app).refNumber = 7;
    NewDesc(app).lines = {FitField("", 71), FitField("", 71), FitField("", 71)};
  }

  // What one call of EditDescLine leaves behind: the first three fields are passed to it by
  // reference, and shown is the output it caused.
  struct Edited {
    std::string line;
    std::string carryOver;
    std::int16_t column;
    std::string shown;
  };
  // Types one line from an empty start.
  static Edited EditLine(const std::string& keys, bool lastLine) {
    // A harness of its own for each call keeps output and unread keys of one case out of the next.
    DoorHarness h;
    BbsApp app{h.door};
    h.Start(true, false);
    // EditDescLine is called directly here, without EnterLongDesc around it, so the flag has to be
    // set by hand for "MiXeD" to come back as typed.
    h.door.info.keepCase = 1;
    h.Type(keys);
    Edited e{"", "", 1, ""};
    app.EditDescLine(e.line, e.carryOver, e.column, lastLine);
    e.shown = h.TakeSent();
    return e;
  }
};

TEST_F(DescEditorTest, ThreeEmptyLinesShowTheRulerAndPrefixes) {
  h.Type("\r\r\r");
  app.EnterLongDesc();
  const std::string ruler = ExpectedRuler();
  ASSERT_EQ(ruler.size(), 74u);
  EXPECT_EQ(h.TakeSent(), "\x0c\r\n\r\n" + kIntro1 + "\r\n" + kIntro2 + "\r\n\r\n" + ruler +
                              "\r\n1: \r\n\r\n2: \r\nLast Line!\r\n\x07\r\n3: \r\n");
  EXPECT_EQ(NewDesc(app).refNumber, 7);
  for (const std::string& line : NewDesc(app).lines) EXPECT_EQ(line, Chars(' ', 71));
  // The editor must not leave the flag set, or the prompts that follow would keep the caller's
  // letter case too.
  EXPECT_EQ(h.door.info.keepCase, 0);
}

TEST_F(DescEditorTest, ColourFormOfTheDescriptionScreen) {
  h.door.info.colourMode = ColourMode::kColour;
  h.Type("Hi\r\r\r");
  app.EnterLongDesc();
  // Common start of the colour changes below; each use adds the colour number and the closing m.
  // The introduction has 36, the ruler and typed text 37, the prefixes 32 and the warning 33.
  const std::string e = "\x1b[0;1;";
  EXPECT_EQ(h.TakeSent(), "\x1b[2J\x1b[H\r\n\r\n" + e + "36m" + kIntro1 + "\r\n" + kIntro2 +
                              "\r\n\r\n" + e + "37m" + ExpectedRuler() + "\r\n" + e + "32m1: " + e +
                              "37mHi\r\n" + e + "32m\r\n2: " + e + "37m\r\n" + e +
                              "33mLast Line!\r\n\x07" + e + "32m\r\n3: " + e + "37m\r\n");
}

TEST_F(DescEditorTest, TypingOneLine) {
  struct Case {
    const char* what;
    std::string keys;
    std::string line;
    std::string carryOver;
    std::string shown;
  };
  // 9 + 60 = 69 characters, which fills a line. Its only blank is at position 9, just below the
  // lowest wrap point, so the whole line stays.
  const std::string full = "abcdefgh " + Chars('x', 60);
  // A line ends by itself at its 69th character, so the full-line cases type no Enter and expect
  // no line break. In 65 letters plus " xyz" the blank is at position 66: "xyz" is carried and
  // four characters are erased. Some literals are split because a hex escape would otherwise
  // swallow a following letter such as c, and the one with a zero byte gives its length because a
  // plain C string would stop there.
  const Case cases[] = {
      {"Enter ends the line, trailing blanks dropped", "Hello there  \r", "Hello there", "",
       "Hello there  \r\n"},
      {"letters keep their case", "MiXeD\r", "MiXeD", "", "MiXeD\r\n"},
      {"Backspace at column 1 does nothing", "\b\bab\bc\r", "ac", "", "ab" + kErase + "c\r\n"},
      {"control codes and escape sequences are neither shown nor stored",
       "a\x1b[2Jb\x07\t\x0c\x01\x1b"
       "c\x1b[3~\x1bOA\r",
       "abc", "", "abc\r\n"},
      {"DEL is Backspace and is never stored",
       "ab\x7f\x7f"
       "cd\x7f"
       "e\r",
       "ce", "", "ab" + kErase + kErase + "cd" + kErase + "e\r\n"},
      {"characters 128 to 255 are kept", "\xB0\xDB\xFF\r", "\xB0\xDB\xFF", "", "\xB0\xDB\xFF\r\n"},
      {"a byte 0 from the caller is skipped", std::string("a\0b\r", 4), "ab", "", "ab\r\n"},
      {"a full line with no blank at 10 to 69 keeps everything", full, full, "", full},
      {"a full line moves its last word on", Chars('a', 65) + " xyz", Chars('a', 65), "xyz",
       Chars('a', 65) + " xyz" + Repeat(kErase, 4)},
      {"a full line ending in a blank carries nothing and loses no blank",
       Chars('a', 60) + " bcdefgh ", Chars('a', 60) + " bcdefgh", "", Chars('a', 60) + " bcdefgh "},
      {"a blank at position 10 is the lowest wrap point", Chars('a', 9) + " " + Chars('b', 59),
       Chars('a', 9), Chars('b', 59), Chars('a', 9) + " " + Chars('b', 59) + Repeat(kErase, 60)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Edited e = EditLine(c.keys, false);
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.carryOver, c.carryOver);
    EXPECT_EQ(e.shown, c.shown);
  }
}

TEST_F(DescEditorTest, TheLastLineNeverWraps) {
  struct Case {
    const char* what;
    std::string keys;
    std::string line;
    std::string shown;
  };
  // Each case reaches 69 characters and then still waits for Enter, which here sends no line
  // break. Until that Enter a character can be taken back and another typed in its place, as in
  // 69, Backspace to 68, q to 69.
  const Case cases[] = {
      {"after 69 characters only Enter counts", Chars('x', 60) + " " + Chars('y', 8) + "zz \x1b\r",
       Chars('x', 60) + " " + Chars('y', 8), Chars('x', 60) + " " + Chars('y', 8)},
      {"Backspace takes the last character back", Chars('x', 69) + "\bq\r", Chars('x', 68) + "q",
       Chars('x', 69) + kErase + "q"},
      {"DEL takes it back as well", Chars('x', 69) + "\x7fq\r", Chars('x', 68) + "q",
       Chars('x', 69) + kErase + "q"},
      {"a trailing blank taken back keeps the text in step with the screen",
       Chars('x', 68) + " \bq\r", Chars('x', 68) + "q", Chars('x', 68) + " " + kErase + "q"},
      {"trailing blanks of a full last line are dropped", Chars('x', 67) + "  \r", Chars('x', 67),
       Chars('x', 67) + "  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Edited e = EditLine(c.keys, true);
    EXPECT_EQ(e.line, c.line);
    EXPECT_EQ(e.carryOver, "");
    EXPECT_EQ(e.shown, c.shown);
  }
}

TEST_F(DescEditorTest, CarriedWordStartsTheNextLine) {
  // Line 1 wraps "xyz" onto line 2, which then takes 66 more characters and is full without a
  // blank to wrap at, so the next key already belongs to line 3.
  h.Type(Chars('a', 65) + " xyz" + Chars('b', 66) + "end\r");
  app.EnterLongDesc();
  EXPECT_EQ(NewDesc(app).lines[0], FitField(Chars('a', 65), 71));
  EXPECT_EQ(NewDesc(app).lines[1], FitField("xyz" + Chars('b', 66), 71));
  EXPECT_EQ(NewDesc(app).lines[2], FitField("end", 71));
  const std::string sent = h.TakeSent();
  EXPECT_NE(sent.find(" xyz" + Repeat(kErase, 4) + "\r\n2: xyz" + Chars('b', 66) +
                      "Last Line!\r\n\x07\r\n3: end\r\n"),
            std::string::npos);
}

TEST_F(DescEditorTest, WordsStaySeparateWhenALineEndsOnABlank) {
  h.Type(Chars('a', 60) + " section " + "more words\r\r");
  app.EnterLongDesc();
  EXPECT_EQ(NewDesc(app).lines[0], FitField(Chars('a', 60) + " section", 71));
  EXPECT_EQ(NewDesc(app).lines[1], FitField("more words", 71));
  EXPECT_NE(h.TakeSent().find(" section \r\n2: more words\r\n"), std::string::npos);
}

TEST_F(DescEditorTest, WordCarriedIntoTheLastLineComesAfterTheWarning) {
  h.Type("one\r" + Chars('b', 60) + " cdefghi" + "j\r");
  app.EnterLongDesc();
  EXPECT_EQ(NewDesc(app).lines[1], FitField(Chars('b', 60), 71));
  EXPECT_EQ(NewDesc(app).lines[2], FitField("cdefghij", 71));
  EXPECT_NE(h.TakeSent().find(" cdefghij" + Repeat(kErase, 9) +
                              "\r\nLast Line!\r\n\x07\r\n3: cdefghij\r\n"),
            std::string::npos);
}

TEST_F(DescEditorTest, KeyWaitWatchesInactivity) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::int64_t, std::string>> script;
    std::int64_t endsAfter;
  };
  // The limit is 241 seconds after the last key that counted. Ignored keys at 100 and 200 leave
  // the end at 241, while a letter at 200 moves it to 200 + 241 = 441.
  const Case cases[] = {
      {"no key at all", {}, Seconds(241)},
      {"ignored keys do not restart the time",
       {{Seconds(100), "\x01"}, {Seconds(200), "\x1b"}},
       Seconds(241)},
      {"a typed character restarts it", {{Seconds(200), "a"}}, Seconds(441)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bounds below are absolute clock readings, so each case needs a fresh clock.
    DoorHarness h;
    BbsApp app{h.door};
    h.Start(true, false);
    TypeAt(h, c.script);
    SentLog sent(h);
    std::string line, carry;
    std::int16_t column = 1;
    h.ExpectExit([&] { app.EditDescLine(line, carry, column, false); });
    EXPECT_NE(sent.text.find(kNoResponse), std::string::npos);
    EXPECT_GE(h.clock.ms, c.endsAfter);
    EXPECT_LT(h.clock.ms, c.endsAfter + Seconds(5));
  }
}

TEST_F(DescEditorTest, KeyWaitEndsAtALostCarrier) {
  // The carrier drops at 10 seconds. Ending before 20 shows that the lost carrier closed the door,
  // since the inactivity limit is far later.
  h.clock.onWait = [this] {
    if (h.clock.ms >= Seconds(10)) h.Line().carrier = false;
  };
  std::string line, carry;
  std::int16_t column = 1;
  h.ExpectExit([&] { app.EditDescLine(line, carry, column, false); });
  EXPECT_LT(h.clock.ms, Seconds(20));
}

TEST(DescEditorLocal, KeysWithoutACharacterDoNotHoldTheEditor) {
  DoorHarness h;
  BbsApp app{h.door};
  h.Start(false, false);
  h.door.info.keepCase = 1;
  h.keyboard.Press(kScanF1);
  h.keyboard.Press(kScanLeft);
  h.keyboard.Press(kScanHome);  // the sysop switches the status page
  h.keyboard.Type("a");
  h.keyboard.Press(kScanIns);
  h.keyboard.Type("\r");
  std::string line, carry;
  std::int16_t column = 1;
  app.EditDescLine(line, carry, column, false);
  EXPECT_EQ(line, "a");
  // Only the a advanced the column, from 1 to 2; the special keys were taken from the queue
  // without moving it.
  EXPECT_EQ(column, 2);
  EXPECT_TRUE(h.keyboard.keys.empty());
}

TEST_F(DescEditorTest, MenuListsAndSaves) {
  NewDesc(app).lines[0] = FitField("First line", 71);
  NewDesc(app).lines[1] = FitField("Second", 71);
  // Enter alone and the unknown x both just bring the menu back. Letters typed small are echoed as
  // capitals, because keepCase is off at this prompt.
  h.Type("l\r\rx\rs\r");
  app.LongDescMenu();
  EXPECT_EQ(h.TakeSent(), kMenuPrompt + "L\r\n\r\n1: " + FitField("First line", 71) + "\r\n2: " +
                              FitField("Second", 71) + "\r\n3: " + Chars(' ', 71) + "\r\n" +
                              kMenuPrompt + "\r\n" + kMenuPrompt + "X\r\n" + kMenuPrompt + "S\r\n");
  // The number 7 is stored in two bytes, low byte first, followed by the three lines. The explicit
  // length 2 keeps the zero byte in the expected string.
  EXPECT_EQ(SavedForEntry7(), std::string("\x07\x00", 2) + FitField("First line", 71) +
                                  FitField("Second", 71) + Chars(' ', 71));
}

TEST_F(DescEditorTest, ThreeEmptyLinesAreSavedAsBlanks) {
  h.Type("\r\r\rs\r");
  app.EnterLongDesc();
  app.LongDescMenu();
  EXPECT_EQ(SavedForEntry7(), std::string("\x07\x00", 2) + Chars(' ', 213));
}

TEST_F(DescEditorTest, ColourMenuPrompt) {
  h.door.info.colourMode = ColourMode::kColour;
  h.Type("s\r");
  app.LongDescMenu();
  EXPECT_EQ(
      h.TakeSent(),
      "\r\n\x1b[0;1;33m[\x1b[31mS\x1b[33m]\x1b[32mave, \x1b[33m[\x1b[31mL\x1b[33m]\x1b[32mist, "
      "\x1b[33m[\x1b[31mE\x1b[33m]\x1b[32mdit, or \x1b[33m[\x1b[31mR\x1b[33m]\x1b[32medo:"
      "\x1b[0m \x1b[0;1;37mS\r\n\x1b[0;1;33m");
}

// The sysop removed the board while its caller typed the description: nothing is stored on
// any other board, and the caller reads one line saying so, in red in colour mode.
TEST_F(DescEditorTest, ABoardTheSysopRemovedTakesNoDescription) {
  struct Case {
    const char* what;
    bool colour;
    std::string told;
  };
  const std::string text =
      "Sorry, the sysop removed that board meanwhile; its description was not saved.\r\n";
  // These are only the ends of the expected output, so the colour row need not repeat the coloured
  // menu prompt.
  const Case cases[] = {
      {"plain", false, kMenuPrompt + "S\r\n\r\n" + text},
      {"colour", true, "\x1b[0;1;37mS\r\n\x1b[0;1;33m\r\n\x1b[0;1;31m" + text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Entry 7 is gone; entry 6, the same caller's of the same day, has no description yet.
    std::string six = ReadAll(kDataFileName).substr(0, 6 * BbsRecord::kSize);
    std::ofstream(kDataFileName, std::ios::binary | std::ios::trunc) << six;
    h.door.info.colourMode = c.colour ? ColourMode::kColour : ColourMode::kPlain;
    NewDesc(app).lines[0] = FitField("Typed for seven", 71);
    h.Type("s\r");
    app.LongDescMenu();
    const std::string sent = h.TakeSent();
    // Stops the test when too little was sent; the subtraction below would otherwise wrap around
    // and make substr throw.
    ASSERT_GE(sent.size(), c.told.size()) << sent;
    EXPECT_EQ(sent.substr(sent.size() - c.told.size()), c.told);
    EXPECT_EQ(ReadAll(kLongDescFileName), "");
  }
}

TEST_F(DescEditorTest, RedoTypesAllThreeLinesAnew) {
  NewDesc(app).lines[0] = FitField("Old text", 71);
  NewDesc(app).lines[2] = FitField("Old third", 71);
  h.Type("r\rNew text\r\r\rs\r");
  app.LongDescMenu();
  EXPECT_NE(h.TakeSent().find("R\r\n\x0c\r\n\r\n" + kIntro1), std::string::npos);
  EXPECT_EQ(SavedForEntry7(),
            std::string("\x07\x00", 2) + FitField("New text", 71) + Chars(' ', 142));
}

TEST_F(DescEditorTest, OnlySaveLeavesTheMenu) {
  h.Type("l\r\re\r");  // the change asks for a line number nobody gives
  h.ExpectExit([&] { app.LongDescMenu(); });
  EXPECT_EQ(ReadAll(kLongDescFileName), "");
}

TEST_F(DescEditorTest, ChangingALine) {
  // kChanged and kSilent both expect no message; they differ in whether the stored line changed.
  enum Outcome { kChanged, kSilent, kNotFoundMessage, kTooLongMessage };
  struct Case {
    const char* what;
    std::string line;
    std::string entry;
    std::string result;
    Outcome outcome;
  };
  // Exact matches are tried first, and letter case is ignored only when there are none: BOAD finds
  // both spellings in "Best Boad, best boad", but boad leaves "Boad BOAD" alone when an exact boad
  // follows. The limit is 71 characters without the padding: 70 + "bc" is 72 and refused, 69 +
  // "bc" is 71 and stored.
  const Case cases[] = {
      {"every occurrence is replaced", "A boad for every boad", "boad;board",
       "A board for every board", kChanged},
      {"an inserted replacement is not searched again", "banana", "a;aa", "baanaanaa", kChanged},
      {"an entry without a semicolon changes nothing", "A boad", "boad board", "A boad", kSilent},
      {"an empty search text is not found", "A boad", ";xyz", "A boad", kNotFoundMessage},
      {"a search text not in the line", "A boad", "zzz;y", "A boad", kNotFoundMessage},
      {"another letter case alone is found and replaced", "Best Boad, best boad", "BOAD;Board",
       "Best Board, best Board", kChanged},
      {"the exact text is replaced, other cases stay", "Boad BOAD boad", "boad;board",
       "Boad BOAD board", kChanged},
      {"exact occurrences only, wherever they stand", "BOAD boad Boad boad", "Boad;B",
       "BOAD boad B boad", kChanged},
      {"later semicolons belong to the replacement", "one", "one;two;three", "two;three", kChanged},
      {"blanks before the semicolon count", "boad boad.", "boad ;X", "Xboad.", kChanged},
      {"a result of 72 characters is refused", Chars('x', 70) + "a", "a;bc", Chars('x', 70) + "a",
       kTooLongMessage},
      {"a result of exactly 71 characters is stored", Chars('x', 69) + "a", "a;bc",
       Chars('x', 69) + "bc", kChanged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorHarness h;
    BbsApp app{h.door};
    h.Start(true, false);
    // The neighbours hold known text so that a change written to the wrong line is noticed.
    NewDesc(app).lines = {FitField("one", 71), FitField(c.line, 71), FitField("three", 71)};
    h.Type("2\r" + c.entry + "\r");
    app.ChangeDescLine();
    EXPECT_EQ(NewDesc(app).lines[1], FitField(c.result, 71));
    EXPECT_EQ(NewDesc(app).lines[0], FitField("one", 71));
    EXPECT_EQ(NewDesc(app).lines[2], FitField("three", 71));
    EXPECT_EQ(h.door.info.keepCase, 0);
    std::string expected = "\r\n" + kLinePrompt + "2\r\n\r\n2: " + FitField(c.line, 71) +
                           "\r\n\r\n" + kChangePrompt + c.entry + "\r\n";
    if (c.outcome == kNotFoundMessage) expected += kNotFound;
    if (c.outcome == kTooLongMessage) expected += kTooLong;
    EXPECT_EQ(h.TakeSent(), expected);
  }
}

TEST_F(DescEditorTest, LineNumberIsAskedUntilItIsOneToThree) {
  NewDesc(app).lines[2] = FitField("third", 71);
  // 0, 4, q and an empty answer are turned down and 3 is accepted, which makes five prompts.
  h.Type("0\r4\rq\r\r3\rthird;last\r");
  app.ChangeDescLine();
  EXPECT_EQ(Occurrences(h.TakeSent(), kLinePrompt), 5);
  EXPECT_EQ(NewDesc(app).lines[2], FitField("last", 71));
}

TEST(ReplaceAll, ReplacesExactOccurrencesLeftToRight) {
  struct Case {
    const char* text;
    const char* search;
    const char* replacement;
    const char* result;
  };
  // The search goes on behind the inserted text, so "abcabc" for "abc" ends after two replacements
  // instead of finding its own output again. An empty search text returns the input unchanged.
  // "Boad" stays as it is: ignoring letter case is not part of ReplaceAll itself.
  const Case cases[] = {
      {"a boad and a boad", "boad", "board", "a board and a board"},
      {"banana", "a", "aa", "baanaanaa"},
      {"Boad boad", "boad", "board", "Boad board"},
      {"aaaa", "aa", "", ""},
      {"abcabc", "abc", "abcabc", "abcabcabcabc"},
      {"text", "", "x", "text"},
      {"text", "none", "x", "text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.search + " / " + c.replacement);
    EXPECT_EQ(BbsApp::ReplaceAll(c.text, c.search, c.replacement), c.result);
  }
}

}  // namespace
}  // namespace tavrin::test

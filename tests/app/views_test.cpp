/*
 * Drives the app's ViewAll and ExtendedView with scripted keystrokes and checks the text they send
 * to the caller, byte for byte or by searching for telling pieces. Each test starts the app,
 * writes its entries and descriptions to disk, passes Run the keys together with the call, and
 * compares the result with text assembled from Expect. The keys must match the questions in order,
 * since one string answers all of them. Side effects count too: which files come into being and
 * whether the data file is left open.
 */
#include <filesystem>
#include <string>
#include <vector>

#include "listing_fixture.h"
#include "support/app_access.h"
#include "support/expected_text.h"

namespace tavrin::test {
namespace {

class ViewAllTest : public ListingFixture {
 protected:
  // Joins the listing lines of entries first to last, both included and counted from 1, so first
  // must be at least 1: Lines(1, 3) takes elements 0, 1 and 2. A first above last gives an empty
  // string.
  std::string Lines(int first, int last) const {
    std::string s;
    for (int i = first; i <= last; ++i) s += FormatListingLine(TexasEntries(last)[i - 1]) + "\r\n";
    return s;
  }
};

TEST_F(ViewAllTest, MissingDataFileIsCreatedAndNothingMatches) {
  Start(false);
  Expect e{false};
  std::string sent = Run(" ", [&] { app.ViewAll(); });
  EXPECT_EQ(sent, e.NoMatches() + Expect::Nl());
  EXPECT_TRUE(std::filesystem::exists(kDataFileName));
  EXPECT_FALSE(Data(app).IsOpen());
}

TEST_F(ViewAllTest, ListsEveryEntryThenAsksOnAPartPage) {
  Start(false);
  WriteEntries(TexasEntries(3));
  Expect e{false};
  std::string sent = Run(" ", [&] { app.ViewAll(); });
  EXPECT_EQ(sent, e.Cls() + e.Header() + Lines(1, 3) + e.Totals(3) + e.Prompt() +
                      Expect::Erase(32) + Expect::Nl());
  EXPECT_FALSE(Data(app).IsOpen());
}

TEST_F(ViewAllTest, ColourProgressIsDrawnOnceForTheFirstRecord) {
  Start(true);
  WriteEntries(TexasEntries(3));
  Expect e{true};
  std::string sent = Run(" ", [&] { app.ViewAll(); });
  // The text starts at column 1 of row 3 and is 18 characters long, so the ten yellow dots begin
  // at column 19. The cursor then goes back to column 19 and one red dot covers the first yellow
  // one. Three records are stored, yet a single red dot is expected.
  const std::string progress =
      "\x1b[3;1H\x1b[0;1;32mSearching Database\x1b[0;1;33m..........\x1b[0;1;31m\x1b[3;19H.";
  EXPECT_EQ(sent, progress + e.Cls() + e.Header() + Lines(1, 3) + e.Totals(3) + e.Prompt() +
                      Expect::Erase(32) + Expect::Nl());
}

TEST_F(ViewAllTest, AnswersAtTheNineteenthEntry) {
  struct Case {
    const char* name;
    int entries;
    const char* keys;
    bool quit;
  };
  // The first key answers the prompt after entry 19, the second the pause after the totals. With
  // 25 entries, Q must leave 20 to 25 unlisted and the totals must say 19, the number shown rather
  // than the number stored.
  const Case cases[] = {
      {"continue ends with any key", 19, "c ", false},
      {"quit asks once more after the totals", 19, "q ", true},
      {"quit leaves the rest unlisted", 25, "Q ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the app only while the opener has no line, so later cases run on the same app and
    // also show that one view leaves nothing behind that disturbs the next.
    if (h.opener.line == nullptr) Start(false);
    WriteEntries(TexasEntries(c.entries));
    Expect e{false};
    std::string sent = Run(c.keys, [&] { app.ViewAll(); });
    std::string expected = e.Cls() + e.Header() + Lines(1, 19) + e.Prompt();
    // Quitting prints the totals straight after the prompt and then prompts again. Continuing
    // first erases the prompt, and the totals are then followed by the any-key text instead.
    if (c.quit) {
      expected += e.Totals(19) + e.Prompt() + Expect::Erase(32);
    } else {
      expected += Expect::Erase(32) + e.Totals(19) + e.AnyKey();
    }
    EXPECT_EQ(sent, expected + Expect::Nl());
  }
}

class ExtendedViewTest : public ListingFixture {
 protected:
  // Refilled before each test, so a test may alter an element and then call WriteFiles. Element i
  // holds reference number i + 1 in both vectors; the tests rely on this when they index with the
  // number typed minus one.
  void SetUp() override {
    ListingFixture::SetUp();
    entries_ = {
        MakeEntry(1, "Harbor Lights", "San Diego", "CA", "9600", "6195550101", "GAP"),
        MakeEntry(2, "Silicon Gulch", "SAN JOSE", "CA", "19200", "4085550102", "WCAT"),
        MakeEntry(3, "Lake Erie Link", "Sandusky", "OH", "V32", "4195550103", "PCB"),
    };
    descs_ = {
        MakeDesc(1, "Fishing reports and tide tables."),
        MakeDesc(2, "Chip talk, all day.", "Second line.", "  Third line, indented."),
        MakeDesc(3, "Lake effect snow alerts."),
    };
  }
  void WriteFiles() {
    WriteEntries(entries_);
    WriteDescs(descs_);
  }
  // Builds the introduction shown when the view is called from the main menu, up to and including
  // the echoed answer. The question changes colour in mid-sentence, so its colour form is spelled
  // out whole instead of being prefixed through Col.
  std::string Explanation(const Expect& e, std::string_view echo) const {
    return e.Cls() + e.Col("\x1b[0;1;36m") + Expect::Nl() +
           "To use this function you must know the reference number\r\n"
           "of the board you wish to view. You may get this number\r\n"
           "from any of the listing functions.\r\n" +
           Expect::Nl() +
           (e.colour
                ? "\x1b[0;1;32mDo you wish to continue \x1b[0;1;33m(\x1b[0;1;31mY\x1b[0;1;33m/n) "
                : kContinueQuestion) +
           e.Input(echo);
  }
  static std::string NumberPrompt(const Expect& e, std::string_view echo) {
    return Expect::Nl() + e.Col("\x1b[0;1;36m") +
           kRefPrompt + e.Input(echo);
  }

  std::vector<BbsRecord> entries_;
  std::vector<LongDescRecord> descs_;
};

TEST_F(ExtendedViewTest, DeclinedAtTheExplanationOpensNoFile) {
  // Either case of the letter must be echoed as a capital N. Opening a missing file would create
  // it, so the absence of both files afterwards shows that the answer is taken before either is
  // opened.
  for (const char* keys : {"n\r", "N\r"}) {
    SCOPED_TRACE(keys);
    if (h.opener.line == nullptr) Start(false);
    std::string sent = Run(keys, [&] { app.ExtendedView(true); });
    EXPECT_EQ(sent, Explanation(Expect{false}, "N"));
    EXPECT_FALSE(std::filesystem::exists(kDataFileName));
    EXPECT_FALSE(std::filesystem::exists(kLongDescFileName));
  }
}

TEST_F(ExtendedViewTest, ShowsEveryFieldAndTheDescription) {
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour);
    if (h.opener.line == nullptr) Start(colour);
    // Start runs in the first pass only, so the colour mode has to be set here for the second pass
    // to differ.
    h.door.info.colourMode = colour ? ColourMode::kColour : ColourMode::kPlain;
    WriteFiles();
    Expect e{colour};
    // Enter alone accepts the explanation's question, 2 picks the second entry, and n declines to
    // view another.
    std::string sent = Run("\r2\rn\r", [&] { app.ExtendedView(true); });
    EXPECT_EQ(sent, Explanation(e, "") + ExtendedViewFromListing(e, entries_[1], descs_[1]));
  }
}

// Files written by another program may hold control bytes in any field; the view shows each as
// a blank, so the caller's terminal never receives a live escape sequence.
TEST_F(ExtendedViewTest, ControlBytesShowAsBlanks) {
  Start(false);
  // Some literals are split because a hex escape takes in every hex digit after it: "\x1b102"
  // would be read as one escape, while "\x1b" "102" is an escape byte followed by three digits.
  BbsRecord stored = MakeEntry(2, "\x1b[2JGulch", "San\x07Jose", "C\x1b", "96\x7f",
                               "408555\x1b"
                               "102",
                               "WCAT");
  stored.enteredBy = FitField(
      "JOHN\x1b]0;x\x07"
      "DOE",
      32);
  stored.dateEntered = FitField(
      "10\x1b"
      "089",
      10);
  stored.bbsType = FitField(
      "W\x0e"
      "CAT",
      5);
  // One blank stands for each control byte, so field widths do not change, and the printable rest
  // of a sequence stays: the escape before "[2J" goes, "[2J" is shown as text. 0x7f counts as a
  // control byte as well.
  BbsRecord shown = MakeEntry(2, " [2JGulch", "San Jose", "C ", "96 ", "408555 102", "W CAT");
  shown.enteredBy = FitField("JOHN ]0;x DOE", 32);
  shown.dateEntered = FitField("10 089", 10);
  entries_[1] = stored;
  descs_[1] = MakeDesc(2, "Chip \x1b[5mtalk", "\x1b[31mred\x1b[0m", "tab\there");
  const LongDescRecord shownDesc = MakeDesc(2, "Chip  [5mtalk", " [31mred [0m", "tab here");
  WriteFiles();
  const Expect e{false};
  const std::string sent = Run("\r2\rn\r", [&] { app.ExtendedView(true); });
  EXPECT_EQ(sent, Explanation(e, "") + ExtendedViewFromListing(e, shown, shownDesc));
}

TEST_F(ExtendedViewTest, NumberAnswers) {
  struct Case {
    const char* name;
    const char* keys;  // after the explanation's question
    int prompts;
    int viewed;  // 0: out of range
  };
  // The leading Enter accepts the explanation. In the first case two more empty answers each bring
  // the prompt back before 2 is typed, which makes three prompts. Digits are read up to the first
  // other character, so "3x" is 3, while "abc" is refused just as 0 is. Three descriptions are
  // stored, so 4 is the first number too high. Refused cases end with a blank for the any-key
  // pause.
  const Case cases[] = {
      {"Enter alone asks again", "\r\r\r2\rn\r", 3, 2},
      {"digits then a letter", "\r3x\rn\r", 1, 3},
      {"leading blank", "\r 1\rn\r", 1, 1},
      {"zero", "\r0\r ", 1, 0},
      {"letters only", "\rabc\r ", 1, 0},
      {"negative", "\r-1\r ", 1, 0},
      {"beyond the last description", "\r4\r ", 1, 0},
  };
  const std::string outOfRange = Expect::Nl(2) + "Sorry, that number is out of range!\r\n\x07" +
                                 Expect::Nl(2) + Expect{false}.AnyKey();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (h.opener.line == nullptr) Start(false);
    WriteFiles();
    std::string sent = Run(c.keys, [&] { app.ExtendedView(true); });
    EXPECT_EQ(CountOf(sent, kRefPrompt), c.prompts);
    if (c.viewed == 0) {
      // Only the tail is compared, because the echoed answer before it differs from case to case.
      EXPECT_EQ(sent.substr(sent.size() - outOfRange.size()), outOfRange);
    } else {
      EXPECT_NE(sent.find(kShownName + entries_[c.viewed - 1].name + "\r\n"),
                std::string::npos);
    }
  }
}

TEST_F(ExtendedViewTest, TwelveWithALetterViewsEntryTwelve) {
  Start(false);
  // Twelve descriptions are needed as well as twelve entries, since the highest number accepted
  // comes from the description file. Stopping after one digit would show entry 1 instead.
  std::vector<LongDescRecord> descs;
  for (int i = 1; i <= 12; ++i) descs.push_back(MakeDesc(static_cast<std::int16_t>(i), "Desc"));
  WriteEntries(TexasEntries(12));
  WriteDescs(descs);
  std::string sent = Run("\r12x\rn\r", [&] { app.ExtendedView(true); });
  EXPECT_NE(sent.find(kShownName + FitField("Board 12", 20) + "\r\n"), std::string::npos);
}

// Entry 1 exists, but without descriptions the upper limit is 0, so even 1 is refused. The lookup
// leaves a new description file behind.
TEST_F(ExtendedViewTest, MissingLongDescFileMakesEveryNumberOutOfRange) {
  Start(false);
  WriteEntries(entries_);
  std::string sent = Run("\r1\r ", [&] { app.ExtendedView(true); });
  EXPECT_NE(sent.find("Sorry, that number is out of range!"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(kLongDescFileName));
}

TEST_F(ExtendedViewTest, NotAvailable) {
  struct Case {
    const char* name;
    int entryCount;
    std::vector<LongDescRecord> descs;
    int number;
    bool fromMainMenu;
  };
  // Every number here is within the description count, so the answer is "not available" and not
  // "out of range". In the second case the third slot holds description 4, so 3 passes the range
  // check but no record carries it. In the last two, description 3 exists while only two entries
  // are written.
  const Case cases[] = {
      {"first line blank",
       3,
       {MakeDesc(1, "x"), MakeDesc(2, "   ", "Only the second line."), MakeDesc(3, "x")},
       2,
       true},
      {"description lost", 3, {MakeDesc(1, "x"), MakeDesc(2, "x"), MakeDesc(4, "x")}, 3, true},
      {"entry beyond tavrin.dat",
       2,
       {MakeDesc(1, "x"), MakeDesc(2, "x"), MakeDesc(3, "x")},
       3,
       true},
      {"entry beyond tavrin.dat from a listing",
       2,
       {MakeDesc(1, "x"), MakeDesc(2, "x"), MakeDesc(3, "x")},
       3,
       false},
  };
  for (bool colour : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " colour " << colour);
      if (h.opener.line == nullptr) Start(colour);
      h.door.info.colourMode = colour ? ColourMode::kColour : ColourMode::kPlain;
      Expect e{colour};
      WriteEntries(std::vector<BbsRecord>(entries_.begin(), entries_.begin() + c.entryCount));
      WriteDescs(c.descs);
      std::string keys = std::to_string(c.number) + "\r ";
      // Only the main menu route asks the explanation's question, so only it needs the extra Enter
      // in front.
      if (c.fromMainMenu) keys = "\r" + keys;
      // Called from a listing, the view reads the data file its caller has already opened, so the
      // test plays that caller. The view leaves the file open, hence the Close after the run,
      // before the next case writes new files.
      if (!c.fromMainMenu) Data(app).OpenDataFile();
      std::string sent = Run(keys, [&] { app.ExtendedView(c.fromMainMenu); });
      if (Data(app).IsOpen()) Data(app).Close();
      std::string expected = NumberPrompt(e, std::to_string(c.number)) + e.Col("\x1b[0;1;32m") +
                             "Sorry, extended description is not available for that record.\r\n" +
                             Expect::Nl(2) + e.AnyKey();
      if (c.fromMainMenu) expected = Explanation(e, "") + expected;
      EXPECT_EQ(sent, expected);
    }
  }
}

TEST_F(ExtendedViewTest, ViewAnotherSkipsTheExplanation) {
  Start(false);
  WriteFiles();
  // In order: accept the explanation, view 1, ask for another, view 3, and let Enter alone decline
  // a further one. The explanation must appear once although the number is asked for twice.
  std::string sent = Run("\r1\ry\r3\r\r", [&] { app.ExtendedView(true); });
  EXPECT_EQ(CountOf(sent, "To use this function"), 1);
  EXPECT_EQ(CountOf(sent, kRefPrompt), 2);
  EXPECT_NE(sent.find(kShownName + entries_[0].name), std::string::npos);
  EXPECT_NE(sent.find(kShownName + entries_[2].name), std::string::npos);
}

TEST_F(ExtendedViewTest, FromAListingReadsTheOpenDataFile) {
  Start(false);
  WriteFiles();
  // On POSIX systems a removed file stays readable through a descriptor that is still open, which
  // is what lets entry 3 be read after the removal below.
  Data(app).OpenDataFile();
  // Only the listing's open file still holds the entries; opening tavrin.dat anew would
  // create it empty.
  std::filesystem::remove(kDataFileName);
  Expect e{false};
  std::string sent = Run("3\rn\r", [&] { app.ExtendedView(false); });
  EXPECT_EQ(sent, ExtendedViewFromListing(e, entries_[2], descs_[2]));
  EXPECT_TRUE(Data(app).IsOpen()) << "the listing's file stays open";
}

}  // namespace
}  // namespace tavrin::test

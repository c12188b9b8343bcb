/*
 * Runs the search menu and the single searches over a small directory of nine entries, checking
 * both the exact screen text and which entries are found. SetUp prepares the entries, Open writes
 * them to the data file and opens it, and Run feeds typed keys to a search. Listed then works back
 * from the received text to reference numbers. Tests that loop over cases close the data file at
 * the end of each round, because the next Open writes it anew.
 */
#include <set>
#include <string>
#include <vector>

#include "listing_fixture.h"
#include "support/app_access.h"
#include "support/expected_text.h"

namespace tavrin::test {
namespace {

class SearchTest : public ListingFixture {
 protected:
  void SetUp() override {
    ListingFixture::SetUp();
    // The cities probe the prefix rule: San stands at the start in 1, 2 and 3 in differing case,
    // in the middle in 4 and behind a blank in 5. Entries 8 and 9 hold code page 437 letters.
    // Montr\x82 is joined to al at run time because a directly following a would be read as part
    // of the hex escape.
    entries_ = {
        MakeEntry(1, "Harbor Lights", "San Diego", "CA", "9600", "6195550101", "GAP"),
        MakeEntry(2, "Silicon Gulch", "SAN JOSE", "CA", "19200", "4085550102", "WCAT"),
        MakeEntry(3, "Lake Erie Link", "Sandusky", "OH", "V32", "4195550103", "PCB"),
        MakeEntry(4, "Gold Country", "North San Juan", "CA", "2400", "5305550104", "GAP"),
        MakeEntry(5, "Hill Country", " San Marcos", "TX", "9600", "5125550105", "QBBS"),
        MakeEntry(6, "Big D", "Dallas", "TX", "14400", "2145550106", "GAP"),
        MakeEntry(7, "Capitol Hub", "Austin", "TX", "9600", "5125550107", "OTHER"),
        MakeEntry(8, "Alpenglow", "Z\x81rich", "ZH", "2400", "4415550108", "WCAT"),
        MakeEntry(9, "Vieux Port", std::string("Montr\x82") + "al", "QC", "2400", "5145550109",
                  "WCAT"),
    };
  }
  void Open(bool colour) {
    // Only the first Open of a test starts a session. Later calls reuse it and just switch
    // colourMode, so one test can go through plain and coloured cases.
    if (h.opener.line == nullptr) Start(colour);
    h.door.info.colourMode = colour ? ColourMode::kColour : ColourMode::kPlain;
    WriteEntries(entries_);
    Data(app).OpenDataFile();
  }
  // The reference numbers whose listing lines the caller received.
  std::set<int> Listed(const std::string& sent) const {
    // A set ignores order and repeats, so an entry listed twice shows only in the totals. Lines
    // are built with FormatListingLine, so this tells which entries were listed, not whether their
    // format is right.
    std::set<int> refs;
    for (const BbsRecord& r : entries_) {
      if (sent.find(FormatListingLine(r) + "\r\n") != std::string::npos) refs.insert(r.refNumber);
    }
    return refs;
  }

  std::vector<BbsRecord> entries_;
};

TEST_F(SearchTest, MenuBytes) {
  const std::string indent(18, ' ');
  // The frame is 40 columns wide, 38 between its two borders, behind 18 blanks.
  const std::string rule(38, '\xC4');
  const std::string plainMenu =
      indent + "\xDA" + rule + "\xBF\r\n" + indent +
      "\xB3   Please Choose Search Field Below   \xB3\r\n" + indent + "\xC3" + rule + "\xB4\r\n" +
      indent + "\xB3  [C]ity String       [B]aud Rate     \xB3\r\n" + indent + "\xB3" +
      std::string(38, ' ') + "\xB3\r\n" + indent +
      "\xB3  [S]tate Code        [A]rea Code     \xB3\r\n" + indent + "\xB3" +
      std::string(38, ' ') + "\xB3\r\n" + indent +
      "\xB3  [T]ype Software                     \xB3\r\n" + indent + "\xC0" + rule + "\xD9\r\n";
  // The coloured menu replaces longer runs of blanks by cursor-right sequences that must cover the
  // same columns. In the first choice row 2 blanks, 13 characters, \x1b[7C, 11 characters and
  // \x1b[5C again make 38.
  const std::string colourMenu =
      indent + "\x1b[0;1;32m\xDA" + rule + "\xBF\r\n" + indent +
      "\xB3   \x1b[36mPlease Choose Search Field Below   \x1b[32m\xB3\r\n" + indent + "\xC3" +
      rule + "\xB4\r\n" + indent +
      "\xB3  \x1b[37m[\x1b[31mC\x1b[37m]\x1b[33mity String\x1b[7C\x1b[37m[\x1b[31mB"
      "\x1b[37m]\x1b[33maud Rate\x1b[5C\x1b[32m\xB3\r\n" +
      indent + "\xB3\x1b[38C\xB3\r\n" + indent +
      "\xB3  \x1b[37m[\x1b[31mS\x1b[37m]\x1b[33mtate Code\x1b[8C\x1b[37m[\x1b[31mA"
      "\x1b[37m]\x1b[33mrea Code\x1b[5C\x1b[32m\xB3\r\n" +
      indent + "\xB3\x1b[38C\xB3\r\n" + indent +
      "\xB3  \x1b[37m[\x1b[31mT\x1b[37m]\x1b[33mype Software\x1b[21C\x1b[32m\xB3\r\n" + indent +
      "\xC0" + rule + "\xD9\x1b[0m\r\n";
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour);
    Open(colour);
    Expect e{colour};
    // Enter alone chooses no search, so the output is the menu, the prompt and the empty answer.
    std::string sent = Run("\r", [&] { app.SearchMenu(); });
    EXPECT_EQ(sent, Expect::Nl(5) + (colour ? colourMenu : plainMenu) + Expect::Nl(3) +
                        e.Col("\x1b[0;1;36m") + kSelectionPrompt + e.Input("") + Expect::Nl());
    Data(app).Close();
  }
}

TEST_F(SearchTest, SelectionAndTheListFileSwitch) {
  struct Case {
    const char* keys;
    bool fileBefore;
    bool fileAfter;
    bool searched;
  };
  const Case cases[] = {
      {"X\r", true, true, false},        // names no search: the switch stays
      {"\r", true, false, false},        // Enter alone cancels the personal list
      {"s\rtx\r ", false, false, true},  // lower case selects like upper case
      {"a\r512\r ", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Open(false);
    Listing(app).listToFile = c.fileBefore;
    std::string sent = Run(c.keys, [&] { app.SearchMenu(); });
    EXPECT_EQ(Listing(app).listToFile, c.fileAfter);
    // Looks only at what follows the selection prompt. If that prompt was never sent, substr
    // throws and the test fails here.
    std::string afterSelection = sent.substr(sent.find(kSelectionPrompt));
    EXPECT_EQ(afterSelection.find("Please enter") != std::string::npos, c.searched);
    if (!c.searched) {
      EXPECT_EQ(afterSelection.find("Found"), std::string::npos);
    }
    Data(app).Close();
  }
}

TEST_F(SearchTest, MatchingRules) {
  struct Case {
    const char* name;
    const char* keys;  // from the selection letter on, the last one ends the totals
    std::set<int> refs;
  };
  // The typed city must match from the first character, blanks included: san finds 1, 2 and 3, but
  // neither North San Juan nor the entry with the leading blank. An area code is compared with the
  // start of the phone number, so 512 finds 5 and 7. The letters abc are long enough to be
  // accepted without a retry, yet match nothing.
  const Case cases[] = {
      {"city prefix ignores case", "C\rsan\r ", {1, 2, 3}},
      {"city as typed in capitals", "C\rSAN D\r ", {1}},
      {"city criterion keeps its leading blank", "C\r san\r ", {5}},
      {"city longer than the field", "C\rSandusky       X\r ", {}},
      {"city with a code page 437 letter", "C\rz\x81r\r ", {8}},
      {"city ending in one", "C\rMONTR\x82\r ", {9}},
      // Letter case is a to z only: capital U umlaut is another letter than u umlaut.
      {"letters beyond a to z keep their case", "C\rZ\x9ar\r ", {}},
      {"speed E is 9600 only", "B\re\r ", {1, 5, 7}},
      {"speed F is 19200", "B\rF\r ", {2}},
      {"speed I is V32", "B\rI\r ", {3}},
      {"software A is GAP", "T\ra\r ", {1, 4, 6}},
      {"software I is OTHER", "T\rI\r ", {7}},
      {"state typed in lower case", "S\rtx\r ", {5, 6, 7}},
      {"state of another region", "S\rOH\r ", {3}},
      {"area code", "A\r512\r ", {5, 7}},
      {"area code of letters", "A\rabc\r ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(false);
    std::string sent = Run(c.keys, [&] { app.SearchMenu(); });
    EXPECT_EQ(Listed(sent), c.refs);
    if (c.refs.empty()) {
      EXPECT_NE(sent.find(kNoMatches), std::string::npos);
    } else {
      // The line end after the number keeps a total of 1 from being satisfied by 10 or more.
      EXPECT_NE(sent.find(kTotalsStart + std::to_string(c.refs.size()) + "\r\n"),
                std::string::npos);
    }
    // A search that left keepCase set would change how later prompts treat small letters.
    EXPECT_EQ(h.door.info.keepCase, 0);
    Data(app).Close();
  }
}

TEST_F(SearchTest, MenuCriteriaRedrawUntilAValidLetter) {
  Open(false);
  std::string sent = Run("T\rG\rH\rA\r ", [&] { app.SearchMenu(); });
  // Drawn once at first and again after G and after H, which this list does not offer; A then
  // selects GAP.
  EXPECT_EQ(CountOf(sent, "Please Choose Board Type From List"), 3);
  EXPECT_EQ(Listed(sent), (std::set<int>{1, 4, 6}));
}

TEST_F(SearchTest, CityKeepsTheCaseItWasTypedIn) {
  Open(false);
  // Called without the menu, so the keys begin with the criterion itself and no selection letter.
  std::string sent = Run("sAn\r ", [&] { app.SearchByCity(); });
  EXPECT_NE(sent.find("Please enter city to search for: sAn\r\n"), std::string::npos);
  EXPECT_EQ(Listed(sent), (std::set<int>{1, 2, 3}));
  EXPECT_EQ(h.door.info.keepCase, 0);
}

TEST_F(SearchTest, ShortCriterionAsksToRetry) {
  const std::string cityPlain = "Improper City! Do you wish to continue? (Y/n) ";
  const std::string statePlain = "Improper State Code! Do you wish to continue? (Y/n) ";
  const std::string areaPlain = "Improper Area Code! Do you wish to continue (Y/n) ";
  // All three coloured questions share one tail and differ only in the red part. Unlike the plain
  // forms, the tail has no blank after (Y/n).
  auto coloured = [](const std::string& own) {
    return "\x1b[0;1;31m" + own +
           "\x1b[0;1;33m  Do you wish to continue? (\x1b[0;1;31mY\x1b[0;1;33m/n)";
  };
  struct Case {
    const char* name;
    char search;
    bool colour;
    const char* keys;
    std::string question;
    const char* answerEcho;
    bool listed;
  };
  // Only N gives up; Y, a bare Enter and any other letter lead back to the criterion. In the first
  // case s is too short, y asks again, san finds three entries and the blank ends the totals.
  const Case cases[] = {
      {"city y asks again", 'C', false, "s\ry\rsan\r ", cityPlain, "Y", true},
      {"city Enter asks again", 'C', false, "s\r\rsan\r ", cityPlain, "", true},
      {"city other letter asks again", 'C', false, "s\rq\rsan\r ", cityPlain, "Q", true},
      {"city n gives up", 'C', false, "s\rn\r", cityPlain, "N", false},
      {"city coloured", 'C', true, "s\rN\r", coloured("Improper City!"), "N", false},
      {"state of one letter", 'S', false, "t\rn\r", statePlain, "N", false},
      {"state coloured", 'S', true, "t\rn\r", coloured("Improper State Code!"), "N", false},
      {"area code of two digits", 'A', false, "20\rn\r", areaPlain, "N", false},
      {"area code coloured", 'A', true, "20\rn\r", coloured("Improper Area Code!"), "N", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open(c.colour);
    Expect e{c.colour};
    Listing(app).listToFile = true;
    // Gives the switched-on personal list an open stream to write to; a tmpfile vanishes when it
    // is closed.
    Listing(app).listFile = std::tmpfile();
    std::string sent = Run(c.keys, [&] {
      if (c.search == 'C') app.SearchByCity();
      if (c.search == 'S') app.SearchByState();
      if (c.search == 'A') app.SearchByAreaCode();
    });
    std::fclose(Listing(app).listFile);
    // Cleared at once so that the app keeps no pointer to the closed stream.
    Listing(app).listFile = nullptr;
    EXPECT_NE(sent.find(Expect::Nl(2) + c.question + e.Input(c.answerEcho)), std::string::npos);
    if (c.listed) {
      // One prompt for the refused s and one for san.
      EXPECT_EQ(CountOf(sent, kCityPrompt), 2);
      EXPECT_NE(sent.find("Total Records Found:  3"), std::string::npos);
    } else {
      EXPECT_EQ(sent.find("Found"), std::string::npos) << "no totals after giving up";
    }
    // Giving up runs no totals, so a personal list stays switched on.
    EXPECT_TRUE(Listing(app).listToFile);
    Listing(app).listToFile = false;
    Data(app).Close();
  }
}

TEST_F(SearchTest, EmptyDataFileMatchesNothing) {
  // Must come before Open, which writes whatever entries_ holds at that moment.
  entries_.clear();
  Open(false);
  Expect e{false};
  std::string sent = Run("512\r ", [&] { app.SearchByAreaCode(); });
  // Compares the complete output: with no entries the search goes from its progress line straight
  // to the no-matches text, with no listing or totals between.
  EXPECT_EQ(sent, Expect::Nl() + "Please enter area code to search for: " + e.Input("512") +
                      e.Cls() + Expect::Nl() + "Searching Database.........." + e.NoMatches());
}

}  // namespace
}  // namespace tavrin::test

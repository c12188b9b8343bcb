#include "app/listing.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "listing_fixture.h"
#include "support/app_access.h"
#include "support/expected_text.h"

namespace tavrin::test {
namespace {

TEST(FormatListingLine, LaysOutEveryColumn) {
  BbsRecord r = MakeEntry(7, "Night Owl", "Dallas", "TX", "2400", "2145550100", "PCB");
  EXPECT_EQ(FormatListingLine(r),
            "7    Night Owl             Dallas           TX  (214)555-0100  2400      PCB  ");
  EXPECT_EQ(std::string(kListingHeader).size(), 79u);
  EXPECT_EQ(std::string(kListingUnderline).size(), 79u);
}

TEST(FormatListingLine, ReferenceNumberFillsFourColumns) {
  struct Case {
    std::int16_t ref;
    const char* front;  // columns 0-4
  };
  const Case cases[] = {{1, "1    "},    {42, "42   "},    {123, "123  "},
                        {9999, "9999 "}, {12345, "1234 "}, {32767, "3276 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ref);
    BbsRecord r = MakeEntry(c.ref, "A Fairly Long Name!!", "Corpus Christi", "TX", "19200",
                            "3615550199", "OTHER");
    std::string line = FormatListingLine(r);
    ASSERT_EQ(line.size(), 78u);
    EXPECT_EQ(line.substr(0, 5), c.front);
    EXPECT_EQ(line.substr(5, 20), "A Fairly Long Name!!");
    EXPECT_EQ(line.substr(73), "OTHER");
  }
}

// A field written by another program may hold control bytes; the listing shows each as a blank,
// so no terminal receives a live escape sequence. CP437 characters (128..255) stay.
TEST(FormatListingLine, ControlBytesShowAsBlanks) {
  struct Fields {
    std::string name, city, state, baud, phone, type;
  };
  struct Case {
    const char* what;
    Fields stored;
    Fields shown;
  };
  const Case cases[] = {
      {"an escape sequence in the name",
       {"\x1b[2JEvil\x1b[5m", "Dallas", "TX", "2400", "2145550100", "PCB"},
       {" [2JEvil [5m", "Dallas", "TX", "2400", "2145550100", "PCB"}},
      {"bell, tab, DEL and NUL elsewhere",
       {"Quiet", std::string("Da\x07l\tas\x7f", 7), std::string("T\0", 2), "24\r\n",
        "214555\x1b"
        "100",
        "P\x08"
        "B"},
       {"Quiet", "Da l as ", "T ", "24  ", "214555 100", "P B"}},
      {"code page 437 characters stay",
       {"Caf\x82 \xB0\xB1\xB2",
        "Montr\x82"
        "al",
        "QC", "9600", "5145550100", "OTHER"},
       {"Caf\x82 \xB0\xB1\xB2",
        "Montr\x82"
        "al",
        "QC", "9600", "5145550100", "OTHER"}},
  };
  auto entry = [](const Fields& f) {
    return MakeEntry(1, f.name, f.city, f.state, f.baud, f.phone, f.type);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string line = FormatListingLine(entry(c.stored));
    EXPECT_EQ(line, FormatListingLine(entry(c.shown)));
    for (char ch : line) EXPECT_FALSE(IsControlByte(static_cast<unsigned char>(ch)));
  }
}

class ListMatchTest : public ListingFixture {};

// The list file shows control bytes as blanks too.
TEST_F(ListMatchTest, ListFileShowsControlBytesAsBlanks) {
  Start(false);
  std::FILE* file = std::fopen("YOURBBS.LST", "wb");
  ASSERT_NE(file, nullptr);
  Listing(app).listToFile = true;
  Listing(app).listFile = file;
  app.StartListing();
  const BbsRecord r =
      MakeEntry(3, "\x1b]0;owned\x07", "Waco\x1b[H", "TX", "300", "2545550105", "GAP");
  Run("", [&] { EXPECT_EQ(app.ListMatch(r), 1); });
  std::fclose(file);
  Listing(app).listFile = nullptr;
  std::ifstream in("YOURBBS.LST", std::ios::binary);
  const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(content.find('\x1b'), std::string::npos);
  EXPECT_EQ(content.find('\x07'), std::string::npos);
  const BbsRecord shown = MakeEntry(3, " ]0;owned ", "Waco [H", "TX", "300", "2545550105", "GAP");
  EXPECT_EQ(content, std::string(kListingHeader) + "\r\n" + kListingUnderline + "\r\n" +
                         FormatListingLine(shown) + "\r\n");
}

TEST_F(ListMatchTest, ListFileGetsHeaderOnceAndWholeFiveDigitNumbers) {
  Start(true);
  std::FILE* file = std::fopen("YOURBBS.LST", "wb");
  ASSERT_NE(file, nullptr);
  Listing(app).listToFile = true;
  Listing(app).listFile = file;
  app.StartListing();
  BbsRecord small = MakeEntry(5, "Five", "Waco", "TX", "300", "2545550105", "GAP");
  BbsRecord big = MakeEntry(12345, "Big", "Waco", "TX", "300", "2545550106", "GAP");
  std::string sent = Run("", [&] {
    EXPECT_EQ(app.ListMatch(small), 1);
    EXPECT_EQ(app.ListMatch(big), 1);
  });
  std::fclose(file);
  Listing(app).listFile = nullptr;

  EXPECT_EQ(sent, "") << "list-file mode shows nothing";
  EXPECT_EQ(Listing(app).matchesShown, 2);
  std::FILE* in = std::fopen("YOURBBS.LST", "rb");
  ASSERT_NE(in, nullptr);
  std::string content(4096, '\0');
  content.resize(std::fread(content.data(), 1, content.size(), in));
  std::fclose(in);
  std::string rest = FormatListingLine(big).substr(5);
  EXPECT_EQ(content, std::string(kListingHeader) + "\r\n" + kListingUnderline + "\r\n" +
                         FormatListingLine(small) + "\r\n" + "12345 " + rest + "\r\n");
}

TEST_F(ListMatchTest, ListFileWriteFailureIsARuntimeFailure) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  Start(false);
  std::FILE* file = std::fopen("/dev/full", "wb");
  ASSERT_NE(file, nullptr);
  Listing(app).listToFile = true;
  Listing(app).listFile = file;
  app.StartListing();
  int code = 0;
  try {
    (void)app.ListMatch(MakeEntry(1, "A", "B", "TX", "300", "2145550100", "GAP"));
  } catch (const RuntimeFailure& failure) {
    code = failure.code;
  }
  std::fclose(file);
  Listing(app).listFile = nullptr;
  EXPECT_EQ(code, kErrDiskFull);
}

TEST_F(ListMatchTest, PromptAnswers) {
  struct Case {
    const char* keys;
    std::size_t keyCount;
    bool colour;
    std::int16_t result;
    bool erased;
  };
  // A cursor key (the last two) is "any other key": one key, continuing.
  const Case cases[] = {
      {"Q", 1, false, 0, false},     {"q", 1, true, 0, false},    {"C", 1, false, 1, true},
      {"c", 1, true, 1, true},       {" ", 1, false, 1, true},    {"\r", 1, false, 1, true},
      {"x", 1, true, 1, true},       {"\0q", 2, false, 0, false}, {"\x1b[B", 3, false, 1, true},
      {"\x1bOBq", 4, true, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "keys " << std::string(c.keys, c.keyCount) << " colour " << c.colour);
    h.door.info.colourMode = c.colour ? ColourMode::kColour : ColourMode::kPlain;
    if (h.opener.line == nullptr) Start(c.colour);
    Expect e{c.colour};
    std::int16_t result = -1;
    std::string sent =
        Run(std::string_view(c.keys, c.keyCount), [&] { result = app.AskContinueQuitExtended(); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(sent, e.Prompt() + (c.erased ? Expect::Erase(32) : ""));
  }
}

TEST_F(ListMatchTest, Totals) {
  struct Case {
    const char* name;
    std::int16_t matches;
    std::int16_t lines;
    bool toFile;
    const char* keys;
    bool fileAfter;
  };
  const Case cases[] = {
      {"no match clears the list file", 0, 0, true, " ", false},
      {"a part page asks again", 5, 5, false, "C", false},
      {"a full page ends with any key", 19, 0, false, " ", false},
      {"list file ends with any key", 5, 5, true, " ", true},
  };
  for (bool colour : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << " colour " << colour);
      if (h.opener.line == nullptr) Start(colour);
      h.door.info.colourMode = colour ? ColourMode::kColour : ColourMode::kPlain;
      Expect e{colour};
      Listing(app).matchesShown = c.matches;
      Listing(app).linesOnPage = c.lines;
      Listing(app).listToFile = c.toFile;
      std::string sent = Run(c.keys, [&] { app.ShowTotals(); });
      std::string expected;
      if (c.matches == 0) {
        expected = e.NoMatches();
      } else if (c.toFile || c.lines == 0) {
        expected = e.Totals(c.matches) + e.AnyKey();
      } else {
        expected = e.Totals(c.matches) + e.Prompt() + Expect::Erase(32);
      }
      EXPECT_EQ(sent, expected);
      EXPECT_EQ(Listing(app).listToFile, c.fileAfter);
    }
  }
}

class PagingTest : public ListingFixture {
 protected:
  // A state search for TX over n Texan entries, answered with keys after the criterion.
  std::string SearchTexas(int n, bool colour, std::string_view keysAfter) {
    Start(colour);
    WriteEntries(TexasEntries(n));
    Data(app).OpenDataFile();
    return Run("tx\r" + std::string(keysAfter), [&] { app.SearchByState(); });
  }
  std::string Lines(int first, int last) const {
    std::string s;
    for (int i = first; i <= last; ++i) s += FormatListingLine(TexasEntries(last)[i - 1]) + "\r\n";
    return s;
  }
  std::string Lead(const Expect& e) const {
    return Expect::Nl() + e.Col("\x1b[0;1;36m") +
           kStatePrompt + e.Input("TX") + e.Cls() +
           Expect::Nl() + (e.colour ? "" : "Searching Database..........");
  }
};

// A file written by another program may hold more than 32,767 entries. A search that matches
// 40,000 of them lists every one under one header and totals them all.
TEST_F(PagingTest, FortyThousandMatchesAreCountedWhole) {
  constexpr int kMatches = 40000;
  const int prompts = kMatches / 19;
  // The caller answers each prompt as it comes (the line holds at most 1,023 unread bytes); the
  // last page of five entries is followed by the totals and the prompt once more.
  int answersLeft = prompts + 1;
  h.clock.onWait = [&] {
    if (answersLeft > 0 && h.Line().incoming.empty()) {
      h.Type("c");
      --answersLeft;
    }
  };
  const std::string sent = SearchTexas(kMatches, false, "");
  EXPECT_EQ(answersLeft, 0);
  EXPECT_EQ(CountOf(sent, kListingHeader), 1);
  EXPECT_EQ(CountOf(sent, "Austin"), kMatches);
  EXPECT_EQ(CountOf(sent, kNoMatches), 0);
  Expect e{false};
  EXPECT_NE(sent.find(e.Totals(kMatches) + e.Prompt()), std::string::npos);
}

TEST_F(PagingTest, NineteenMatchesEndWithAnyKey) {
  Expect e{false};
  std::string sent = SearchTexas(19, false, "C ");
  EXPECT_EQ(sent, Lead(e) + e.Cls() + e.Header() + Lines(1, 19) + e.Prompt() + Expect::Erase(32) +
                      e.Totals(19) + e.AnyKey());
}

TEST_F(PagingTest, TwentyMatchesAskAgainAfterTheTotals) {
  Expect e{false};
  std::string sent = SearchTexas(20, false, "\r ");
  EXPECT_EQ(sent, Lead(e) + e.Cls() + e.Header() + Lines(1, 19) + e.Prompt() + Expect::Erase(32) +
                      Lines(20, 20) + e.Totals(20) + e.Prompt() + Expect::Erase(32));
}

TEST_F(PagingTest, QuittingASearchShowsTotalsAndAnyKey) {
  Expect e{false};
  std::string sent = SearchTexas(45, false, "q ");
  EXPECT_EQ(sent,
            Lead(e) + e.Cls() + e.Header() + Lines(1, 19) + e.Prompt() + e.Totals(19) + e.AnyKey());
}

TEST_F(PagingTest, SecondPageHasNoHeaderAndColourIsRestored) {
  Expect e{true};
  std::string sent = SearchTexas(38, true, "cc ");
  std::string afterFirstPrompt = e.Prompt() + Expect::Erase(32) + "\x1b[0;1;36m";
  std::size_t at = sent.find(afterFirstPrompt);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(
      sent.substr(at + afterFirstPrompt.size()),
      Lines(20, 38) + e.Prompt() + Expect::Erase(32) + "\x1b[0;1;36m" + e.Totals(38) + e.AnyKey());
  EXPECT_EQ(CountOf(sent, kListingHeader), 1);
}

TEST_F(PagingTest, ExtendedAtThePromptContinuesBelowTheView) {
  Start(false);
  std::vector<BbsRecord> entries = TexasEntries(20);
  WriteEntries(entries);
  LongDescRecord desc = MakeDesc(3, "Three's description");
  WriteDescs({MakeDesc(1, "One"), MakeDesc(2, "Two"), desc});
  Data(app).OpenDataFile();
  Expect e{false};
  std::string sent = Run("tx\re3\rn\r ", [&] { app.SearchByState(); });
  EXPECT_EQ(sent, Lead(e) + e.Cls() + e.Header() + Lines(1, 19) + e.Prompt() +
                      ExtendedViewFromListing(e, entries[2], desc) + Lines(20, 20) + e.Totals(20) +
                      e.Prompt() + Expect::Erase(32));
}

class ProgressTest : public ListingFixture {};

TEST_F(ProgressTest, DotsTurnRedAndTheEleventhCallRedrawsTheLabel) {
  Start(true);
  const std::string label = "\x1b[3;1H\x1b[0;1;32mSearching Database\x1b[0;1;33m..........";
  auto dot = [](int column) { return "\x1b[0;1;31m\x1b[3;" + std::to_string(column) + "H."; };
  std::string expected = label + dot(19);
  for (int column = 20; column <= 28; ++column) expected += dot(column);
  expected += label + dot(19) + dot(20);
  std::string sent = Run("", [&] {
    app.StartListing();
    for (int call = 1; call <= 12; ++call) app.ShowSearchProgress();
  });
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(h.Row(2).substr(0, 28), "Searching Database..........");
}

TEST_F(ProgressTest, ShownOnlyInColourWhileNothingHasMatched) {
  std::vector<BbsRecord> entries = TexasEntries(6);
  entries[0].phone = entries[1].phone = "2145550100";
  entries[3].phone = "2145550101";
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour);
    if (h.opener.line == nullptr) Start(colour);
    h.door.info.colourMode = colour ? ColourMode::kColour : ColourMode::kPlain;
    WriteEntries(entries);
    Data(app).OpenDataFile();
    std::string sent = Run("512\r ", [&] { app.SearchByAreaCode(); });
    Data(app).Close();
    if (colour) {
      // Records 1 to 3 are read before the first match.
      EXPECT_EQ(CountOf(sent, "\x1b[3;1H"), 1);
      EXPECT_EQ(CountOf(sent, "\x1b[3;"), 4);
      EXPECT_NE(sent.find("\x1b[3;21H."), std::string::npos);
    } else {
      EXPECT_EQ(sent.find('\x1b'), std::string::npos) << "a plain caller got an escape";
      EXPECT_NE(sent.find("Searching Database.........."), std::string::npos);
    }
    EXPECT_NE(sent.find("Total Records Found:  3"), std::string::npos);
  }
}

}  // namespace
}  // namespace tavrin::test

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/bbs_app.h"
#include "app/box_menu.h"
#include "door/colours.h"
#include "drivers/ascii.h"

namespace tavrin {

namespace {

using namespace colour;

// The coloured menu's inner lines; the cursor moves forward ("ESC[nC") over runs of blanks.
constexpr auto kMenuTitle = Join("   ", kFgCyan, "Please Choose Search Field Below   ", kFgGreen);
constexpr auto kMenuCityBaud = Join(
    "  ", kFgWhite, "[", kFgRed, "C", kFgWhite, "]", kFgYellow, "ity String", cursor::kRight<7>,
    kFgWhite, "[", kFgRed, "B", kFgWhite, "]", kFgYellow, "aud Rate", cursor::kRight<5>, kFgGreen);
constexpr auto kMenuStateArea = Join(
    "  ", kFgWhite, "[", kFgRed, "S", kFgWhite, "]", kFgYellow, "tate Code", cursor::kRight<8>,
    kFgWhite, "[", kFgRed, "A", kFgWhite, "]", kFgYellow, "rea Code", cursor::kRight<5>, kFgGreen);
constexpr auto kMenuType = Join("  ", kFgWhite, "[", kFgRed, "T", kFgWhite, "]", kFgYellow,
                                "ype Software", cursor::kRight<21>, kFgGreen);

std::string SearchMenuText(bool colour) {
  return BoxMenuText(
      38,
      {BoxLine::Text("   Please Choose Search Field Below   ", kMenuTitle), BoxLine::Divider(),
       BoxLine::Text("  [C]ity String       [B]aud Rate     ", kMenuCityBaud), BoxLine::Gap(),
       BoxLine::Text("  [S]tate Code        [A]rea Code     ", kMenuStateArea), BoxLine::Gap(),
       BoxLine::Text("  [T]ype Software                     ", kMenuType)},
      colour);
}

using ascii::EqualIgnoringCase;
using ascii::WithoutTrailingBlanks;

// How one typed criterion is asked for: its buffer size, its minimum, the letter case it is
// typed in, and its texts.
struct CriterionPrompt {
  std::size_t maxLength;
  std::size_t minLength;
  LetterCase letters;
  std::string_view prompt;
  std::string_view improperText;  // the coloured retry question's own words
  std::string_view retryPlain;
};

constexpr CriterionPrompt kCityPrompt{
    .maxLength = 23,
    .minLength = 2,
    .letters = LetterCase::kAsTyped,
    .prompt = "Please enter city to search for: ",
    .improperText = "Improper City!",
    .retryPlain = "Improper City! Do you wish to continue? (Y/n) "};
constexpr CriterionPrompt kStatePrompt{
    .maxLength = 2,
    .minLength = 2,
    .letters = LetterCase::kRaised,
    .prompt = "Please enter two letter state code to search for: ",
    .improperText = "Improper State Code!",
    .retryPlain = "Improper State Code! Do you wish to continue? (Y/n) "};
// Its plain question has no question mark after "continue".
constexpr CriterionPrompt kAreaCodePrompt{
    .maxLength = 3,
    .minLength = 3,
    .letters = LetterCase::kRaised,
    .prompt = "Please enter area code to search for: ",
    .improperText = "Improper Area Code!",
    .retryPlain = "Improper Area Code! Do you wish to continue (Y/n) "};

// Asks until the criterion is long enough; nullopt when the caller gives up at the retry
// question.
std::optional<std::string> AskCriterion(Door& door, const CriterionPrompt& ask) {
  for (;;) {
    std::string criterion(ask.maxLength, ' ');
    std::string answer = " ";
    door.Screen().NewLines(1);
    door.Screen().PrintColour(kCyan);
    door.Screen().Print(ask.prompt);
    door.LineInput(criterion, ask.letters);
    if (criterion.size() >= ask.minLength) return criterion;

    door.Screen().NewLines(2);
    const std::string retry = kRed + std::string(ask.improperText) + kYellow +
                              "  Do you wish to continue? (" + kRed + "Y" + kYellow + "/n)";
    door.Screen().ShowPrompt(Prompt{ask.retryPlain, retry});
    door.LineInput(answer);
    if (answer == "N") return std::nullopt;
  }
}

}  // namespace

// The totals are the caller's.
template <class Matches>
void BbsApp::ScanForMatches(Matches matches) {
  const bool colour = Colour();
  screen_.ClearScreen();
  screen_.NewLines(1);
  if (!colour) screen_.Print("Searching Database..........");
  const std::int32_t count = data_.Count();
  BbsRecord record;
  // The test looks at the stored bytes, a block of them at a time; only a match is decoded for
  // the listing_. Listing it may read the file again (an extended view from the paging prompt),
  // so the block is fetched anew after every match.
  for (std::int32_t n = 1; n <= count;) {
    const std::span<const std::uint8_t> block = data_.EntriesFrom(n);
    const std::uint8_t* entry = block.data();
    const std::uint8_t* const end = entry + block.size();
    for (; entry != end; entry += BbsRecord::kSize, ++n) {
      if (colour && listing_.matchesShown <= 0) ShowSearchProgress();
      if (matches(ViewBbsRecord(
              std::span<const std::uint8_t, BbsRecord::kSize>(entry, BbsRecord::kSize))))
        break;
    }
    if (entry == end) continue;
    DecodeBbsRecordInto(std::span<const std::uint8_t, BbsRecord::kSize>(entry, BbsRecord::kSize),
                        record);
    ++n;
    if (ListMatch(record) == 0) break;
  }
}

void BbsApp::SearchMenu() {
  std::string selection = " ";
  screen_.NewLines(5);
  screen_.Print(SearchMenuText(Colour()), NewLine::kYes);
  screen_.NewLines(2);
  screen_.PrintColour(kCyan);
  screen_.Print("Your Selection: ");
  door_.LineInput(selection);
  screen_.NewLines(1);

  if (selection == "S") {
    SearchByState();
  } else if (selection == "C") {
    SearchByCity();
  } else if (selection == "A") {
    SearchByAreaCode();
  } else if (selection == "B") {
    SearchByMaxBaud();
  } else if (selection == "T") {
    SearchByBbsType();
  }
  // Enter alone cancels a personal list; a letter that names no search leaves it as it was.
  if (selection.empty()) listing_.listToFile = false;
}

void BbsApp::SearchByCity() {
  StartListing();
  std::optional<std::string> city = AskCriterion(door_, kCityPrompt);
  if (!city) return;
  // A prefix test ignoring letter case; a criterion wider than the field never matches.
  ScanForMatches([&city](const BbsRecordView& record) {
    return record.city.size() >= city->size() &&
           EqualIgnoringCase(record.city.substr(0, city->size()), *city);
  });
  ShowTotals();
}

void BbsApp::SearchByState() {
  StartListing();
  std::optional<std::string> state = AskCriterion(door_, kStatePrompt);
  if (!state) return;
  ScanForMatches([&state](const BbsRecordView& record) { return record.state == *state; });
  ShowTotals();
}

void BbsApp::SearchByAreaCode() {
  StartListing();
  std::optional<std::string> areaCode = AskCriterion(door_, kAreaCodePrompt);
  if (!areaCode) return;
  ScanForMatches(
      [&areaCode](const BbsRecordView& record) { return record.phone.substr(0, 3) == *areaCode; });
  ShowTotals();
}

void BbsApp::SearchByMaxBaud() {
  StartListing();
  const std::string code = ChooseMaxBaud();
  ScanForMatches([&code](const BbsRecordView& record) {
    return WithoutTrailingBlanks(record.maxBaud) == code;
  });
  ShowTotals();
}

void BbsApp::SearchByBbsType() {
  StartListing();
  const std::string code = ChooseBbsType();
  ScanForMatches([&code](const BbsRecordView& record) {
    return WithoutTrailingBlanks(record.bbsType) == code;
  });
  ShowTotals();
}

}  // namespace tavrin

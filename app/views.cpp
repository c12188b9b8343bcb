#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "app/bbs_app.h"
#include "door/colours.h"
#include "door/text_file.h"

namespace tavrin {

namespace {

using namespace colour;

constexpr auto kContinueColoured =
    Join(kGreen, "Do you wish to continue ", kYellow, "(", kRed, "Y", kYellow, "/n) ");
constexpr Prompt kContinueQuestion{"Do you wish to continue (Y/n) ", kContinueColoured};
constexpr auto kViewAnotherColoured =
    Join(kGreen, "Would you like to view another? ", kFgYellow, "(y/", kFgRed, "N", kFgYellow, ") ",
         kFgGreen, ":", kReset);
constexpr Prompt kViewAnotherQuestion{"Would you like to view another? (y/N) : ",
                                      kViewAnotherColoured};

constexpr std::string_view kNotAvailable =
    "Sorry, extended description is not available for that record.";

// Closes the data file on every way out of the command that opened it.
class DataFileCloser {
 public:
  explicit DataFileCloser(DataFile& file) : file_(file) {}
  ~DataFileCloser() { file_.Close(); }
  DataFileCloser(const DataFileCloser&) = delete;
  DataFileCloser& operator=(const DataFileCloser&) = delete;

 private:
  DataFile& file_;
};

}  // namespace

void BbsApp::ViewAll() {
  StartListing();
  const std::int32_t count = data.OpenDataFile();
  DataFileCloser closer(data);
  for (std::int32_t n = 1; n <= count; ++n) {
    if (listing.matchesShown <= 0 && Colour()) ShowSearchProgress();
    ShowListingEntry(data.ReadEntry(n));
    if (listing.linesOnPage > 18) {
      // Quitting leaves linesOnPage at 19, so the totals ask once more.
      if (AskContinueQuitExtended() == 0) break;
      listing.linesOnPage = 0;
      door_.PrintColour(kCyan);
    }
  }
  ShowTotals();
  door_.NewLines(1);
}

void BbsApp::ExtendedView(bool fromMainMenu) {
  if (fromMainMenu) {
    door_.ClearScreen();
    door_.PrintColour(kCyan);
    door_.NewLines(1);
    door_.PrintText("To use this function you must know the reference number", 0, 1);
    door_.PrintText("of the board you wish to view. You may get this number", 0, 1);
    door_.PrintText("from any of the listing functions.", 0, 1);
    door_.NewLines(1);
    door_.ShowPrompt(kContinueQuestion);
    std::string answer = " ";
    door_.LineInput(answer);
    if (answer == "N") return;
  }

  for (;;) {
    std::string number;
    while (number.empty()) {
      door_.NewLines(1);
      door_.PrintColour(kCyan);
      door_.PrintText("Please enter the reference number you wish to view: ", 0, 0);
      number = "    ";
      door_.LineInput(number);
    }
    const auto n = static_cast<std::int32_t>(
        LeadingNumber(number, 0, std::numeric_limits<std::int32_t>::max()));

    // The entry and its description come from the pair of files a listing in progress opened
    // (the main menu's view opens its own), so that both are as they were then. The range is
    // the count of longdesc.dat.
    DataFile opened;
    if (fromMainMenu || !data.IsOpen()) opened.OpenDataFile();
    DataFile& files = opened.IsOpen() ? opened : data;
    const LongDescLookup desc = files.FindLongDesc(n);
    if (desc.kind == LongDescLookup::Kind::kOutOfRange) {
      door_.NewLines(2);
      door_.PrintColour(kRed);
      door_.PrintText("Sorry, that number is out of range!", 1, 1);
      door_.NewLines(2);
      door_.PressAnyKey();
      return;
    }

    // A number within longdesc.dat can still lie beyond the last entry when the files were
    // written by something else or damaged; it is answered as not available instead of
    // reading past the end of tavrin.dat.
    std::optional<BbsRecord> entry;
    if (desc.kind == LongDescLookup::Kind::kFound && n <= files.Count()) entry = files.ReadEntry(n);
    opened.Close();
    if (!entry) {
      door_.PrintColour(kGreen);
      door_.PrintText(kNotAvailable, 0, 1);
      door_.NewLines(2);
      door_.PressAnyKey();
      return;
    }

    door_.ClearScreen();
    door_.NewLines(1);
    door_.PrintColour(kGreen);
    door_.PrintText("Here is the extended information that you requested:", 0, 1);
    door_.NewLines(1);
    // Fields are shown with their control bytes as blanks (another program may have written
    // the files).
    door_.PrintColour(kCyan);
    door_.PrintText("BBS Name    : " + ShownField(entry->name), 0, 1);
    door_.PrintText("City        : " + ShownField(entry->city), 0, 1);
    door_.PrintText("State       : " + ShownField(entry->state), 0, 1);
    door_.PrintText("Phone Number: " + ShownField(FormatPhone(entry->phone)), 0, 1);
    door_.PrintText("Max Baud    : " + ShownField(entry->maxBaud), 0, 1);
    door_.PrintText("BBS Type    : " + ShownField(entry->bbsType), 0, 1);
    door_.PrintText("Entered By  : " + ShownField(entry->enteredBy), 0, 1);
    door_.PrintText("Date Entered: " + ShownField(FormatDateEntered(entry->dateEntered)), 0, 1);
    door_.NewLines(1);
    door_.PrintColour(kGreen);
    door_.PrintText("Extended Information", 0, 1);
    door_.PrintColour(kCyan);
    door_.NewLines(1);
    for (const std::string& line : desc.lines) door_.PrintText(ShownField(line), 0, 1);
    door_.NewLines(2);
    door_.ShowPrompt(kViewAnotherQuestion);
    std::string again = " ";
    door_.LineInput(again);
    if (again != "Y") return;
  }
}

}  // namespace tavrin

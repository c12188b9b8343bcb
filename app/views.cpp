#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "app/bbs_app.h"
#include "app/data_file_closer.h"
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

}  // namespace

void BbsApp::ViewAll() {
  StartListing();
  const std::int32_t count = data_.OpenDataFile();
  DataFileCloser closer(data_);
  for (std::int32_t n = 1; n <= count; ++n) {
    if (listing_.matchesShown <= 0 && Colour()) ShowSearchProgress();
    ShowListingEntry(data_.ReadEntry(n));
    if (listing_.linesOnPage > 18) {
      // Quitting leaves linesOnPage at 19, so the totals ask once more.
      if (AskContinueQuitExtended() == 0) break;
      listing_.linesOnPage = 0;
      screen_.PrintColour(kCyan);
    }
  }
  ShowTotals();
  screen_.NewLines(1);
}

void BbsApp::ExtendedView(bool fromMainMenu) {
  if (fromMainMenu) {
    screen_.ClearScreen();
    screen_.PrintColour(kCyan);
    screen_.NewLines(1);
    screen_.Print("To use this function you must know the reference number", NewLine::kYes);
    screen_.Print("of the board you wish to view. You may get this number", NewLine::kYes);
    screen_.Print("from any of the listing functions.", NewLine::kYes);
    screen_.NewLines(1);
    screen_.ShowPrompt(kContinueQuestion);
    std::string answer = " ";
    door_.LineInput(answer);
    if (answer == "N") return;
  }

  for (;;) {
    std::string number;
    while (number.empty()) {
      screen_.NewLines(1);
      screen_.PrintColour(kCyan);
      screen_.Print("Please enter the reference number you wish to view: ");
      number = "    ";
      door_.LineInput(number);
    }
    const auto n = static_cast<std::int32_t>(
        LeadingNumber(number, 0, std::numeric_limits<std::int32_t>::max()));

    // The entry and its description come from the pair of files a listing in progress opened
    // (the main menu's view opens its own), so that both are as they were then. The range is
    // the count of longdesc.dat.
    DataFile opened;
    if (fromMainMenu || !data_.IsOpen()) opened.OpenDataFile();
    DataFile& files = opened.IsOpen() ? opened : data_;
    const LongDescLookup desc = files.FindLongDesc(n);
    if (desc.kind == LongDescLookup::Kind::kOutOfRange) {
      screen_.NewLines(2);
      screen_.PrintColour(kRed);
      screen_.Print("Sorry, that number is out of range!", NewLine::kYes, Bell::kYes);
      screen_.NewLines(2);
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
      screen_.PrintColour(kGreen);
      screen_.Print(kNotAvailable, NewLine::kYes);
      screen_.NewLines(2);
      door_.PressAnyKey();
      return;
    }

    screen_.ClearScreen();
    screen_.NewLines(1);
    screen_.PrintColour(kGreen);
    screen_.Print("Here is the extended information that you requested:", NewLine::kYes);
    screen_.NewLines(1);
    // Fields are shown with their control bytes as blanks (another program may have written
    // the files).
    screen_.PrintColour(kCyan);
    screen_.Print("BBS Name    : " + ShownField(entry->name), NewLine::kYes);
    screen_.Print("City        : " + ShownField(entry->city), NewLine::kYes);
    screen_.Print("State       : " + ShownField(entry->state), NewLine::kYes);
    screen_.Print("Phone Number: " + ShownField(FormatPhone(entry->phone)), NewLine::kYes);
    screen_.Print("Max Baud    : " + ShownField(entry->maxBaud), NewLine::kYes);
    screen_.Print("BBS Type    : " + ShownField(entry->bbsType), NewLine::kYes);
    screen_.Print("Entered By  : " + ShownField(entry->enteredBy), NewLine::kYes);
    screen_.Print("Date Entered: " + ShownField(FormatDateEntered(entry->dateEntered)),
                NewLine::kYes);
    screen_.NewLines(1);
    screen_.PrintColour(kGreen);
    screen_.Print("Extended Information", NewLine::kYes);
    screen_.PrintColour(kCyan);
    screen_.NewLines(1);
    for (const std::string& line : desc.lines) screen_.Print(ShownField(line), NewLine::kYes);
    screen_.NewLines(2);
    screen_.ShowPrompt(kViewAnotherQuestion);
    std::string again = " ";
    door_.LineInput(again);
    if (again != "Y") return;
  }
}

}  // namespace tavrin

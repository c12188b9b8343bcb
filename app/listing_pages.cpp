/*
 * Sends matching entries one at a time to the screen or to an open list file, and closes a search
 * with its totals. A search calls StartListing once, then ListMatch for each match, then
 * ShowTotals. They share listing_: matchesShown tells whether the header is still due, and
 * linesOnPage when to pause. ListMatch returns 0 to stop the scan and 1 to go on.
 */
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "app/bbs_app.h"
#include "app/listing.h"
#include "door/colours.h"
#include "door/errors.h"

namespace tavrin {

namespace {

constexpr std::int16_t kEntriesPerPage = 19;
constexpr std::int16_t kPromptEraseWidth = 32;

using namespace colour;

constexpr auto kPagingColoured =
    Join(kYellow, "[", kFgRed, "C", kFgYellow, "]", kFgGreen, "ontinue ", kFgYellow, "[", kFgRed,
         "Q", kFgYellow, "]", kFgGreen, "uit ", kFgYellow, "[", kFgRed, "E", kFgYellow, "]",
         kFgGreen, "xtended :", kReset, " ");
constexpr Prompt kPagingPrompt{"[C]ontinue [Q]uit [E]xtended: ", kPagingColoured};

constexpr auto kProgressLabel = Join(kGreen, "Searching Database", kYellow, "..........");
constexpr int kProgressRow = 3;
constexpr std::int16_t kProgressFirstDot = 19;
constexpr std::int16_t kProgressLastDot = 28;
constexpr std::int16_t kProgressRestart = 3;

void WriteListLine(std::FILE* file, std::string_view text) {
  // A null stream is reported as EBADF, by the same route as a failed write.
  if (file == nullptr) FailWithErrno(EBADF);
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size() ||
      std::fwrite("\r\n", 1, 2, file) != 2) {
    FailWithErrno(errno);
  }
}

}  // namespace

void BbsApp::StartListing() {
  // Only the counters start over; listToFile and listFile keep their values, so a list already
  // chosen outlasts this reset.
  listing_.matchesShown = 0;
  listing_.linesOnPage = 0;
  listing_.progressColumn = 0;
}

std::int16_t BbsApp::ListMatch(const BbsRecord& record) {
  if (listing_.listToFile) {
    // The header waits for the first match, so a search without matches writes nothing to the list
    // file.
    if (listing_.matchesShown < 1) {
      WriteListLine(listing_.listFile, kListingHeader);
      WriteListLine(listing_.listFile, kListingUnderline);
    }
    WriteListLine(listing_.listFile, ListFileLine(record));
    // Flushed per line so a full disk is reported here, while the line is being written.
    if (std::fflush(listing_.listFile) != 0) FailWithErrno(errno);
    ++listing_.matchesShown;
    return 1;
  }

  ShowListingEntry(record);
  // The 19th entry brings up the prompt and the count returns to 0, so the 20th starts a new page.
  // matchesShown runs on, which keeps the header from being repeated.
  if (listing_.linesOnPage >= kEntriesPerPage) {
    std::int16_t answer = AskContinueQuitExtended();
    listing_.linesOnPage = 0;
    // Entry lines set no colour themselves; the header's cyan has to be restored after the prompt.
    screen_.PrintColour(kCyan);
    return answer;
  }
  return 1;
}

void BbsApp::ShowListingEntry(const BbsRecord& record) {
  if (listing_.matchesShown <= 0) {
    screen_.ClearScreen();
    screen_.PrintColour(kCyan);
    screen_.Print(kListingHeader, NewLine::kYes);
    screen_.Print(kListingUnderline, NewLine::kYes);
  }
  screen_.Print(FormatListingLine(record), NewLine::kYes);
  ++listing_.matchesShown;
  ++listing_.linesOnPage;
}

std::int16_t BbsApp::AskContinueQuitExtended() {
  screen_.ShowPrompt(kPagingPrompt);
  std::int16_t key = kKeyNone;
  while (key == kKeyNone) key = door_.GetKey();
  // Q alone stops the listing. Each other key goes on, E after its extended view.
  if (key == 'Q') return 0;
  if (key == 'E') {
    ExtendedView(false);
    return 1;
  }
  screen_.EraseChars(kPromptEraseWidth);
  return 1;
}

void BbsApp::ShowTotals() {
  screen_.NewLines(1);
  if (listing_.matchesShown <= 0) {
    screen_.PrintColour(kRed);
    screen_.Print("Sorry, No Matches Found.", NewLine::kYes);
    listing_.listToFile = false;
    screen_.NewLines(2);
    door_.PressAnyKey();
    return;
  }
  screen_.PrintColour(kGreen);
  screen_.Print("Total Records Found:  " + std::to_string(listing_.matchesShown), NewLine::kYes);
  screen_.NewLines(1);
  // linesOnPage is 0 when the last match filled a page or the caller has just quit, so the paging
  // prompt is not asked twice in a row. Otherwise its answer is dropped, as no entries are left to
  // stop.
  if (listing_.listToFile || listing_.linesOnPage <= 0) {
    door_.PressAnyKey();
  } else {
    (void)AskContinueQuitExtended();
  }
}

void BbsApp::ShowSearchProgress() {
  std::int16_t& column = listing_.progressColumn;
  // From 0 the label is drawn and the first red dot lands in column 19. Later calls move right to
  // column 28, then the column falls back to 3, so the next call redraws the label over the red
  // dots and starts again at 19.
  if (column <= kProgressRestart) {
    screen_.LocateBoth(kProgressRow, 1);
    screen_.Print(kProgressLabel);
  }
  if (column < kProgressFirstDot) column = kProgressFirstDot - 1;
  ++column;
  screen_.PrintColour(kRed);
  screen_.LocateBoth(kProgressRow, column);
  screen_.Print(".");
  if (column >= kProgressLastDot) column = kProgressRestart;
}

}  // namespace tavrin

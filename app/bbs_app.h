#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "app/listing.h"
#include "directory/data_file.h"
#include "directory/records.h"
#include "door/door.h"

namespace tavrin {

namespace test {
struct BbsAppAccess;
}

// The BBS directory application: the main loop and every command, on top of the door layer.
class BbsApp {
 public:
  explicit BbsApp(Door& door) : door_(door), screen_(door.Screen()) {}

  // --- Program entry and main loop (main_loop.cpp) ---
  // Start-up, help question and main loop; ends by throwing DoorExit.
  [[noreturn]] void RunDoor(std::string_view commandTail);
  // The main loop alone, after start-up (tests enter here).
  [[noreturn]] void MainLoop();
  void ShowMainMenu();
  void ShowHelp();
  // Shows the error text, waits, shuts the port and ends (throws DoorExit).
  [[noreturn]] void FatalErrorHandler(int code);

  // --- Listing and paging (listing.cpp) ---
  // 1 go on, 0 stop.
  std::int16_t ListMatch(const BbsRecord& record);
  // The header before the first entry of a listing, then the entry's line, counted.
  void ShowListingEntry(const BbsRecord& record);
  std::int16_t AskContinueQuitExtended();
  void ShowTotals();
  void ShowSearchProgress();
  void StartListing();

  // --- Views (views.cpp) ---
  void ViewAll();
  void ExtendedView(bool fromMainMenu);

  // --- Searches (search.cpp) ---
  void SearchMenu();
  void SearchByCity();
  void SearchByMaxBaud();
  void SearchByState();
  void SearchByAreaCode();
  void SearchByBbsType();

  // --- Personal list archive (archive.cpp) ---
  void ZipPersonalList();

  // --- Add-a-BBS form (add_form.cpp) ---
  // False, after telling the caller in one line that boards cannot be added now (and the
  // sysop why), when the door's user cannot write the directory files.
  bool BoardsCanBeAdded();
  void AddEntryForm();
  std::string EnterPhoneNumber();
  std::string ChooseMaxBaud();
  std::string ChooseBbsType();

  // --- Extended description editor (desc_editor.cpp) ---
  void EnterLongDesc();
  // Types one line; returns with the line, carry-over and column updated.
  void EditDescLine(std::string& line, std::string& carryOver, std::int16_t& column,
                    bool lastLine);
  void LongDescMenu();
  void ChangeDescLine();
  static std::string ReplaceAll(std::string text, std::string_view search,
                                std::string_view replacement);

  // The directory BBSLIST.ZIP is made in: line 4 of the configuration or -A, with the node put
  // in. RunDoor sets it; a run entered at MainLoop is given one here.
  const std::string& ArchiveDirectory() const { return archiveDirectory_; }
  void SetArchiveDirectory(std::string directory) { archiveDirectory_ = std::move(directory); }

 private:
  // The tests' look at the state of a dialogue in progress.
  friend struct test::BbsAppAccess;

  bool Colour() const { return door_.InColour(); }
  // The listing of one search: every record in order, each match handed to ListMatch, until
  // the last record or until the caller quits at the paging prompt.
  template <class Matches>
  void ScanForMatches(Matches matches);

  Door& door_;
  // The caller's screen of the session: every text the application shows goes there.
  CallerScreen& screen_;
  ListingState listing_;
  DataFile data_;
  std::string archiveDirectory_;
  // The entry being added and its description.
  BbsRecord newEntry_;
  LongDescRecord newDesc_;
};

// The program's entry: builds the real platform, runs the door, returns 0 in every ending.
int RunMain(int argc, char** argv);

}  // namespace tavrin

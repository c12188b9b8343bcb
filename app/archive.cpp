#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "app/bbs_app.h"

namespace tavrin {

namespace {

constexpr const char* kListFileName = "YOURBBS.LST";
constexpr const char* kArchiveName = "BBSLIST.ZIP";

constexpr const char* kZippedMessage[] = {
    "    Your Personalized BBS list has been zipped up and is ready to be",
    " downloaded as BBSLIST.ZIP.  You may download your file from the file",
    " area on the main board.  The file will not appear in any directory",
    " lists so please make a note of the name and download the file before",
    " you log off.  It may not be there when you log on again.",
};

// Keeps YOURBBS.LST open as the listing's list file; on every way out of the zip, an ending of
// the door included, the file is closed and the listing forgets it.
class ListFileGuard {
 public:
  explicit ListFileGuard(ListingState& listing) : listing_(listing) {}
  ~ListFileGuard() {
    if (listing_.listFile != nullptr) std::fclose(listing_.listFile);
    listing_.listFile = nullptr;
    listing_.listToFile = false;
  }
  ListFileGuard(const ListFileGuard&) = delete;
  ListFileGuard& operator=(const ListFileGuard&) = delete;

  // Closes the file; a write that failed only when the buffer was flushed fails here.
  void Close() {
    std::FILE* file = listing_.listFile;
    listing_.listFile = nullptr;
    if (file != nullptr && std::fclose(file) != 0) FailWithErrno(errno);
  }

 private:
  ListingState& listing_;
};

}  // namespace

void BbsApp::ZipPersonalList() {
  listing.listToFile = true;
  // Run without a shell: the archive directory is a separate argument, never parsed.
  const std::string program = door_.Runner().Exists("pkzip") ? "pkzip" : "zip";
  const std::vector<std::string> argv{program, archiveDirectory + "/" + kArchiveName,
                                      kListFileName};

  if (Door::FileTest(kListFileName) == 0 && std::remove(kListFileName) != 0) {
    FailWithErrno(errno);
  }
  ListFileGuard guard(listing);
  listing.listFile = std::fopen(kListFileName, "wb");
  if (listing.listFile == nullptr) FailWithErrno(errno);

  SearchMenu();

  if (!listing.listToFile) {
    guard.Close();
    return;
  }
  listing.listToFile = false;
  guard.Close();
  // The archiver's outcome is not examined: a missing or failing archiver does not stop the door.
  // A call that ends meanwhile (hang-up, SIGTERM, SIGHUP) stops the archiver instead of
  // waiting for it, and ends the door: the archive is of no use to a caller who has left, and
  // hosts kill doors that linger. What the caller is to see goes out before the wait.
  door_.FlushOutput();
  (void)door_.Runner().Run(
      argv, ProgramRunner::Mode::kQuiet, [this] { return door_.CallOver(); }, "");
  if (door_.CallOver()) door_.EndOverCall();

  door_.DrawStatus(0);
  door_.ClearScreen();
  door_.NewLines(2);
  door_.PrintColour("\x1b[0;1;32m");
  for (const char* line : kZippedMessage) door_.PrintText(line, 0, 1);
  door_.NewLines(2);
  door_.PressAnyKey();
}

}  // namespace tavrin

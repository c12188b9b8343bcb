#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "app/bbs_app.h"
#include "door/colours.h"

namespace tavrin {

namespace {

constexpr const char* kListFileName = "YOURBBS.LST";
constexpr const char* kArchiveName = "BBSLIST.ZIP";
constexpr const char* kArchiveStem = "BBSLIST";

constexpr const char* kZippedMessage[] = {
    "    Your Personalized BBS list has been zipped up and is ready to be",
    " downloaded as BBSLIST.ZIP.  You may download your file from the file",
    " area on the main board.  The file will not appear in any directory",
    " lists so please make a note of the name and download the file before",
    " you log off.  It may not be there when you log on again.",
};

namespace fs = std::filesystem;

// A directory of this run's own for its personal list, made in the system's temporary
// directory (TMPDIR) and removed with everything in it on every way out of the zip (an ending
// of the door and a fatal error unwind through here too). Nodes zipping at the same time each
// write and pack their own YOURBBS.LST.
class PrivateDir {
 public:
  PrivateDir() {
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) FailWithErrno(ec.value());
    std::string pattern = (temp / "tavrin-list-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) FailWithErrno(errno);
    path_ = pattern;
  }
  ~PrivateDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  PrivateDir(const PrivateDir&) = delete;
  PrivateDir& operator=(const PrivateDir&) = delete;

  const fs::path& Path() const { return path_; }
  // The random part of its name, unique on this machine while the directory exists.
  std::string Tag() const { return path_.filename().string().substr(sizeof "tavrin-list-" - 1); }

 private:
  fs::path path_;
};

// The archiver writes under a temporary name in the archive directory, which is renamed to
// BBSLIST.ZIP once the archiver has finished well, so a download never meets half an archive.
// A temporary archive still there on the way out (the archiver failed or was stopped) goes.
class TemporaryArchive {
 public:
  explicit TemporaryArchive(fs::path path) : path_(std::move(path)) { ::unlink(path_.c_str()); }
  ~TemporaryArchive() { ::unlink(path_.c_str()); }
  TemporaryArchive(const TemporaryArchive&) = delete;
  TemporaryArchive& operator=(const TemporaryArchive&) = delete;

  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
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
  PrivateDir privateDir;
  const fs::path listPath = privateDir.Path() / kListFileName;
  // The archiver runs in the private directory, so the archive's path is made absolute
  // against the door's own working directory. Its name keeps the .ZIP extension, so that
  // neither archiver adds one; the leading dot keeps it out of directory listings.
  const fs::path archive = fs::absolute(archiveDirectory + "/" + kArchiveName);
  TemporaryArchive temporary(archive.parent_path() /
                             ("." + std::string(kArchiveStem) + "-" + privateDir.Tag() + ".ZIP"));
  // Run without a shell: the archive directory is a separate argument, never parsed.
  const std::string program = door_.Runner().Exists("pkzip") ? "pkzip" : "zip";
  const std::vector<std::string> argv{program, temporary.Path().string(), kListFileName};

  ListFileGuard guard(listing);
  listing.listToFile = true;
  listing.listFile = std::fopen(listPath.c_str(), "wb");
  if (listing.listFile == nullptr) FailWithErrno(errno);

  SearchMenu();

  if (!listing.listToFile) {
    guard.Close();
    return;
  }
  listing.listToFile = false;
  guard.Close();
  // The archiver's outcome is not examined: a missing or failing archiver does not stop the door
  // (only an archive it finished well replaces BBSLIST.ZIP).
  // A call that ends meanwhile (hang-up, SIGTERM, SIGHUP) stops the archiver instead of
  // waiting for it, and ends the door: the archive is of no use to a caller who has left, and
  // hosts kill doors that linger. What the caller is to see goes out before the wait.
  door_.FlushOutput();
  const int status = door_.Runner().Run(
      argv, ProgramRunner::Mode::kQuiet, [this] { return door_.CallOver(); },
      privateDir.Path().string());
  if (door_.CallOver()) door_.EndOverCall();
  if (status == 0) (void)std::rename(temporary.Path().c_str(), archive.c_str());
  door_.LogEvent(status == 0 ? "list zipped: " + archive.lexically_normal().string() : "list not zipped: " + program + " failed");

  door_.DrawStatus(0);
  door_.ClearScreen();
  door_.NewLines(2);
  door_.PrintColour(colour::kGreen);
  for (const char* line : kZippedMessage) door_.PrintText(line, 0, 1);
  door_.NewLines(2);
  door_.PressAnyKey();
}

}  // namespace tavrin

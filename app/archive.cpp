#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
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

// What the caller reads instead when no archive was made; the sysop is told why.
constexpr const char* kNotMadeMessage =
    "Sorry, your Personalized BBS list could not be made.  Please Notify Sysop!";

namespace fs = std::filesystem;

std::string ErrorText(int error) { return std::strerror(error); }

// Why the door cannot make an archive in dir, or nothing when it can: the directory must be
// there and take new files from the door's user.
std::optional<std::string> DirectoryProblem(const fs::path& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return ErrorText(errno);
  if (!S_ISDIR(st.st_mode)) return ErrorText(ENOTDIR);
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return ErrorText(errno);
  return std::nullopt;
}

// What the archiver's status says went wrong, or nothing for a finished archiver.
std::optional<std::string> ArchiverProblem(const std::string& program, int status) {
  if (status == 0) return std::nullopt;
  if (status < 0) return "the archiver " + program + " could not be started";
  return "the archiver " + program + " ended with status " + std::to_string(status);
}

// True when path is a regular file that begins as every zip archive does ("PK").
bool IsZipArchive(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char magic[2] = {};
  const bool zip = std::fread(magic, 1, sizeof magic, file) == sizeof magic && magic[0] == 'P' &&
                   magic[1] == 'K';
  std::fclose(file);
  return zip;
}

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
  // The archiver runs in the private directory, so the archive's path is made absolute
  // against the door's own working directory.
  const fs::path archive = fs::absolute(archiveDirectory_ + "/" + kArchiveName).lexically_normal();
  const fs::path directory = archive.parent_path();
  const std::string where = "BBSLIST.ZIP not made in " + directory.string() + ": ";
  // Run without a shell: the archive directory is a separate argument, never parsed.
  ProgramRunner& runner = door_.Runner();
  const std::string program = runner.Exists("pkzip") ? "pkzip" : runner.Exists("zip") ? "zip" : "";
  // What can be known before the search is found out before the caller is asked for one.
  std::optional<std::string> problem = DirectoryProblem(directory);
  if (!problem && program.empty()) problem = "neither pkzip nor zip is found on PATH";
  if (problem) {
    screen_.PrintColour(colour::kRed);
    screen_.Print(kNotMadeMessage, NewLine::kYes, Bell::kYes);
    door_.TellSysop(where + *problem);
    door_.LogEvent("list not zipped: " + *problem);
    screen_.NewLines(1);
    door_.PressAnyKey();
    return;
  }

  PrivateDir privateDir;
  const fs::path listPath = privateDir.Path() / kListFileName;
  // The temporary archive keeps the .ZIP extension, so that neither archiver adds one; the
  // leading dot keeps it out of directory listings.
  TemporaryArchive temporary(directory /
                             ("." + std::string(kArchiveStem) + "-" + privateDir.Tag() + ".ZIP"));
  const std::vector<std::string> argv{program, temporary.Path().string(), kListFileName};

  ListFileGuard guard(listing_);
  listing_.listToFile = true;
  listing_.listFile = std::fopen(listPath.c_str(), "wb");
  if (listing_.listFile == nullptr) FailWithErrno(errno);

  SearchMenu();

  if (!listing_.listToFile) {
    guard.Close();
    return;
  }
  listing_.listToFile = false;
  guard.Close();
  // A call that ends meanwhile (hang-up, SIGTERM, SIGHUP) stops the archiver instead of
  // waiting for it, and ends the door: the archive is of no use to a caller who has left, and
  // hosts kill doors that linger. What the caller is to see goes out before the wait.
  door_.FlushOutput();
  const int status = runner.Run(
      argv, ProgramRunner::Mode::kQuiet, [this] { return door_.CallOver(); },
      privateDir.Path().string());
  if (door_.CallOver()) door_.EndOverCall();
  // Only an archive the archiver finished well replaces BBSLIST.ZIP, and the caller is told it
  // is ready only when it is there.
  problem = ArchiverProblem(program, status);
  if (!problem && !IsZipArchive(temporary.Path()))
    problem = "the archiver " + program + " ended with status 0 but left no zip archive";
  if (!problem && std::rename(temporary.Path().c_str(), archive.c_str()) != 0)
    problem = "the archive could not be renamed to BBSLIST.ZIP (" + ErrorText(errno) + ")";
  if (!problem && !IsZipArchive(archive)) problem = "BBSLIST.ZIP is not in place after its rename";
  door_.LogEvent(problem ? "list not zipped: " + *problem
                         : "list zipped: " + archive.lexically_normal().string());

  door_.DrawStatus(StatusPage::kCaller);
  screen_.ClearScreen();
  screen_.NewLines(2);
  if (problem) {
    screen_.PrintColour(colour::kRed);
    screen_.Print(kNotMadeMessage, NewLine::kYes, Bell::kYes);
    door_.TellSysop(where + *problem);
  } else {
    screen_.PrintColour(colour::kGreen);
    for (const char* line : kZippedMessage) screen_.Print(line, NewLine::kYes);
  }
  screen_.NewLines(2);
  door_.PressAnyKey();
}

}  // namespace tavrin

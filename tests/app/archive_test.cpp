#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/bbs_app.h"
#include "drivers/signals.h"
#include "support/app_access.h"
#include "support/door_harness.h"
#include "support/expected_text.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

const char* const kMessage =
    "    Your Personalized BBS list has been zipped up and is ready to be\r\n"
    " downloaded as BBSLIST.ZIP.  You may download your file from the file\r\n"
    " area on the main board.  The file will not appear in any directory\r\n"
    " lists so please make a note of the name and download the file before\r\n"
    " you log off.  It may not be there when you log on again.\r\n";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

BbsRecord Board(std::int16_t ref, const std::string& name, const std::string& state) {
  BbsRecord r;
  r.refNumber = ref;
  r.name = FitField(name, 20);
  r.city = FitField("Springfield", 15);
  r.state = FitField(state, 2);
  r.maxBaud = FitField("2400", 5);
  r.phone = FitField("214555010" + std::to_string(ref), 10);
  r.bbsType = FitField("PCB", 5);
  r.enteredBy = FitField("JOHN DOE", 32);
  r.dateEntered = FitField("103089", 10);
  return r;
}

// Each test runs in a fresh temporary directory holding a tavrin.dat of three boards, two of
// them in Texas, with the archive directory dl/ beside it and the door's TMPDIR tmp/.
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tavrin-archive-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(dir_);
    fs::create_directory(dir_ / "dl");
    fs::create_directory(dir_ / "tmp");
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir != nullptr) previousTmpdir_ = tmpdir;
    setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    boards_ = {Board(1, "Lone Star", "TX"), Board(2, "Golden Gate", "CA"),
               Board(3, "Alamo Node", "TX")};
    std::ofstream dat(kDataFileName, std::ios::binary);
    for (const BbsRecord& b : boards_) {
      const auto bytes = EncodeBbsRecord(b);
      dat.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
  }
  void TearDown() override {
    if (previousTmpdir_) {
      setenv("TMPDIR", previousTmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }

  // Runs the zip for a remote caller who types `typed`, with the archivers `installed` on PATH.
  // The fake archiver writes archiveBytes_ to the archive it is given and answers runStatus_.
  void Zip(bool colour, const std::string& typed, std::vector<std::string> installed = {"zip"},
           const std::string& archiveDirectory = "") {
    h_ = std::make_unique<DoorHarness>();
    h_->Start(true, colour);
    h_->runner.installed = std::move(installed);
    h_->runner.onRun = [this](const std::vector<std::string>& argv, ProgramRunner::Mode) {
      workingDirAtRun_ = h_->runner.runs.back().workingDir;
      listAtRun_ = ReadFile(fs::path(workingDirAtRun_) / "YOURBBS.LST");
      listClosedAtRun_ = Listing(*app_).listFile == nullptr;
      sentAtRun_ = h_->Line().sent.size();
      if (argv.size() > 1) std::ofstream(argv[1], std::ios::binary) << archiveBytes_;
      return runStatus_;
    };
    app_ = std::make_unique<BbsApp>(h_->door);
    app_->SetArchiveDirectory(archiveDirectory.empty() ? (dir_ / "dl").string() : archiveDirectory);
    h_->Type(typed);
    Data(*app_).OpenDataFile();
    app_->ZipPersonalList();
    Data(*app_).Close();
    sent_ = h_->TakeSent();
  }

  // What the zip leaves behind: only the door's files and, in dl/, the archive; no list, no
  // temporary archive, no private directory.
  void ExpectNothingLeftOver() const {
    EXPECT_FALSE(fs::exists(dir_ / "YOURBBS.LST"));
    EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
    for (const auto& entry : fs::directory_iterator(dir_ / "dl"))
      EXPECT_EQ(entry.path().filename(), "BBSLIST.ZIP");
  }

  std::string TexasList() const {
    return std::string(kListingHeader) + "\r\n" + kListingUnderline + "\r\n" +
           FormatListingLine(boards_[0]) + "\r\n" + FormatListingLine(boards_[2]) + "\r\n";
  }

  static std::string NotMadeBytes(bool colour) {
    return std::string(colour ? "\x1b[0;1;31m" : "") +
           "Sorry, your Personalized BBS list could not be made.  Please Notify Sysop!\r\n\a";
  }

  // True when the sysop's screen shows text (a line longer than the screen's 80 columns goes on
  // in the next row).
  bool SysopScreenShows(const std::string& text) const {
    std::string rows;
    for (int row = 0; row < 23; ++row) rows += h_->Row(row);
    return rows.find(text) != std::string::npos;
  }

  static std::string MessageBytes(bool colour) {
    return std::string(colour ? "\x1b[2J\x1b[H" : "\f") + "\r\n\r\n" +
           (colour ? "\x1b[0;1;32m" : "") + kMessage + "\r\n\r\n";
  }

  // The pause that ends the zip, as the caller receives it after the last key.
  static std::string AnyKeyPrompt(bool colour) {
    if (colour) {
      return "\x1b[1;33;40mPress [\x1b[31mAny Key\x1b[33m] To Continue\x1b[0m \x1b[28D\x1b[K"
             "\x1b[0;1;33m";
    }
    std::string erase;
    for (int i = 0; i < 28; ++i) erase += "\b \b";
    return kAnyKeyPrompt + erase;
  }

  fs::path dir_;
  fs::path previous_;
  std::vector<BbsRecord> boards_;
  std::unique_ptr<DoorHarness> h_;
  std::unique_ptr<BbsApp> app_;
  std::optional<std::string> previousTmpdir_;
  std::string workingDirAtRun_;
  std::string archiveBytes_ = "PK archive";
  std::string listAtRun_;
  bool listClosedAtRun_ = false;
  std::size_t sentAtRun_ = 0;
  int runStatus_ = 0;
  std::string sent_;
};

TEST_F(ArchiveTest, ZipsTheMatchesOfOneSearch) {
  struct Row {
    const char* name;
    std::vector<std::string> installed;
    const char* program;
    bool colour;
    std::string archiveDirectory;  // empty: dl/ by its full path
  };
  const Row rows[] = {
      {"pkzip when it is installed", {"pkzip", "zip"}, "pkzip", true, ""},
      {"Info-ZIP zip otherwise", {"zip"}, "zip", false, ""},
      {"an archive directory relative to the door's", {"zip"}, "zip", false, "dl"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    archiveBytes_ = std::string("PK archive of ") + row.name;
    Zip(row.colour, "s\rtx\r  ", row.installed, row.archiveDirectory);
    ASSERT_EQ(h_->runner.runs.size(), 1u);
    const std::vector<std::string>& argv = h_->runner.runs[0].argv;
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[0], row.program);
    EXPECT_EQ(argv[2], "YOURBBS.LST");
    // The archiver writes a hidden temporary archive in dl/, named by its full path since the
    // archiver runs elsewhere; it keeps the .ZIP extension so no archiver adds one.
    const fs::path temporary = argv[1];
    EXPECT_EQ(temporary.parent_path(), dir_ / "dl");
    EXPECT_EQ(temporary.filename().string().rfind(".BBSLIST-", 0), 0u) << temporary;
    EXPECT_EQ(temporary.extension(), ".ZIP");
    EXPECT_EQ(h_->runner.runs[0].mode, ProgramRunner::Mode::kQuiet);
    // The archiver runs in a private directory of this run, where the list has its own name.
    EXPECT_EQ(fs::path(h_->runner.runs[0].workingDir).parent_path(), dir_ / "tmp");
    // The list is complete and closed before the archiver reads it; no prompt, no colour.
    EXPECT_EQ(listAtRun_, TexasList());
    EXPECT_TRUE(listClosedAtRun_);
    // The archive the archiver finished is BBSLIST.ZIP now, whole.
    EXPECT_EQ(ReadFile(dir_ / "dl" / "BBSLIST.ZIP"), archiveBytes_);
    ExpectNothingLeftOver();
    const std::size_t message = sent_.find(MessageBytes(row.colour));
    ASSERT_NE(message, std::string::npos);
    EXPECT_GE(message, sentAtRun_);
    EXPECT_EQ(sent_.substr(message + MessageBytes(row.colour).size()), AnyKeyPrompt(row.colour));
    EXPECT_FALSE(Listing(*app_).listToFile);
    EXPECT_EQ(Listing(*app_).listFile, nullptr);
  }
}

TEST_F(ArchiveTest, NothingIsArchivedWhenTheSearchEndsTheList) {
  struct Row {
    const char* name;
    std::string typed;
  };
  const Row rows[] = {
      {"no match", "s\rzz\r "},
      {"Enter alone at the search menu", "\r"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Zip(true, row.typed);
    EXPECT_TRUE(h_->runner.runs.empty());
    EXPECT_EQ(sent_.find("Your Personalized"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "dl" / "BBSLIST.ZIP"));
    ExpectNothingLeftOver();
    EXPECT_FALSE(Listing(*app_).listToFile);
    EXPECT_EQ(Listing(*app_).listFile, nullptr);
  }
}

TEST_F(ArchiveTest, AnEmptyListIsArchivedWhenNoSearchRan) {
  struct Row {
    const char* name;
    std::string typed;
    int archiverStatus;
    bool replaced;  // the archive the archiver wrote became BBSLIST.ZIP, and the caller is told
  };
  const Row rows[] = {
      {"a selection that names no search", "x\r ", 0, true},
      {"N at the retry question of a too short state", "s\rt\rn\r ", 0, true},
      {"a failing archiver", "x\r ", 12, false},
      {"an archiver that cannot be started", "x\r ", -1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // What a previous zip left is replaced only by an archive the archiver finished.
    std::ofstream(dir_ / "dl" / "BBSLIST.ZIP", std::ios::binary) << "an older archive";
    runStatus_ = row.archiverStatus;
    Zip(false, row.typed);
    EXPECT_EQ(h_->runner.runs.size(), 1u);
    EXPECT_EQ(listAtRun_, "");
    EXPECT_EQ(ReadFile(dir_ / "dl" / "BBSLIST.ZIP"),
              row.replaced ? archiveBytes_ : "an older archive");
    ExpectNothingLeftOver();
    EXPECT_EQ(sent_.find(MessageBytes(false) + AnyKeyPrompt(false)) != std::string::npos,
              row.replaced);
    EXPECT_EQ(sent_.find(NotMadeBytes(false)) != std::string::npos, !row.replaced);
    EXPECT_FALSE(Listing(*app_).listToFile);
  }
}

// The caller is told the list is ready only when BBSLIST.ZIP is there. What can be known at
// once (the archive directory, the archiver) is told before the search menu; what the run
// shows after it. The caller gets one line, the sysop's screen and standard error the reason;
// an archive an earlier zip left stays as it was.
TEST_F(ArchiveTest, TheCallerIsToldWhenNoArchiveIsMade) {
  struct Row {
    const char* name;
    std::string archiveDirectory;  // under dir_; empty: dl/
    std::vector<std::string> installed;
    int status;                // the archiver's
    std::string archiveBytes;  // what the archiver writes
    bool beforeSearch;         // refused before the search menu, the archiver never run
    std::string reason;        // after "BBSLIST.ZIP not made in <directory>: "
  };
  const Row rows[] = {
      {"a missing archive directory", "missing", {"zip"}, 0, "PK", true,
       "No such file or directory"},
      {"an archive directory that is a file", "tavrin.dat", {"zip"}, 0, "PK", true,
       "Not a directory"},
      {"no archiver on PATH", "", {}, 0, "PK", true, "neither pkzip nor zip is found on PATH"},
      {"an archiver that fails", "", {"zip"}, 12, "PK", false,
       "the archiver zip ended with status 12"},
      {"an archiver a signal ended", "", {"pkzip"}, 128 + SIGKILL, "PK", false,
       "the archiver pkzip ended with status 137"},
      {"an archiver that cannot be started", "", {"zip"}, -1, "PK", false,
       "the archiver zip could not be started"},
      {"an archiver that finished without an archive", "", {"zip"}, 0, "", false,
       "the archiver zip ended with status 0 but left no zip archive"},
      {"an archiver that wrote no zip", "", {"zip"}, 0, "zip error: nothing to do", false,
       "the archiver zip ended with status 0 but left no zip archive"},
  };
  for (bool colour : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (colour ? ", colour" : ", plain"));
      std::ofstream(dir_ / "dl" / "BBSLIST.ZIP", std::ios::binary) << "an older archive";
      runStatus_ = row.status;
      archiveBytes_ = row.archiveBytes;
      const fs::path directory =
          row.archiveDirectory.empty() ? dir_ / "dl" : dir_ / row.archiveDirectory;
      // Standard error is a file here, as a host's log is.
      std::fflush(stderr);
      const int savedStderr = dup(STDERR_FILENO);
      std::FILE* log = std::tmpfile();
      ASSERT_NE(log, nullptr);
      dup2(fileno(log), STDERR_FILENO);
      Zip(colour, row.beforeSearch ? " " : "s\rtx\r  ", row.installed, directory.string());
      std::fflush(stderr);
      dup2(savedStderr, STDERR_FILENO);
      close(savedStderr);
      std::rewind(log);
      std::string logged;
      for (int c; (c = std::fgetc(log)) != EOF;) logged.push_back(static_cast<char>(c));
      std::fclose(log);

      const std::string reason =
          "BBSLIST.ZIP not made in " + directory.string() + ": " + row.reason;
      EXPECT_EQ(logged, reason + "\n");
      EXPECT_TRUE(SysopScreenShows(reason)) << "the sysop's screen lacks: " << reason;
      EXPECT_EQ(sent_.find(row.reason), std::string::npos) << "the caller got the reason";
      EXPECT_EQ(sent_.find("Your Personalized BBS list has been zipped"), std::string::npos);
      const std::size_t told = sent_.find(NotMadeBytes(colour));
      ASSERT_NE(told, std::string::npos) << sent_;
      EXPECT_EQ(sent_.find(kSelectionPrompt) == std::string::npos, row.beforeSearch);
      EXPECT_EQ(h_->runner.runs.size(), row.beforeSearch ? 0u : 1u);
      // One line, then the pause before the menu.
      EXPECT_EQ(sent_.substr(told + NotMadeBytes(colour).size()),
                std::string(row.beforeSearch ? "\r\n" : "\r\n\r\n") + AnyKeyPrompt(colour));
      EXPECT_EQ(ReadFile(dir_ / "dl" / "BBSLIST.ZIP"), "an older archive");
      ExpectNothingLeftOver();
      EXPECT_FALSE(Listing(*app_).listToFile);
      EXPECT_EQ(Listing(*app_).listFile, nullptr);
    }
  }
}

// An archive that cannot take the place of BBSLIST.ZIP (a directory of that name stands
// there) is not reported made either, and the archiver's own is removed.
TEST_F(ArchiveTest, AnArchiveThatCannotBeRenamedIntoPlaceIsNotReportedMade) {
  fs::create_directories(dir_ / "dl" / "BBSLIST.ZIP" / "inside");
  Zip(false, "s\rtx\r  ");
  ASSERT_EQ(h_->runner.runs.size(), 1u);
  EXPECT_NE(sent_.find(NotMadeBytes(false)), std::string::npos) << sent_;
  EXPECT_EQ(sent_.find("Your Personalized BBS list has been zipped"), std::string::npos);
  EXPECT_TRUE(SysopScreenShows("BBSLIST.ZIP not made in " + (dir_ / "dl").string() +
                               ": the archive could not be renamed to BBSLIST.ZIP"));
  EXPECT_TRUE(fs::is_directory(dir_ / "dl" / "BBSLIST.ZIP"));
  EXPECT_FALSE(fs::exists(h_->runner.runs[0].argv[1]));
  EXPECT_TRUE(fs::is_empty(dir_ / "tmp"));
}

TEST_F(ArchiveTest, AListFileThatCannotBeCreatedIsARuntimeFailure) {
  struct Row {
    const char* name;
    std::string tmpdir;
  };
  const Row rows[] = {
      {"TMPDIR names nothing", "/nonexistent/tavrin"},
      {"TMPDIR names a file", (dir_ / "tavrin.dat").string()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    setenv("TMPDIR", row.tmpdir.c_str(), 1);
    try {
      Zip(false, "s\rtx\r  ");
      ADD_FAILURE() << "the zip went on without its list file";
    } catch (const RuntimeFailure& failure) {
      EXPECT_GT(failure.code, 0);
    }
    EXPECT_TRUE(h_->runner.runs.empty());
    EXPECT_FALSE(Listing(*app_).listToFile);
    EXPECT_EQ(Listing(*app_).listFile, nullptr);
  }
}

// A failure half-way through the zip (here the archiver's run) still removes the private
// directory and the temporary archive on its way to the fatal error handler.
TEST_F(ArchiveTest, AFailureDuringTheZipLeavesNothingBehind) {
  h_ = std::make_unique<DoorHarness>();
  h_->Start(true, false);
  h_->runner.installed = {"zip"};
  h_->runner.onRun = [this](const std::vector<std::string>& argv, ProgramRunner::Mode) -> int {
    workingDirAtRun_ = h_->runner.runs.back().workingDir;
    std::ofstream(argv[1], std::ios::binary) << "PK half";
    throw RuntimeFailure{kErrDiskFull};
  };
  app_ = std::make_unique<BbsApp>(h_->door);
  app_->SetArchiveDirectory((dir_ / "dl").string());
  h_->Type("s\rtx\r  ");
  Data(*app_).OpenDataFile();
  EXPECT_THROW(app_->ZipPersonalList(), RuntimeFailure);
  Data(*app_).Close();
  ASSERT_FALSE(workingDirAtRun_.empty());
  EXPECT_FALSE(fs::exists(workingDirAtRun_));
  EXPECT_FALSE(fs::exists(dir_ / "dl" / "BBSLIST.ZIP"));
  ExpectNothingLeftOver();
}

// Output of a shell command line made only of this test's own fixed text.
std::string CommandOutput(const std::string& command) {
  std::string out;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// The call ends while the archiver packs: the caller hangs up, the host sends SIGTERM or
// SIGHUP. The archiver is asked to stop (the stop check answers true from then on, and not
// before), and the door ends as it would at a prompt, without promising a download.
TEST_F(ArchiveTest, ACallThatEndsWhileTheArchiverRunsStopsItAndEndsTheDoor) {
  struct Row {
    const char* name;
    int signal;            // 0: the caller's carrier drops
    const char* lastSent;  // what the caller receives after the archiver was started
  };
  const Row kRows[] = {
      {"hang-up", 0, ""},
      {"SIGTERM", SIGTERM, "\r\n\r\nReturning to Test BBS.\r\n"},
      {"SIGHUP", SIGHUP, ""},
  };
  InstallSignalHandlers();
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.name);
    ClearSignalsForTest();
    h_ = std::make_unique<DoorHarness>();
    h_->Start(true, false);
    h_->runner.installed = {"zip"};
    bool stopBefore = true;
    bool stopAfter = false;
    h_->runner.onRun = [&](const std::vector<std::string>&, ProgramRunner::Mode) {
      stopBefore = h_->runner.stopCheck && h_->runner.stopCheck();
      if (row.signal != 0) {
        std::raise(row.signal);
      } else {
        h_->Line().carrier = false;
      }
      stopAfter = h_->runner.stopCheck && h_->runner.stopCheck();
      sentAtRun_ = h_->Line().sent.size();
      return 128 + SIGTERM;
    };
    app_ = std::make_unique<BbsApp>(h_->door);
    app_->SetArchiveDirectory((dir_ / "dl").string());
    h_->Type("s\rtx\r ");
    Data(*app_).OpenDataFile();
    h_->ExpectExit([&] { app_->ZipPersonalList(); });
    Data(*app_).Close();
    ClearSignalsForTest();
    ASSERT_EQ(h_->runner.runs.size(), 1u);
    EXPECT_TRUE(h_->runner.runs[0].stoppable);
    EXPECT_FALSE(stopBefore) << "the archiver would be stopped on a live call";
    EXPECT_TRUE(stopAfter) << "the archiver would be waited for after the call ended";
    EXPECT_EQ(h_->Line().sent.substr(sentAtRun_), row.lastSent);
    EXPECT_FALSE(h_->serial.Installed());
    EXPECT_EQ(Listing(*app_).listFile, nullptr);
    EXPECT_FALSE(fs::exists(h_->runner.runs[0].workingDir));
    ExpectNothingLeftOver();
  }
}

TEST_F(ArchiveTest, TheRealArchiverMakesAZipThatHoldsTheList) {
  SystemClock realClock;
  PosixRunner runner(realClock);
  if (!runner.Exists("zip") || !runner.Exists("unzip"))
    GTEST_SKIP() << "zip or unzip is not installed";
  FakeClock clock;
  FakeKeyboard keyboard;
  FakeView view;
  LocalConsole console{keyboard, &view};
  FakeLineOpener opener;
  SerialPort serial{opener, clock};
  Door door{DoorServices{clock, console, serial, runner}};
  door.info.localMode = 1;
  door.caller.minutesAtEntry = 60;
  door.caller.pageLength = 23;
  door.info.lineEnd = "\r\n";
  door.info.doorStartTime = door.info.timeOfLastCheck = door.info.lastActivityTime =
      door.DoorClock();
  BbsApp app(door);
  app.SetArchiveDirectory((dir_ / "dl").string());
  const std::string zip = (dir_ / "dl" / "BBSLIST.ZIP").string();
  // A second zip of the same run replaces the archive with one that holds its own list only.
  struct Row {
    const char* keys;
    std::string list;
  };
  const Row rows[] = {
      {"s\rtx\r  ", TexasList()},
      {"s\rca\r  ", std::string(kListingHeader) + "\r\n" + kListingUnderline + "\r\n" +
                        FormatListingLine(boards_[1]) + "\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keys);
    keyboard.Type(row.keys);
    Data(app).OpenDataFile();
    app.ZipPersonalList();
    Data(app).Close();
    ASSERT_TRUE(fs::exists(zip));
    const std::string entries = CommandOutput("unzip -Z1 '" + zip + "'");
    EXPECT_EQ(entries, "YOURBBS.LST\n");
    EXPECT_EQ(CommandOutput("unzip -p '" + zip + "' YOURBBS.LST"), row.list);
    ExpectNothingLeftOver();
  }
}

}  // namespace
}  // namespace tavrin::test

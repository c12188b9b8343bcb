#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/dialogue.h"
#include "e2e/door_files.h"
#include "e2e/door_process.h"
#include "support/expected_text.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotMade =
    "Sorry, your Personalized BBS list could not be made.  Please Notify Sysop!";
constexpr std::string_view kMade =
    "    Your Personalized BBS list has been zipped up and is ready to be";

// How the door is set up for one zip.
struct ZipCase {
  const char* name;
  const char* archiveLine;  // line 4 of tavrin.cnf
  // Archivers on the door's PATH, in bin/ of its directory: name and script; with
  // systemArchivers false bin/ is all of PATH.
  std::vector<std::pair<std::string, std::string>> archivers = {};
  bool systemArchivers = true;
  bool unprivileged = false;  // the door runs as nobody; dl/ is 0555
  // How host_signals starts the door; empty: directly.
  std::vector<std::string> hostSignals = {};
  bool made = false;          // BBSLIST.ZIP is made and the caller told so
  bool beforeSearch = false;  // the caller is told before the search menu
  const char* reason = "";    // after "BBSLIST.ZIP not made in <directory>: "
};

bool ArchiverInstalled() {
  return std::system("command -v zip >/dev/null && command -v unzip >/dev/null") == 0;
}

// All the rows of the sysop's screen as one text: a line longer than 80 columns goes on in the
// next row.
std::string SysopScreenText(const DoorProcess& door) {
  std::string text;
  for (const std::string& row : door.SysopScreen()) text += row;
  return text;
}

void RunZip(const ZipCase& c) {
  SCOPED_TRACE(c.name);
  const fs::path dir = fs::canonical(MakeDoorDir(true, false));
  SetFileLine(dir / "tavrin.cnf", 4, c.archiveLine);
  fs::create_directory(dir / "dl");
  fs::create_directory(dir / "tmp");
  fs::create_directory(dir / "bin");
  for (const auto& [name, script] : c.archivers) {
    WriteWholeFile(dir / "bin" / name, script);
    fs::permissions(dir / "bin" / name, fs::perms::all);
  }
  const bool withTerminal = !c.unprivileged;
  DoorProcess::Options options =
      c.unprivileged ? DoorProcess::For(dir, DoorProcess::Line::kStdio)
                     : DoorProcess::For(dir, DoorProcess::Line::kComPort,
                                        DoorProcess::Sysop::kTerminal);
  if (c.unprivileged) {
    options.unprivileged = true;
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir / "tmp", fs::perms::all);
    fs::permissions(dir / "dl", fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
  }
  const char* path = std::getenv("PATH");
  const std::string systemPath = path != nullptr ? path : "/usr/bin:/bin";
  options.env.push_back("PATH=" + (dir / "bin").string() +
                        (c.systemArchivers ? ":" + systemPath : ""));
  options.env.push_back("TMPDIR=" + (dir / "tmp").string());
  if (!c.hostSignals.empty()) {
    options.program = {TAVRIN_HOST_SIGNALS};
    options.program.insert(options.program.end(), c.hostSignals.begin(), c.hostSignals.end());
    options.program.insert(options.program.end(), {"--", TAVRIN_BINARY, "tavrin.cnf"});
  }
  DoorProcess door(std::move(options));
  ASSERT_TRUE(door.Start());
  std::size_t from = 0;
  ASSERT_TRUE(ToTheMainMenu(door, from));
  const std::size_t zipped = from;
  if (c.beforeSearch) {
    const DialogueStep zip[] = {{"main menu", kMainPrompt, "z\r"}};
    ASSERT_TRUE(Play(door, zip, from));
  } else {
    const DialogueStep zip[] = {
        {"main menu", kMainPrompt, "z\r"},
        {"search menu", kSelectionPrompt, "s\r"},
        {"state criterion", kStatePrompt, "tx\r"},
        {"key after the totals", kAnyKeyPrompt, "\r"},
    };
    ASSERT_TRUE(Play(door, zip, from));
  }
  const DialogueStep leave[] = {
      {"key after the zip's outcome", kAnyKeyPrompt, "\r"},
      {"main menu", kMainPrompt, "q\r"},
  };
  ASSERT_TRUE(door.WaitFor(kAnyKeyPrompt, kDialogueTimeoutMs, from)) << door.caller.substr(from);
  const std::string fullReason =
      "BBSLIST.ZIP not made in " +
      (dir / c.archiveLine).lexically_normal().string() + ": " + c.reason;
  if (withTerminal && !c.made) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (SysopScreenText(door).find(fullReason) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      door.Drain(50);
    EXPECT_NE(SysopScreenText(door).find(fullReason), std::string::npos)
        << "the sysop's screen lacks " << fullReason;
  }
  ASSERT_TRUE(Play(door, leave, from));
  EXPECT_EQ(door.Wait(), 0);

  const std::string shown = door.caller.substr(zipped);
  EXPECT_EQ(shown.find(kMade) != std::string::npos, c.made) << shown;
  EXPECT_EQ(shown.find(kNotMade) != std::string::npos, !c.made) << shown;
  EXPECT_EQ(shown.find("search for: ") == std::string::npos, c.beforeSearch) << shown;
  EXPECT_EQ(shown.find("not made in"), std::string::npos) << "the caller got the sysop's reason";
  const std::string logged = ReadWholeFile(dir / "door.stderr");
  if (c.made) {
    EXPECT_EQ(logged, "");
    const fs::path zip = dir / c.archiveLine / "BBSLIST.ZIP";
    ASSERT_TRUE(fs::exists(zip));
    const std::string list =
        "unzip -Z1 '" + zip.string() + "' > '" + (dir / "names").string() + "'";
    ASSERT_EQ(std::system(list.c_str()), 0);
    EXPECT_EQ(ReadWholeFile(dir / "names"), "YOURBBS.LST\n");
  } else {
    EXPECT_EQ(logged, fullReason + "\n");
    EXPECT_FALSE(fs::exists(dir / "dl" / "BBSLIST.ZIP"));
  }
  // No temporary archive or list is left anywhere.
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  for (const auto& entry : fs::directory_iterator(dir / "dl"))
    EXPECT_EQ(entry.path().filename(), "BBSLIST.ZIP");
  fs::remove_all(dir);
}

// The caller is told that the personal list is ready only when BBSLIST.ZIP is there; otherwise
// one line says it could not be made, and the sysop's screen and standard error say why. A
// host that leaves SIGCHLD ignored or every signal blocked gets its archive all the same.
TEST(ZipOutcomeTest, TheCallerIsToldTheListIsReadyOnlyWhenItIs) {
  if (!ArchiverInstalled()) GTEST_SKIP() << "zip and unzip are installed by the project's set-up";
  const ZipCase cases[] = {
      {.name = "a missing archive directory",
       .archiveLine = "missing",
       .beforeSearch = true,
       .reason = "No such file or directory"},
      {.name = "an archive directory the door's user may not write",
       .archiveLine = "dl",
       .unprivileged = true,
       .beforeSearch = true,
       .reason = "Permission denied"},
      {.name = "no archiver on PATH",
       .archiveLine = "dl",
       .systemArchivers = false,
       .beforeSearch = true,
       .reason = "neither pkzip nor zip is found on PATH"},
      {.name = "an archiver that fails",
       .archiveLine = "dl",
       .archivers = {{"pkzip", "#!/bin/sh\nprintf PK > \"$1\"\nexit 12\n"}},
       .reason = "the archiver pkzip ended with status 12"},
      {.name = "an archiver that a signal ends",
       .archiveLine = "dl",
       .archivers = {{"pkzip", "#!/bin/sh\nprintf PK > \"$1\"\nkill -KILL $$\n"}},
       .reason = "the archiver pkzip ended with status 137"},
      {.name = "an archiver that finishes without an archive",
       .archiveLine = "dl",
       .archivers = {{"pkzip", "#!/bin/sh\nexit 0\n"}},
       .reason = "the archiver pkzip ended with status 0 but left no zip archive"},
      {.name = "a host that ignores SIGCHLD",
       .archiveLine = "dl",
       .hostSignals = {"--ignore", std::to_string(SIGCHLD)},
       .made = true},
      {.name = "a host that blocks every signal",
       .archiveLine = "dl",
       .hostSignals = {"--block-all"},
       .made = true},
      {.name = "a plain zip, for comparison", .archiveLine = "dl", .made = true},
  };
  RunConcurrently(std::size(cases), std::size(cases),
                  [&](std::size_t i) { RunZip(cases[i]); });
}

}  // namespace
}  // namespace tavrin::test

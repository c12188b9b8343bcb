// The door's directory found through a link to the program, and the options kept in line 5 of
// the configuration file, for hosts that exec a bare program path in their own directory.
#include "door/kept_options.h"
#include "door/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;
using Line = CommandLineOptions::Line;

// Replaces whatever the path held before. Binary mode and the plain write keep the bytes as given,
// which the tests of CR, LF and CR LF ends depend on.
void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

constexpr const char* kFourLines = "-\r\nLone Cypress BBS\r\n0\r\n/bbs/files/node%N\r\n";

// The working directory is the host's (a fresh TempDir); the door's directory is door/ below it,
// with the program's link door/run-tavrin.
class KeptOptionsTest : public ::testing::Test {
 protected:
  // host_ is already built when this body runs, so Door() can be used here. The link's target need
  // not exist: symlink creation does not check it, and the tests pass the link's path only as
  // text.
  KeptOptionsTest() {
    fs::create_directories(Door());
    fs::create_symlink("/usr/local/bin/tavrin", Door() / "run-tavrin");
  }
  fs::path Door() const { return host_.Path() / "door"; }
  std::string Link() const { return (Door() / "run-tavrin").string(); }

  // Relative names in the tests, such as here.cnf or door/run-tavrin, are meant to resolve against
  // this directory.
  TempDir host_;
};

TEST_F(KeptOptionsTest, TheLinksDirectoryOnlyWhereTheConfigurationIsNotFoundOtherwise) {
  struct Case {
    const char* what;
    std::string configPath;
    std::optional<std::string> doorDirectory;  // -C
    std::string programPath;
    // Tested for nullptr before it is made a std::string, since building one from a null pointer
    // is undefined.
    const char* inWorkingDirectory;  // a file of the configuration's name there: "file",
                                     // "dangling" (a link to nothing), or nullptr
    bool inDoorDirectory;
    // True where a directory must come back, namely the one part of programPath: "door/run-tavrin"
    // must give "door", still relative.
    bool linked;
  };
  const std::string door = Door().string();
  const Case cases[] = {
      {"started through the link", "tavrin.cnf", {}, Link(), nullptr, true, true},
      {"another file name", "node1.cnf", {}, Link(), nullptr, true, true},
      {"a relative program path", "tavrin.cnf", {}, "door/run-tavrin", nullptr, true, true},
      {"the working directory's file wins", "tavrin.cnf", {}, Link(), "file", true, false},
      {"even a link to nothing there is its file",
       "tavrin.cnf",
       {},
       Link(),
       "dangling",
       true,
       false},
      {"nothing in the link's directory either", "tavrin.cnf", {}, Link(), nullptr, false, false},
      {"a program found on PATH has no directory",
       "tavrin.cnf",
       {},
       "tavrin",
       nullptr,
       true,
       false},
      {"an absolute configuration path", door + "/tavrin.cnf", {}, Link(), nullptr, true, false},
      {"-C given", "tavrin.cnf", door, Link(), nullptr, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the last part of the name matters for the setup, so the absolute case, door +
    // "/tavrin.cnf", lays out the same tavrin.cnf as the others.
    const fs::path name = fs::path(c.configPath).filename();
    std::error_code ec;
    // The cases share one fixture, so each must first clear what the last one left. remove takes
    // away a link itself and not its target, which also clears the dangling one. With an error
    // code, a missing file does not throw.
    fs::remove(host_.Path() / name, ec);
    fs::remove(Door() / name, ec);
    if (c.inWorkingDirectory != nullptr && std::string(c.inWorkingDirectory) == "file")
      Write(host_.Path() / name, kFourLines);
    // A check that follows links would find nothing here and fall back to door/. The case expects
    // no linked directory, so the link itself has to count as the configuration.
    if (c.inWorkingDirectory != nullptr && std::string(c.inWorkingDirectory) == "dangling")
      fs::create_symlink("/nowhere/tavrin.cnf", host_.Path() / name);
    if (c.inDoorDirectory) Write(Door() / name, kFourLines);
    CommandLineOptions options;
    options.configPath = c.configPath;
    options.doorDirectory = c.doorDirectory;
    const std::optional<std::string> linked = LinkedDoorDirectory(options, c.programPath);
    if (c.linked) {
      ASSERT_TRUE(linked.has_value());
      EXPECT_EQ(fs::path(*linked), fs::path(c.programPath).parent_path());
    } else {
      // The value is streamed only when the expectation fails, and then there is one to
      // dereference.
      EXPECT_FALSE(linked.has_value()) << *linked;
    }
  }
}

// Line 5 whatever the line ends, wherever the reads split the text; none without a fifth line
// or a regular file.
TEST_F(KeptOptionsTest, LineFiveOfTheFileWhereTheDoorLooksForIt) {
  const std::string longLine(5000, 'x');  // past the first read, a CR LF across its end
  const std::string crossing(4095, 'y');
  struct Case {
    const char* what;
    std::string text;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {"CR LF", "a\r\nb\r\nc\r\nd\r\n-N 3 -STDIO\r\n", "-N 3 -STDIO"},
      {"LF", "a\nb\nc\nd\n-N 3\n", "-N 3"},
      {"CR", "a\rb\rc\rd\r-N 3\r", "-N 3"},
      {"no end after line 5", "a\nb\nc\nd\n-N 3", "-N 3"},
      {"a sixth line", "a\nb\nc\nd\n-N 3\nmore\n", "-N 3"},
      {"blank lines count", "\r\n\r\n\r\n\r\n-LOCAL\r\n", "-LOCAL"},
      {"a long first line", longLine + "\r\nb\r\nc\r\nd\r\n-N 4\r\n", "-N 4"},
      {"CR LF split by a read", crossing + "\r\nb\r\nc\r\nd\r\n-N 5\r\n", "-N 5"},
      {"an empty fifth line", "a\nb\nc\nd\n\n", ""},
      {"four lines", kFourLines, std::nullopt},
      {"four lines, the last without an end", "a\nb\nc\nd", std::nullopt},
      {"an empty file", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Write(Door() / "tavrin.cnf", c.text);
    CommandLineOptions options;
    // configPath keeps its default here, so the case also relies on that default being tavrin.cnf,
    // looked for inside the door's directory.
    options.doorDirectory = Door().string();
    EXPECT_EQ(KeptOptionsLine(options), c.line);
  }
  // Relative to the working directory without a door directory, as given when absolute.
  Write(host_.Path() / "here.cnf", "a\nb\nc\nd\n-N 6\n");
  CommandLineOptions here;
  here.configPath = "here.cnf";
  EXPECT_EQ(KeptOptionsLine(here), "-N 6");
  here.configPath = (host_.Path() / "here.cnf").string();
  // There is no here.cnf in door/, so the line can only be found if the absolute path is used
  // without joining it to this directory. The setting stays for the two checks below, whose
  // relative names are therefore looked up in door/.
  here.doorDirectory = Door().string();
  EXPECT_EQ(KeptOptionsLine(here), "-N 6");
  // Nothing there, or a directory of that name.
  here.configPath = "missing.cnf";
  EXPECT_EQ(KeptOptionsLine(here), std::nullopt);
  // On POSIX a directory can be opened for reading and fails only at the read, so a successful
  // open is not enough to tell that there is a file.
  fs::create_directories(Door() / "dir.cnf");
  here.configPath = "dir.cnf";
  EXPECT_EQ(KeptOptionsLine(here), std::nullopt);
}

// A FIFO of the configuration's name (a sysop's mistake, or a trap) must not hold the door up
// before it has even opened the caller's line.
TEST_F(KeptOptionsTest, AFifoNamedAsTheConfigurationDoesNotBlock) {
  // A plain open of a FIFO for reading waits until some process opens it for writing, and nothing
  // here does so unless the wait below runs out.
  const fs::path fifo = Door() / "tavrin.cnf";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = Link();
  // Run on its own thread so that the test can stop waiting for it. The lambda refers to link,
  // which has to outlive the call; both ways out of the test wait for the thread first.
  auto run = std::async(std::launch::async, [&] {
    const char* argv[] = {link.c_str(), "1", nullptr};
    return DoorCommandLine(2, argv);
  });
  // The future of std::async waits for its thread when destroyed, so simply failing here would
  // hang the test run on a blocked reader.
  if (run.wait_for(std::chrono::seconds(3)) != std::future_status::ready) {
    // A reader waits on the FIFO: a writer lets it go, so the test ends with its failure.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    // O_NONBLOCK keeps this open from waiting in its turn: without a reader it fails and returns
    // -1, and there is nothing to close. Closing the writer gives the reader its end of file.
    if (writer >= 0) ::close(writer);
    run.wait();
    FAIL() << "reading the kept options waited on a FIFO";
  }
  const CommandLine parsed = run.get();
  const auto* options = std::get_if<CommandLineOptions>(&parsed);
  ASSERT_NE(options, nullptr);
  // The FIFO is the configuration the door then reports it cannot read; nothing is kept.
  EXPECT_EQ(options->doorDirectory, Door().string());
  EXPECT_EQ(options->line, Line::kFromDropFile);
  EXPECT_EQ(options->node, 1);
}

// What the door runs with, started as a host starts it: the link's path and the appended node
// (and socket), or the sysop's own command line.
TEST_F(KeptOptionsTest, TheDoorsCommandLineFromTheArgumentsTheLinkAndLineFive) {
  const std::string door = Door().string();
  // A second directory beside door/, reached only when a row passes it with -C.
  const std::string other = (host_.Path() / "other").string();
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::string doorCnf;  // door/tavrin.cnf; empty: none
    std::string hostCnf;  // tavrin.cnf in the working directory; empty: none
    // Accepted: the fields that matter.
    std::optional<std::string> doorDirectory;
    std::optional<std::int16_t> node;
    std::optional<std::string> dropFile;
    Line line;
    // Refused: pieces of the problem (empty when accepted), and whether it goes to stdio.
    std::vector<std::string> problemHas;
    bool stdio;
  };
  // The %N after -D takes the node the door runs with: "1" gives /envy/tmp/1/door32.sys, and -N 5
  // gives /envy/tmp/5/door32.sys.
  const std::string envyLine5 = std::string(kFourLines) + "-STDIO -D /envy/tmp/%N/door32.sys\r\n";
  // The length rows sit on both sides of kMaxLineLength. "-N 7" is 4 bytes, so padding it with
  // kMaxLineLength - 4 spaces hits the limit exactly and is read, though the argument "1" still
  // beats its 7. "-STDIO -N " followed by kMaxLineLength digits is 10 bytes over and refused. The
  // note is far longer yet accepted, because it does not start as options do.
  const Case cases[] = {
      {"Envy: the link and the node",
       {Link(), "1"},
       envyLine5,
       "",
       door,
       1,
       "/envy/tmp/1/door32.sys",
       Line::kStdio,
       {},
       false},
      {"Magicka with stdio: the node and the socket",
       {Link(), "2", "9"},
       std::string(kFourLines) + "-STDIO -D /bbs/magicka/node%N/door32.sys\r\n",
       "",
       door,
       2,
       "/bbs/magicka/node2/door32.sys",
       Line::kStdio,
       {},
       false},
      {"the working directory's file wins, and its own line 5",
       {Link(), "1"},
       envyLine5,
       std::string(kFourLines) + "-N 4\r\n",
       std::nullopt,
       1,
       std::nullopt,
       Line::kFromDropFile,
       {},
       false},
      {"an absolute configuration file: its line 5, no door directory",
       {Link(), door + "/tavrin.cnf", "3"},
       envyLine5,
       "",
       std::nullopt,
       3,
       "/envy/tmp/3/door32.sys",
       Line::kStdio,
       {},
       false},
      {"-C names the directory whose line 5 counts",
       {Link(), "-C", other, "-N", "2"},
       envyLine5,
       "",
       other,
       2,
       "/other/2.sys",
       Line::kLocal,
       {},
       false},
      {"no fifth line: as before",
       {Link(), "-D", "/x/DOOR.SYS"},
       kFourLines,
       "",
       door,
       std::nullopt,
       "/x/DOOR.SYS",
       Line::kFromDropFile,
       {},
       false},
      {"a fifth line of other text: ignored, as before line 5 held options",
       {Link(), "1"},
       std::string(kFourLines) + "Keep this file: node 1 only\r\n",
       "",
       door,
       1,
       std::nullopt,
       Line::kFromDropFile,
       {},
       false},
      {"the command line wins over line 5",
       {Link(), "-N", "5", "-LOCAL"},
       envyLine5,
       "",
       door,
       5,
       "/envy/tmp/5/door32.sys",
       Line::kLocal,
       {},
       false},
      {"a refused line 5 names the file",
       {Link(), "1"},
       std::string(kFourLines) + "-D /envy/tmp/%N/door32.sys -Q\r\n",
       "",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       Line::kFromDropFile,
       {"line 5 of " + door + "/tavrin.cnf: ", "-Q"},
       false},
      {"a refused line 5 with -STDIO goes to the caller",
       {Link(), "1"},
       std::string(kFourLines) + "-STDIO -D\r\n",
       "",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       Line::kFromDropFile,
       {"line 5 of " + door + "/tavrin.cnf: ", "drop-file"},
       true},
      {"a word that is not an option in line 5",
       {Link(), "1"},
       std::string(kFourLines) + "-STDIO other.cnf\r\n",
       "",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       Line::kFromDropFile,
       {"line 5 of ", "options only", "other.cnf"},
       true},
      {"a line 5 of options past the longest line is refused, not read on",
       {Link(), "1"},
       std::string(kFourLines) + "-STDIO -N " + std::string(kMaxLineLength, '7') + "\r\n",
       "",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       Line::kFromDropFile,
       {"line 5 of " + door + "/tavrin.cnf is longer than 4096 bytes"},
       true},
      {"a line 5 of options of the longest length is read",
       {Link(), "1"},
       std::string(kFourLines) + "-N 7" + std::string(kMaxLineLength - 4, ' ') + "\r\n",
       "",
       door,
       1,
       std::nullopt,
       Line::kFromDropFile,
       {},
       false},
      {"a long note in line 5: ignored, as before",
       {Link(), "1"},
       std::string(kFourLines) + "Note: " + std::string(3 * kMaxLineLength, 'n') + "\r\n",
       "",
       door,
       1,
       std::nullopt,
       Line::kFromDropFile,
       {},
       false},
      {"line 5's -STDIO, the command line's -LOCAL: not to stdio",
       {Link(), "-LOCAL", "1"},
       std::string(kFourLines) + "-STDIO -Q\r\n",
       "",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       Line::kFromDropFile,
       {"-Q"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    // An empty doorCnf or hostCnf means no file at all, so leftovers of the row before must go
    // first.
    fs::remove(Door() / "tavrin.cnf", ec);
    fs::remove(host_.Path() / "tavrin.cnf", ec);
    fs::remove_all(other, ec);
    if (!c.doorCnf.empty()) Write(Door() / "tavrin.cnf", c.doorCnf);
    if (!c.hostCnf.empty()) Write(host_.Path() / "tavrin.cnf", c.hostCnf);
    // Written for every row, not just the one with -C. A row that read this file by mistake would
    // show it through Line::kLocal and a drop file under /other.
    Write(fs::path(other) / "tavrin.cnf", std::string(kFourLines) + "-LOCAL -D /other/%N.sys\n");
    // Holds pointers into the row's own strings, which outlive the call. The closing null follows
    // the convention of main and is not part of the count passed on.
    std::vector<const char*> argv;
    for (const std::string& a : c.argv) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const CommandLine parsed = DoorCommandLine(static_cast<int>(c.argv.size()), argv.data());
    // The presence of expected pieces is what marks a row as refused. Its option fields are
    // placeholders, and the continue below keeps them from being compared.
    if (!c.problemHas.empty()) {
      const auto* error = std::get_if<CommandLineError>(&parsed);
      ASSERT_NE(error, nullptr);
      // Looks for pieces and not the full text, so the wording between them may change without
      // breaking the rows.
      for (const std::string& piece : c.problemHas)
        EXPECT_NE(error->problem.find(piece), std::string::npos) << error->problem;
      EXPECT_EQ(error->usage, CommandLineUsage());
      EXPECT_EQ(error->stdio, c.stdio);
      continue;
    }
    const auto* options = std::get_if<CommandLineOptions>(&parsed);
    // std::get would throw on the wrong alternative, but it is evaluated only when options is
    // null, which is when parsed holds the error.
    ASSERT_NE(options, nullptr) << std::get<CommandLineError>(parsed).problem;
    EXPECT_EQ(options->doorDirectory, c.doorDirectory);
    EXPECT_EQ(options->node, c.node);
    EXPECT_EQ(options->dropFile, c.dropFile);
    EXPECT_EQ(options->line, c.line);
  }
}

}  // namespace
}  // namespace tavrin::test

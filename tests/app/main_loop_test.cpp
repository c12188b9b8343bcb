/*
 * Plays whole sessions of the door through its main loop and other entry points, comparing what
 * the caller receives with expected bytes. Run starts a remote session, types the keys ahead and
 * lets MainLoop go until the door exits, then hands back the sent text. Tests that go through
 * several cases build a new harness and app for each one, because a case ends its session. The
 * later tests call FatalErrorHandler and RunDoor directly and look at the clock, the local screen
 * or the app's state afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/bbs_app.h"
#include "support/app_access.h"
#include "support/door_harness.h"
#include "support/expected_text.h"
#include "support/scratch_dir.h"
#include "support/temp_dir.h"

namespace tavrin::test {
namespace {

class MainLoopTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse: app is given h.door, so h must come
  // before it and outlive it.
  TempDir dir;
  DoorHarness h;
  BbsApp app{h.door};

  // Runs the main loop for a remote caller who types keys, until the door ends.
  std::string Run(std::string_view keys, bool colour) {
    h.Start(true, colour);
    // The keys are queued before the loop starts, so they have to answer every prompt on the way
    // and finish by quitting.
    h.Type(keys);
    h.ExpectExit([&] { app.MainLoop(); });
    return h.Line().sent;
  }
};

TEST_F(MainLoopTest, PlainPassDrawsMenuAndPromptThenQuitShowsBanner) {
  const std::string sent = Run("q\r", false);
  const std::string pass = ExpectedMainPass(60, false);
  // ASSERT rather than EXPECT: if less than one pass was sent, the test stops here, before
  // sent.substr(pass.size()) below could throw.
  ASSERT_EQ(sent.substr(0, pass.size()), pass);
  const std::string quit =
      "Q\r\n\x0c\r\nTavrin v1.0 Release 10/30/89\r\n"
      "Written by the Tavrin developers, 1989\r\n"
      "\r\n\r\nReturning to Test BBS.\r\n";
  // Compares everything after the first pass, so a stray byte behind the banner fails too. The
  // typed q comes back as Q.
  EXPECT_EQ(sent.substr(pass.size()), quit);
  EXPECT_EQ(sent.find('\x1b'), std::string::npos) << "plain mode sent an escape sequence";
  EXPECT_FALSE(h.serial.Installed()) << "leaving must remove the serial driver";
}

TEST_F(MainLoopTest, ColourPromptAndMenuUseTheirColouredForms) {
  const std::string sent = Run("Q\r", true);
  const std::string pass = ExpectedMainPass(60, true);
  ASSERT_EQ(sent.substr(0, pass.size()), pass);
  EXPECT_NE(sent.find("\x1b[0;1;32mTavrin v1.0 Release 10/30/89\r\n"), std::string::npos);
}

TEST_F(MainLoopTest, CommandsThatDoNothingRedrawTheMenu) {
  struct Case {
    const char* keys;
    int menus;  // passes drawn, the quitting one included
  };
  // Every command that does nothing costs one more pass: three Enters and then q draw the menu 4
  // times.
  const Case cases[] = {{"\rQ\r", 2}, {"x\rQ\r", 2}, {"\r\r\rq\r", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    DoorHarness fresh;
    BbsApp a{fresh.door};
    fresh.Start(true, false);
    fresh.Type(c.keys);
    fresh.ExpectExit([&] { a.MainLoop(); });
    const std::string& sent = fresh.Line().sent;
    int menus = 0;
    // The ++p steps past the start of each hit; without it find would return the same menu for
    // ever.
    for (size_t p = 0; (p = sent.find("Main Command Menu", p)) != std::string::npos; ++p) ++menus;
    EXPECT_EQ(menus, c.menus);
  }
}

TEST_F(MainLoopTest, LowerCaseCTogglesColourForTheNextPass) {
  const std::string sent = Run("c\rQ\r", false);
  // The echoed command divides the output: what precedes it was drawn in plain mode, and the
  // coloured prompt has to come after it.
  const size_t toggle = sent.find("C\r\n");
  ASSERT_NE(toggle, std::string::npos);
  EXPECT_EQ(sent.substr(0, toggle).find('\x1b'), std::string::npos);
  EXPECT_NE(sent.find("\x1b[0;1;32m[\x1b[0;1;31m", toggle), std::string::npos);
  EXPECT_EQ(h.door.info.colourMode, ColourMode::kColour);
}

TEST_F(MainLoopTest, SearchAndZipWithoutDataTellTheCallerWithDifferentSpacing) {
  // No tavrin.dat in the working directory.
  const std::string sent = Run("s\r\rz\r\rq\r", false);
  EXPECT_NE(sent.find("S\r\n\x0c\r\n\r\nSorry, there is no data yet.\r\n\x07\r\n\r\nPress [Any Key]"),
            std::string::npos);
  // Z writes its message straight after the form feed and sends one line break before the pause,
  // where S sends two in both places.
  EXPECT_NE(sent.find("Z\r\n\x0c"
                      "Sorry, there is no data yet.\r\n\x07\r\nPress [Any Key]"),
            std::string::npos);
  EXPECT_NE(Door::FileTest("tavrin.dat"), 0) << "S and Z must not create the data file";
}

TEST_F(MainLoopTest, HelpWithoutHelpFileAsksTheSysopToBeNotified) {
  const std::string sent = Run("h\r\rq\r", false);
  EXPECT_NE(sent.find("H\r\n\x0c\r\n\r\nPlease Notify Sysop! Unable to locate help file.\r\n\x07"
                      "\r\n\r\nPress [Any Key] To Continue "),
            std::string::npos);
}

TEST_F(MainLoopTest, AddConfirmationNoReturnsToTheMenu) {
  const std::string sent = Run("a\rn\rq\r", false);
  EXPECT_NE(sent.find("A\r\n\x0c\r\nYou have chosen to add a record, do you wish to continue? "
                      "(Y/n) N\r\n\x0c"),
            std::string::npos);
  // The phone number prompt belongs to the add form, so its absence shows that N left before the
  // form began.
  EXPECT_EQ(sent.find("Please enter phone number"), std::string::npos);
}

// A directory file that is a FIFO or a device stops every directory command with the path/file
// access error before the command asks the caller anything (the add form's confirmation, the
// extended view's explanation, the search menu).
TEST_F(MainLoopTest, ADataFileThatIsNoRegularFileStopsTheCommandAtOnce) {
  struct Kind {
    const char* what;
    const char* file;
    bool fifo;  // else a link to /dev/zero
  };
  const Kind kinds[] = {{"tavrin.dat a FIFO", "tavrin.dat", true},
                        {"longdesc.dat a link to /dev/zero", "longdesc.dat", false}};
  for (const Kind& kind : kinds) {
    for (const char* command : {"a", "e", "s", "z", "v"}) {
      SCOPED_TRACE(std::string(kind.what) + ", command " + command);
      // mkfifo and symlink fail if the name exists, so the entry from the previous round has to go
      // first. For a link, remove deletes the link and not its target.
      std::filesystem::remove(kind.file);
      if (kind.fifo) {
        ASSERT_EQ(mkfifo(kind.file, 0644), 0);
      } else {
        ASSERT_EQ(symlink("/dev/zero", kind.file), 0);
      }
      DoorHarness fresh;
      BbsApp a{fresh.door};
      fresh.Start(true, false);
      // The spare Enters would answer a prompt if one came, so a command that wrongly asks
      // something runs on and shows up in the output.
      fresh.Type(std::string(command) + "\r\r\r\r");
      int code = 0;
      // The failure must leave MainLoop as a RuntimeFailure. An ordinary DoorExit is swallowed,
      // which leaves code at 0 and fails the check below.
      try {
        a.MainLoop();
      } catch (const RuntimeFailure& f) {
        code = f.code;
      } catch (const DoorExit&) {
      }
      EXPECT_EQ(code, kErrPathFileAccess);
      const std::string sent = fresh.TakeSent();
      // Subtracting 32 makes an ASCII small letter a capital: 'a' is 97, 'A' is 65. The output
      // must end with this echo and the form feed, so any question after them is noticed.
      const std::string echoed = std::string(1, static_cast<char>(command[0] - 32)) + "\r\n\x0c";
      // The sizes are unsigned, so with a shorter output the subtraction below would wrap around.
      ASSERT_GE(sent.size(), echoed.size());
      EXPECT_EQ(sent.substr(sent.size() - echoed.size()), echoed) << "something was asked";
    }
  }
}

TEST_F(MainLoopTest, FatalErrorShowsCodeWaitsFiveSecondsAndShutsThePort) {
  h.Start(true, false);
  const std::int64_t before = h.clock.ms;
  h.ExpectExit([&] { app.FatalErrorHandler(62); });
  // A positive number is printed with a blank in the sign's place, hence two blanks before 62 but
  // one before -3 in the next test.
  EXPECT_EQ(h.Line().sent, "\r\n\r\nError in Module DOORCORE. Error # =  62\r\n\r\n");
  EXPECT_GE(h.clock.ms - before, 4000);
  EXPECT_LE(h.clock.ms - before, 5000);
  EXPECT_FALSE(h.serial.Installed());
}

TEST_F(MainLoopTest, FatalErrorInLocalModeNeverOpensAPort) {
  h.Start(false, false);
  h.ExpectExit([&] { app.FatalErrorHandler(-3); });
  EXPECT_TRUE(h.opener.opened.empty());
  EXPECT_NE(h.Row(2).find("Error in Module DOORCORE. Error # = -3"), std::string::npos);
}

TEST_F(MainLoopTest, CommandTailChoosesTheConfigurationFile) {
  struct Case {
    const char* tail;
    const char* shown;
  };
  // None of these files can be read, so the error message reveals which name was chosen. Leading
  // blanks are dropped; the two characters of ab leave the default name in force, while the three
  // of x.c count as a file name.
  const Case cases[] = {{"", "Could Not Read tavrin.cnf"},
                        {"  ab", "Could Not Read tavrin.cnf"},
                        {"x.c", "Could Not Read x.c"},
                        {"  my.cnf", "Could Not Read my.cnf"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tail);
    DoorHarness fresh;
    BbsApp a{fresh.door};
    fresh.ExpectExit([&] { a.RunDoor(c.tail); });
    EXPECT_NE(fresh.Row(2).find(c.shown), std::string::npos) << fresh.Row(2);
  }
}

// One configuration serves every node: %N in line 4, or in -A which stands for it, is the node
// the run found (here the command line's).
TEST(ArchiveDirectory, LineFourOrTheCommandLineWithTheNodeNumber) {
  struct Case {
    const char* what;
    const char* lineFour;  // nullptr: a configuration of three lines
    const char* option;    // nullptr: no -A
    const char* archive;
    const char* lineFive = nullptr;  // the options kept for hosts that cannot pass any
  };
  const Case cases[] = {
      {"line 4 as written", "/bbs/files", nullptr, "/bbs/files"},
      {"a fifth line is not the archive", "/bbs/files/node%N", nullptr, "/bbs/files/node3",
       "-STDIO -D /envy/tmp/%N/door32.sys"},
      {"line 4 with %N", "/bbs/files/node%N", nullptr, "/bbs/files/node3"},
      {"-A over line 4", "/bbs/files/node%N", "/a/b", "/a/b"},
      {"-A with %N, no line 4 needed", nullptr, "/dl/%N/x%N", "/dl/3/x3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    std::string doorSys;
    for (std::size_t n = 1; n <= 35; ++n)
      doorSys += std::string(n == 1 ? "COM0:" : n == 10 ? "ANN" : "0") + "\r\n";
    dir.Write("DOOR.SYS", doorSys);
    // The first line names the scratch directory, where DOOR.SYS was just written, so RunDoor can
    // find it there.
    std::string cnf = dir.Path() + "\r\nTest BBS\r\n0\r\n";
    if (c.lineFour != nullptr) cnf += std::string(c.lineFour) + "\r\n";
    if (c.lineFive != nullptr) cnf += std::string(c.lineFive) + "\r\n";
    const std::string path = dir.Write("tavrin.cnf", cnf);
    DoorHarness h;
    BbsApp app{h.door};
    // Must be set before RunDoor. With node 3, every %N is replaced: /dl/%N/x%N becomes /dl/3/x3.
    h.door.options.node = 3;
    if (c.option != nullptr) h.door.options.archiveDirectory = c.option;
    h.keyboard.Type("n\rq\r");
    h.ExpectExit([&] { app.RunDoor(path); });
    EXPECT_EQ(app.ArchiveDirectory(), c.archive);
  }
}

}  // namespace
}  // namespace tavrin::test

/*
 * Runs the door program as a remote caller would and then checks the bytes it leaves on disk. A
 * test builds a directory of generated boards, starts a door on it, and alternates between waiting
 * for a prompt and sending keys, either call by call or from a table of steps given to Play. The
 * transcript in door.caller grows for the whole run, so prompts that appear more than once are
 * searched for from an offset, usually carried in from. Files are compared after Wait has
 * returned, when the door can no longer write to them. The directory is removed at the end of a
 * test, so a fatal assertion before that leaves it behind.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/listing.h"
#include "directory/records.h"
#include "e2e/dialogue.h"
#include "e2e/door_files.h"
#include "e2e/door_process.h"
#include "support/expected_text.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF pairs and NUL bytes as stored, which the size and offset checks depend
// on. A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Used both to seed tavrin.dat and to build the expected lines of the zipped listing, so the
// fields fixed here are the same on both sides. The fields are padded to their stored widths, and
// ref is narrowed to 16 bits.
BbsRecord Board(int ref, const std::string& name, const std::string& city, const std::string& state,
                const std::string& phone) {
  BbsRecord r;
  r.name = FitField(name, 20);
  r.city = FitField(city, 15);
  r.state = FitField(state, 2);
  r.maxBaud = FitField("2400", 5);
  r.phone = FitField(phone, 10);
  r.bbsType = FitField("PCB", 5);
  r.enteredBy = FitField("SOMEONE ELSE", 32);
  r.dateEntered = FitField("103089", 10);
  r.refNumber = static_cast<std::int16_t>(ref);
  return r;
}

// A door directory whose tavrin.dat holds `count` boards, every third one in Texas.
fs::path DirectoryWith(int count) {
  fs::path dir = MakeDoorDir(true, false);
  // Truncating drops the boards that MakeDoorDir put there, so the files hold exactly count
  // records each and the next board added gets number count + 1.
  std::ofstream dat(dir / "tavrin.dat", std::ios::binary | std::ios::trunc);
  std::ofstream desc(dir / "longdesc.dat", std::ios::binary | std::ios::trunc);
  for (int i = 1; i <= count; ++i) {
    // Seven fixed digits plus three from 100 + i make a ten-digit number that differs for each
    // board: board 3 gets 2145550103. This holds up to 899 boards; one more would make eleven
    // digits.
    const std::string phone = "2145550" + std::to_string(100 + i);
    const BbsRecord r = Board(i, "Board " + std::to_string(i), i % 3 == 0 ? "Dallas" : "Reno",
                              i % 3 == 0 ? "TX" : "NV", phone);
    const auto bytes = EncodeBbsRecord(r);
    dat.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    LongDescRecord d;
    // Description i carries the number of entry i and is written in the same pass, so it also
    // stands at slot i, as WholeAndNumbered requires.
    d.refNumber = r.refNumber;
    d.lines = {FitField("About board " + std::to_string(i), 71), FitField("", 71),
               FitField("", 71)};
    const auto db = EncodeLongDesc(d);
    desc.write(reinterpret_cast<const char*>(db.data()), db.size());
  }
  // The two streams are flushed and closed as they go out of scope here, so the files are complete
  // before a caller starts a door on them.
  return dir;
}

// Compared character for character, including the two spaces after the full stop.
constexpr std::string_view kCannotAdd = "Sorry, boards cannot be added now.  Please Notify Sysop!";

// Starts the door, declines the help and stops at the first main prompt. A failed start and a
// prompt that never comes both give false, which is why callers print the transcript.
bool ToMainPrompt(DoorProcess& door) {
  if (!door.Start() || !door.WaitFor(kHelpQuestion)) return false;
  door.Send("n\r");
  return door.WaitFor(kMainPrompt);
}

TEST(RemoteCallerTest, AddsABoardThatLandsWholeInBothFiles) {
  const fs::path dir = DirectoryWith(3);
  DoorProcess door(DoorProcess::For(dir));
  ASSERT_TRUE(ToMainPrompt(door)) << door.caller;
  door.Send("a\r");
  ASSERT_TRUE(door.WaitFor("(Y/n) "));
  door.Send("\r");
  ASSERT_TRUE(door.WaitFor(kPhonePrompt));
  door.Send("2015550199");
  // The number is sent without a return. Waiting for its formatted echo shows that all ten digits
  // were taken before the return below accepts them.
  ASSERT_TRUE(door.WaitFor("(201)555-0199"));
  door.Send("\r");
  ASSERT_TRUE(door.WaitFor(kEnterName));
  door.Send("The Pty Board\r");
  ASSERT_TRUE(door.WaitFor(kEnterCity));
  door.Send("Hackensack\r");
  ASSERT_TRUE(door.WaitFor(kEnterState));
  // Typed in lower case on purpose: the stored field is expected to be "NJ".
  door.Send("nj\r");
  ASSERT_TRUE(door.WaitFor(kBaudMenuTitle));
  door.Send("e\r");
  ASSERT_TRUE(door.WaitFor("Please Choose Board Type From List"));
  door.Send("c\r");
  ASSERT_TRUE(door.WaitFor(kSaveRedoAbortPrompt));
  door.Send("s\r");
  ASSERT_TRUE(door.WaitFor("1: "));
  door.Send("Echo mail and files all night.\r\r");
  ASSERT_TRUE(door.WaitFor("3: "));
  door.Send("\r");
  ASSERT_TRUE(door.WaitFor(kDescMenuPrompt));
  door.Send("s\r");
  // The main prompt was already shown before the add. Searching from the menu text found here
  // means that only a later one counts as being back at the menu.
  ASSERT_TRUE(door.WaitFor(kMainPrompt, 5000, door.caller.find("[S]ave, [L]ist")));
  door.Send("q\r");
  ASSERT_EQ(door.Wait(), 0);

  const std::string dat = ReadFile(dir / "tavrin.dat");
  ASSERT_EQ(dat.size(), 4 * BbsRecord::kSize);
  // Three boards were seeded, so the new one is the fourth record and starts at 3 * 101 = 303. The
  // offsets below are running sums of the field widths: 20, 35, 37, 42, 52.
  const std::string rec = dat.substr(3 * BbsRecord::kSize);
  EXPECT_EQ(rec.substr(0, 20), "The Pty Board       ");
  EXPECT_EQ(rec.substr(20, 15), "Hackensack     ");
  EXPECT_EQ(rec.substr(35, 2), "NJ");
  EXPECT_EQ(rec.substr(37, 5), "9600 ");
  EXPECT_EQ(rec.substr(42, 10), "2015550199");
  EXPECT_EQ(rec.substr(52, 5), "PCB  ");
  // The reference number follows the 32-byte and 10-byte fields that start at 57, hence 57 + 32 +
  // 10 = 99. It is 4 as a little-endian 16-bit value; the explicit length keeps the NUL, which
  // would otherwise end the string.
  EXPECT_EQ(rec.substr(99, 2), std::string("\x04\x00", 2));
  const std::string desc = ReadFile(dir / "longdesc.dat");
  ASSERT_EQ(desc.size(), 4 * LongDescRecord::kSize);
  const std::string d = desc.substr(3 * LongDescRecord::kSize);
  EXPECT_EQ(d.substr(0, 2), std::string("\x04\x00", 2));
  EXPECT_EQ(d.substr(2, 71), FitField("Echo mail and files all night.", 71));
  EXPECT_EQ(d.substr(73), std::string(142, ' '));
  fs::remove_all(dir);
}

// Twenty matches are one more than a page holds, so the listing must stop after 19 and show the
// last board and the total only after the caller continues.
TEST(RemoteCallerTest, SearchesAndPagesNineteenAtATime) {
  const fs::path dir = DirectoryWith(60);  // 20 boards in Texas
  DoorProcess door(DoorProcess::For(dir));
  ASSERT_TRUE(ToMainPrompt(door)) << door.caller;
  door.Send("s\r");
  ASSERT_TRUE(door.WaitFor(kSelectionPrompt));
  door.Send("s\r");
  ASSERT_TRUE(door.WaitFor(kStatePrompt));
  door.Send("tx\r");
  ASSERT_TRUE(door.WaitFor(kListingPrompt)) << door.caller;
  const size_t firstPrompt = door.caller.find("[C]ontinue");
  const std::string page = door.caller.substr(0, firstPrompt);
  EXPECT_NE(page.find(std::string(kListingHeader) + "\r\n" + kListingUnderline + "\r\n"),
            std::string::npos);
  size_t lines = 0;
  // Only the Texas boards have Dallas as their city, so each hit is one listed board. Stepping p
  // past a hit keeps the search from finding it again.
  for (size_t p = 0; (p = page.find("Dallas", p)) != std::string::npos; ++p) ++lines;
  EXPECT_EQ(lines, 19u);
  door.Send("c");
  ASSERT_TRUE(door.WaitFor("Total Records Found:  20", 5000, firstPrompt));
  // Starting ten characters into the first "[C]ontinue" keeps that occurrence from matching, so a
  // second listing prompt has to arrive.
  ASSERT_TRUE(door.WaitFor(kListingPrompt, 5000, firstPrompt + 10));
  door.Send("q");
  ASSERT_TRUE(door.WaitFor(kMainPrompt, 5000, firstPrompt));
  door.Send("q\r");
  EXPECT_EQ(door.Wait(), 0);
  fs::remove_all(dir);
}

// The shell returns 0 only when both programs are found, and the output is discarded so that the
// test log stays clear.
bool ArchiverInstalled() {
  return std::system("command -v zip >/dev/null && command -v unzip >/dev/null") == 0;
}

TEST(RemoteCallerTest, ZipsOneSearchIntoARealArchive) {
  if (!ArchiverInstalled()) GTEST_SKIP() << "zip and unzip are installed by the project's set-up";
  const fs::path dir = DirectoryWith(9);  // boards 3, 6 and 9 in Texas
  DoorProcess door(DoorProcess::For(dir));
  ASSERT_TRUE(ToMainPrompt(door)) << door.caller;
  door.Send("z\r");
  ASSERT_TRUE(door.WaitFor(kSelectionPrompt));
  door.Send("s\r");
  ASSERT_TRUE(door.WaitFor("search for: "));
  door.Send("TX\r");
  ASSERT_TRUE(door.WaitFor("Total Records Found:  3")) << door.caller;
  ASSERT_TRUE(door.WaitFor(kAnyKeyPrompt));
  door.Send("\r");
  ASSERT_TRUE(door.WaitFor(" you log off.  It may not be there when you log on again.\r\n"));
  door.Send("\r");
  // Searching from the closing message skips the main prompt shown before the zip was asked for.
  ASSERT_TRUE(door.WaitFor(kMainPrompt, 5000, door.caller.find("you log off")));
  door.Send("q\r");
  EXPECT_EQ(door.Wait(), 0);

  // The demo configuration makes the archive in the door's own directory; the list itself was
  // written in a private directory of the run and is gone.
  const fs::path zip = dir / "BBSLIST.ZIP";
  // Fatal, because the unzip commands below have nothing to read without the archive.
  ASSERT_TRUE(fs::exists(zip)) << "no archive made";
  EXPECT_FALSE(fs::exists(dir / "YOURBBS.LST"));
  // std::system returns only a status, so the output goes to a file that is read back. With -Z1
  // unzip prints bare member names, one to a line, so the equality below also rules out a second
  // member.
  const std::string listed =
      "unzip -Z1 '" + zip.string() + "' > '" + (dir / "names").string() + "'";
  ASSERT_EQ(std::system(listed.c_str()), 0);
  EXPECT_EQ(ReadFile(dir / "names"), "YOURBBS.LST\n");
  const std::string extract =
      "unzip -p '" + zip.string() + "' YOURBBS.LST > '" + (dir / "out.lst").string() + "'";
  ASSERT_EQ(std::system(extract.c_str()), 0);
  const std::string list = ReadFile(dir / "out.lst");
  // The expected list is built from the same values DirectoryWith uses for its Texas boards, for
  // example "Board 6" with 2145550106. A change to the seeding there has to be repeated here.
  std::string expected = std::string(kListingHeader) + "\r\n" + kListingUnderline + "\r\n";
  for (int ref : {3, 6, 9}) {
    const std::string phone = "2145550" + std::to_string(100 + ref);
    expected +=
        FormatListingLine(Board(ref, "Board " + std::to_string(ref), "Dallas", "TX", phone)) +
        "\r\n";
  }
  EXPECT_EQ(list, expected);
  fs::remove_all(dir);
}

// Plays a whole add of one board with the given description line, from the main menu back to
// it; with hangUpInEditor the caller hangs up at the description instead.
bool AddBoard(DoorProcess& door, std::size_t& from, const std::string& phone,
              const std::string& name, const std::string& line, bool hangUpInEditor) {
  // These strings are named so that their text lives until Play has run, whether or not a step
  // keeps a copy.
  const std::string nameKeys = name + "\r";
  // For 7755550104 this is "0104"; its echo shows that the whole number was taken before the
  // return is sent. The phone number must have all ten digits.
  const std::string lastDigits = phone.substr(6);
  const DialogueStep form[] = {
      {"main menu", kMainPrompt, "a\r"},
      {"add confirmation", kAddConfirmation, "\r"},
      {"phone number", kPhonePrompt, phone},
      {"phone number, all ten in", lastDigits, "\r"},
      {"name", kEnterName, nameKeys},
      {"city", kEnterCity, "Reno\r"},
      {"state", kEnterState, "nv\r"},
      {"speed menu", kSelectionPrompt, "e\r"},
      {"software menu", kSelectionPrompt, "f\r"},
      {"save, redo or abort", kSaveRedoAbortPrompt, "s\r"},
  };
  // from moves on with the dialogue, so the two menus that share kSelectionPrompt are matched one
  // after the other.
  if (!Play(door, form, from)) return false;
  if (hangUpInEditor) {
    if (!door.WaitFor("1: ", kDialogueTimeoutMs, from)) return false;
    door.HangUp();
    return door.Wait() == 0;
  }
  const std::string lineKeys = line + "\r";
  const DialogueStep describe[] = {
      {"description line 1", "1: ", lineKeys},
      {"description line 2", "2: ", "\r"},
      {"description line 3", "3: ", "\r"},
      {"description menu", kDescMenuPrompt, "s\r"},
  };
  return Play(door, describe, from);
}

// A call that ends in the description editor leaves its entry without a description. The next
// board's description still stands at its own entry's slot, so the extended view, whose range
// is the count of descriptions, shows it.
TEST(RemoteCallerTest, ADescriptionAfterALostOneIsShown) {
  const fs::path dir = DirectoryWith(3);
  {
    // The inner scope destroys the first door before a second one opens the same directory. The
    // board saved here becomes entry 4.
    DoorProcess door(DoorProcess::For(dir));
    ASSERT_TRUE(ToMainPrompt(door)) << door.caller;
    std::size_t from = 0;
    ASSERT_TRUE(AddBoard(door, from, "7755550104", "Lost Words", "", true));
  }
  DoorProcess door(DoorProcess::For(dir));
  ASSERT_TRUE(ToMainPrompt(door)) << door.caller;
  // The second door has its own transcript, so the offset starts again at 0. Its board becomes
  // entry 5, the number asked for in the view below.
  std::size_t from = 0;
  ASSERT_TRUE(AddBoard(door, from, "7755550105", "Kept Words", "Found where it belongs.", false));
  const DialogueStep view[] = {
      {"main menu", kMainPrompt, "e\r"},
      {"extended view explanation", kContinueQuestion, "\r"},
      {"reference number", kRefPrompt, "5\r"},
  };
  ASSERT_TRUE(Play(door, view, from));
  // WaitFor leaves from where it was, so the text from there includes the record shown before this
  // prompt, and the leave table can match the same prompt again.
  ASSERT_TRUE(door.WaitFor(kViewAnother, kDialogueTimeoutMs, from))
      << door.caller.substr(from);
  const std::string shown = door.caller.substr(from);
  EXPECT_NE(shown.find("BBS Name    : Kept Words"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Found where it belongs."), std::string::npos) << shown;
  const DialogueStep leave[] = {
      {"view another", kViewAnother, "n\r"},
      {"main menu", kMainPrompt, "q\r"},
  };
  ASSERT_TRUE(Play(door, leave, from));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_TRUE(WholeAndNumbered(dir));
  // Entry 4 lost its description; its slot holds a blank place-holder carrying its number.
  const std::string desc = ReadFile(dir / "longdesc.dat");
  // Three seeded descriptions, the place-holder and the kept one make five, one for each entry.
  // Slot 4 starts at 3 * 215, with two bytes of number followed by 3 * 71 = 213 spaces.
  ASSERT_EQ(desc.size(), 5 * LongDescRecord::kSize);
  EXPECT_EQ(desc.substr(3 * LongDescRecord::kSize, LongDescRecord::kSize),
            std::string("\x04\x00", 2) + std::string(213, ' '));
  fs::remove_all(dir);
}

// The sysop has write-protected tavrin.dat and longdesc.dat (or they are another user's, or on
// read-only media): "V", "S", "E" and "Z" all work; nothing is written to the files.
TEST(RemoteCallerTest, AWriteProtectedDirectoryCanBeSearchedViewedAndZipped) {
  if (!ArchiverInstalled()) GTEST_SKIP() << "zip and unzip are installed by the project's set-up";
  const fs::path dir = DirectoryWith(9);  // boards 3, 6 and 9 in Texas
  // The last line names the download directory: the archive is expected in dl, since the door may
  // not write to its own directory here.
  WriteWholeFile(dir / "tavrin.cnf", ".\r\nLone Cypress BBS\r\n0\r\ndl\r\n");
  fs::create_directory(dir / "dl");
  fs::create_directory(dir / "tmp");
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir / "dl", fs::perms::all);
  fs::permissions(dir / "tmp", fs::perms::all);
  const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  fs::permissions(dir / "tavrin.dat", readOnly);
  fs::permissions(dir / "longdesc.dat", readOnly);
  // Taken before the door starts, so that the comparison at the end covers the whole visit.
  const std::string datBefore = ReadFile(dir / "tavrin.dat");
  const std::string descBefore = ReadFile(dir / "longdesc.dat");

  DoorProcess::Options options = DoorProcess::For(dir, DoorProcess::Line::kStdio);
  options.unprivileged = true;
  // Gives the door a writable place for temporary files, which must be empty again once it has
  // ended.
  options.env.push_back("TMPDIR=" + (dir / "tmp").string());
  DoorProcess door(std::move(options));
  ASSERT_TRUE(door.Start());
  std::size_t from = 0;
  const DialogueStep visit[] = {
      {"help question", kHelpQuestion, "n\r"},
      {"main menu", kMainPrompt, "v\r"},
      {"listing prompt after the totals", kListingPrompt, "q"},
      {"main menu", kMainPrompt, "s\r"},
      {"search menu", kSelectionPrompt, "s\r"},
      {"state", kStatePrompt, "tx\r"},
      {"listing prompt after the search", kListingPrompt, "q"},
      {"main menu", kMainPrompt, "e\r"},
      {"extended view explanation", kContinueQuestion, "\r"},
      {"reference number", kRefPrompt, "6\r"},
      {"view another", kViewAnother, "n\r"},
      {"main menu", kMainPrompt, "a\r"},
      {"key after the refusal to add", kAnyKeyPrompt, "\r"},
      {"main menu", kMainPrompt, "z\r"},
      {"search menu", kSelectionPrompt, "s\r"},
      {"state", kStatePrompt, "tx\r"},
      {"key after the zip's totals", kAnyKeyPrompt, "\r"},
      {"key after the zip message", kAnyKeyPrompt, "\r"},
      {"main menu", kMainPrompt, "q\r"},
  };
  // The result is kept and the door waited for before it is asserted, so a failed step is reported
  // with the transcript of a finished run.
  const bool played = Play(door, visit, from);
  EXPECT_EQ(door.Wait(), 0);
  ASSERT_TRUE(played) << door.caller;
  EXPECT_EQ(door.caller.find("Error in Module"), std::string::npos);
  // The totals come from two different listings: 9 for the view of all boards and 3 for Texas.
  // "About board 6" comes from the extended view.
  for (const char* shown : {"Total Records Found:  9", "Total Records Found:  3", "About board 6",
                            "you log off.  It may not be there when you log on again."})
    EXPECT_NE(door.caller.find(shown), std::string::npos) << shown;
  // Adding is refused before the form, in one line; standard error says why.
  EXPECT_NE(door.caller.find(kCannotAdd), std::string::npos);
  EXPECT_EQ(door.caller.find("Please enter phone number"), std::string::npos);
  // The log names the resolved path, hence canonical. Comparing the whole file also shows that
  // nothing else was logged during the visit.
  EXPECT_EQ(ReadFile(dir / "door.stderr"), "Boards cannot be added: " +
                                               fs::canonical(dir).string() +
                                               "/tavrin.dat: Permission denied\n");
  EXPECT_EQ(ReadFile(dir / "tavrin.dat"), datBefore);
  EXPECT_EQ(ReadFile(dir / "longdesc.dat"), descBefore);
  EXPECT_TRUE(fs::exists(dir / "dl" / "BBSLIST.ZIP"));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  fs::remove_all(dir);
}

// Adding needs both files writable by the door's user, or a directory that takes the one that
// is missing. Where it cannot be stored, the caller is told so before the form, in one line,
// and is back at the menu; the sysop's log says which file and why. Run as nobody.
TEST(RemoteCallerTest, AddingOnADirectoryTheDoorMayNotWriteIsRefusedBeforeTheForm) {
  constexpr auto kReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  constexpr auto kReadWrite = kReadOnly | fs::perms::owner_write | fs::perms::group_write |
                              fs::perms::others_write;
  // This adds up to 0755: the owner, who runs the test, can still change the directory, while the
  // unprivileged door can read and enter it but not create files.
  constexpr auto kReadOnlyDir = kReadOnly | fs::perms::owner_all | fs::perms::group_exec |
                                fs::perms::others_exec;
  struct Row {
    const char* name;
    fs::perms directory;
    fs::perms dat;
    bool withDescriptions;  // longdesc.dat is there, writable by everyone
    const char* reason;     // after "Boards cannot be added: <dir>/"; empty: the form opens
  };
  // The first two rows each break one condition and must be refused. The last two show that a
  // missing longdesc.dat does not stop an add when the directory can take a new file.
  const Row rows[] = {
      {"tavrin.dat read-only", fs::perms::all, kReadOnly, true, "tavrin.dat: Permission denied"},
      {"longdesc.dat missing in a read-only directory", kReadOnlyDir, kReadWrite, false,
       "longdesc.dat is missing and <dir> takes no new file (Permission denied)"},
      {"everything writable", fs::perms::all, kReadWrite, true, ""},
      {"longdesc.dat missing in a writable directory", fs::perms::all, kReadWrite, false, ""},
  };
  // Each row has its own thread, so a row works only on its own directory and door. A fatal
  // assertion ends that row's run and leaves the others going.
  RunConcurrently(std::size(rows), std::size(rows), [&](std::size_t i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    const fs::path dir = fs::canonical(DirectoryWith(3));
    if (!row.withDescriptions) fs::remove(dir / "longdesc.dat");
    fs::permissions(dir / "tavrin.dat", row.dat);
    if (row.withDescriptions) fs::permissions(dir / "longdesc.dat", kReadWrite);
    fs::permissions(dir, row.directory);
    DoorProcess::Options options = DoorProcess::For(dir, DoorProcess::Line::kStdio);
    options.unprivileged = true;
    DoorProcess door(std::move(options));
    ASSERT_TRUE(door.Start());
    std::size_t from = 0;
    ASSERT_TRUE(ToTheMainMenu(door, from));
    // Remembers where the request to add begins. from moves past the refusal during the steps
    // below, but the checks need the text from this point on.
    const std::size_t asked = from;
    const DialogueStep add[] = {{"main menu", kMainPrompt, "a\r"}};
    ASSERT_TRUE(Play(door, add, from));
    std::string reason = row.reason;
    // Only the second row has the placeholder, which is five characters long; the directory's path
    // is known only now that it has been made. Other reasons pass through unchanged.
    if (const std::size_t at = reason.find("<dir>"); at != std::string::npos)
      reason.replace(at, 5, dir.string());
    if (reason.empty()) {
      EXPECT_TRUE(door.WaitFor(kAddConfirmation, kDialogueTimeoutMs, from));
      door.Send("\r");
      EXPECT_TRUE(door.WaitFor(kPhonePrompt, kDialogueTimeoutMs, from))
          << door.caller.substr(from);
      // Reaching the phone prompt is proof enough that the add was allowed, so the caller hangs up
      // before a board is entered. The log must then be empty.
      door.HangUp();
      EXPECT_EQ(door.Wait(), 0);
      EXPECT_EQ(ReadFile(dir / "door.stderr"), "");
    } else {
      const DialogueStep back[] = {
          {"key after the refusal", kAnyKeyPrompt, "\r"},
          {"main menu", kMainPrompt, "q\r"},
      };
      ASSERT_TRUE(Play(door, back, from)) << door.caller.substr(asked);
      EXPECT_EQ(door.Wait(), 0);
      const std::string shown = door.caller.substr(asked);
      // The message, a bell on the next line and the key prompt must follow each other directly,
      // so text added between them, such as the reason, fails the match.
      EXPECT_NE(shown.find(std::string(kCannotAdd) + "\r\n\a\r\n" + std::string(kAnyKeyPrompt)),
                std::string::npos)
          << shown;
      EXPECT_EQ(shown.find("do you wish to continue?"), std::string::npos);
      EXPECT_EQ(shown.find("cannot be added:"), std::string::npos) << "the caller got the reason";
      EXPECT_EQ(ReadFile(dir / "door.stderr"),
                "Boards cannot be added: " + dir.string() + "/" + reason + "\n");
    }
    // Opens the directory up again so that its files can be deleted.
    fs::permissions(dir, fs::perms::all);
    fs::remove_all(dir);
  });
}

}  // namespace
}  // namespace tavrin::test

// Each command of the built tool on fixture directories: its output, its exit code and the files
// it leaves, compared exactly.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sysop/sysop_fixture.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

// Compared byte for byte after the error line of a usage error, so a change to the tool's usage
// text has to be made here as well. It ends in its own newline.
constexpr const char* kUsage =
    "usage: tavrin-sysop [-C <directory>] <command> [<arguments>]\n"
    "  list                            every entry, one line each\n"
    "  show <n>                        one entry in full with its description\n"
    "  check                           every problem with the files (exit 1 if any)\n"
    "  repair                          fix what can be fixed without losing an entry\n"
    "  remove <n>...                   remove entries; later ones are renumbered\n"
    "  edit <n> [--name <text>] [--city <text>] [--state <xx>] [--phone <number>]\n"
    "           [--speed <code>] [--software <code>] [--entered-by <text>]\n"
    "           [--date <mm/dd/yy>] [--description <line>]...\n"
    "  export --format csv|json|syncterm|html [-o <file>] [--title <text>]\n"
    "  import <file> [--dry-run] [--update]\n"
    "  init <directory> [--nodes <n>] [--bbs-name <text>] [--host <host>] [--host-dir <dir>]\n"
    "tavrin-sysop --help tells more.\n";

// The last lines of output whenever repair, remove or edit has rewritten the files. It is a plain
// pointer, so the tests wrap it in std::string where the text before it is a literal; two
// character pointers cannot be added.
constexpr const char* kBackupNote =
    "kept the previous files as tavrin.dat.bak and longdesc.dat.bak\n";

// The fixture's entries as list shows them (code page 437's é as UTF-8).
const std::string kListed[] = {
    "    1  Starlight Express     Austin           TX  (512)555-0101  2400   PCB    JOHN DOE"
    "                          10/30/89",
    "    2  Night Owl             Denver           CO  (303)555-0102  9600   WWIV   JOHN DOE"
    "                          10/30/89",
    "    3  Quote \"Q\" BBS         Salem            OR  (503)555-0103  V32    OTHER  JOHN DOE"
    "                          10/30/89",
    "    4  Caf\xC3\xA9 <b>&             Montr\xC3\xA9"
    "al         QC  (514)555-0104  14400  WCAT   JOHN DOE                          10/30/89",
};

// Adds nothing to SysopDir but the suite's name. GoogleTest builds a new fixture object for each
// TEST_F, but the rows of a loop inside one test share a directory, so those loops either write
// the files anew or check that nothing changed.
class CommandsTest : public SysopDir {};

TEST_F(CommandsTest, ListShowsEveryEntryOnItsLine) {
  WriteFixture();
  // Taken after the fixture is written and before the tool runs, so the comparison at the end
  // shows that list only reads.
  const auto before = Snapshot(Dir());
  const ToolRun run = Run({"list"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, kListed[0] + "\n" + kListed[1] + "\n" + kListed[2] + "\n" + kListed[3] + "\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Snapshot(Dir()), before);
}

// A directory without tavrin.dat (a wrong -C) is an error naming it for every command that reads
// the directory, and nothing is created there; import alone may start a directory.
TEST_F(CommandsTest, ADirectoryWithoutTheFilesIsAnErrorNamingIt) {
  // One ordinary, otherwise valid call per command, so that the absent file is the one thing left
  // to complain about.
  const std::vector<std::string> commands[] = {
      {"list"},
      {"show", "1"},
      {"check"},
      {"repair"},
      {"remove", "1"},
      {"edit", "1", "--city", "Dallas"},
      {"export", "--format", "csv"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0]);
    const ToolRun run = Run(args);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    // The tool names the resolved path, so the expected text goes through fs::canonical too; a
    // temporary directory reached over a symbolic link would otherwise not match.
    EXPECT_EQ(run.err, "tavrin-sysop: no tavrin.dat in " + fs::canonical(Dir()).string() +
                           ": that is not a door's directory (name the door's directory with "
                           "-C)\n");
    EXPECT_TRUE(fs::is_empty(Dir()));
  }
  // A longdesc.dat alone is no directory either.
  Write("", "");
  // Write makes both files, and taking tavrin.dat away leaves longdesc.dat by itself.
  fs::remove(Dir() / "tavrin.dat");
  EXPECT_EQ(Run({"list"}).exitCode, 1);
}

// A pair of empty files says so, so that it never reads as a clean directory of boards.
TEST_F(CommandsTest, AnEmptyPairSaysItHoldsNoEntries) {
  Write("", "");
  const auto before = Snapshot(Dir());
  struct Case {
    const char* command;
    const char* out;
  };
  // The wording differs from that for a populated directory, where check says just "no problems".
  // Emptiness is still no failure, hence exit code 0 below.
  const Case cases[] = {{"list", "0 entries\n"},
                        {"check", "0 entries; no problems\n"},
                        {"repair", "0 entries; nothing to repair\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const ToolRun run = Run({c.command});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(Snapshot(Dir()), before);
  }
}

TEST_F(CommandsTest, ShowGivesOneEntryInFull) {
  WriteFixture();
  struct Case {
    const char* n;
    std::string out;
  };
  // Description lines are printed with an indent of two, and blank ones without it: entry 1 ends
  // in one empty line for its unused third line. Entry 4 shows four blanks, two of them its own.
  // The literal is split after \xA9 because a hex escape runs on over every hex digit, and the "a"
  // of "al" would be taken into it.
  const Case cases[] = {
      {"1",
       "Reference   : 1\nBBS Name    : Starlight Express\nCity        : Austin\n"
       "State       : TX\nPhone Number: (512)555-0101\nMax Baud    : 2400\n"
       "BBS Type    : PCB (PCBoard)\nEntered By  : JOHN DOE\nDate Entered: 10/30/89\n"
       "Description :\n  Twelve lines of fun.\n  Second line.\n\n"},
      {"4",
       "Reference   : 4\nBBS Name    : Caf\xC3\xA9 <b>&\nCity        : Montr\xC3\xA9"
       "al\nState       : QC\nPhone Number: (514)555-0104\nMax Baud    : 14400\n"
       "BBS Type    : WCAT (WildCat!)\nEntered By  : JOHN DOE\nDate Entered: 10/30/89\n"
       "Description :\n    Indented, \"quoted\"\n\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const ToolRun run = Run({"show", c.n});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, c.out);
  }
  // An entry whose description was never stored.
  Write(FileOf(FixtureEntries()), FileOf(std::vector<LongDescRecord>{FixtureDescriptions()[0]}));
  // Only the first description is stored here, so entry 3 has no record at all. That prints
  // "none", unlike a stored description that is blank.
  const ToolRun run = Run({"show", "3"});
  EXPECT_EQ(run.exitCode, 0);
  // Compares the tail alone. Were "Date Entered" absent, find would give npos and substr would
  // throw, which GoogleTest reports as a failure.
  EXPECT_EQ(run.out.substr(run.out.find("Date Entered")),
            "Date Entered: 10/30/89\nDescription : none\n");
}

TEST_F(CommandsTest, CheckOfCleanFilesSaysNoProblems) {
  WriteFixture();
  const auto before = Snapshot(Dir());
  const ToolRun run = Run({"check"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "no problems\n");
  EXPECT_EQ(Snapshot(Dir()), before);
}

// One damaged directory per problem check reports; for the ones repair can mend, what repair
// says it changed and the files it leaves.
struct Damage {
  // Names the row in the trace of a failure.
  const char* what;
  // The raw bytes written to tavrin.dat, and below those for longdesc.dat, so that a row can hold
  // a torn tail that no list of records could express.
  std::string entries;
  std::string descriptions;
  std::string problems;  // check's output
  std::string repaired;  // repair's output before the backup note; "" when it cannot mend
  // The exact bytes expected after a repair. Both of these fields stay empty, and are not looked
  // at, when repaired is empty.
  std::string entriesAfter;
  std::string descriptionsAfter;
};

// Builds the rows that the check test and the repair test share, so both commands are held to the
// same damage. Each row starts from the sound fixture and changes one thing, which keeps the
// expected report free of side effects from other rows.
std::vector<Damage> Damages() {
  const std::vector<BbsRecord> e = FixtureEntries();
  const std::vector<LongDescRecord> d = FixtureDescriptions();
  const std::string entries = FileOf(e);
  const std::string descs = FileOf(d);
  // Works on a copy of the fixture's entries, so one row's damage does not reach the next. The
  // index counts from 0 while reports count from 1: withEntry(1, ...) damages what check calls
  // entry 2.
  auto withEntry = [&](std::size_t i, BbsRecord r) {
    std::vector<BbsRecord> changed = e;
    changed[i] = std::move(r);
    return FileOf(changed);
  };
  auto withDesc = [&](std::size_t i, LongDescRecord r) {
    std::vector<LongDescRecord> changed = d;
    changed[i] = std::move(r);
    return FileOf(changed);
  };
  // The position decides and the stored number gives way: repair sets 7 back to 2 because the
  // record is the second in the file.
  BbsRecord renumbered = e[1];
  renumbered.refNumber = 7;
  // Entry 3 gets entry 1's phone. Repair cannot tell which of the two is right, so this row has no
  // mended form.
  BbsRecord twice = e[2];
  twice.phone = e[0].phone;
  BbsRecord escaped = e[0];
  escaped.name = FitField("Star\x1b[5mlight", 20);
  BbsRecord shortPhone = e[0];
  shortPhone.phone = FitField("512555010", 10);
  BbsRecord badSpeed = e[1];
  badSpeed.maxBaud = FitField("2401", 5);
  BbsRecord badSoftware = e[2];
  badSoftware.bbsType = FitField("TBBS", 5);
  LongDescRecord bell = d[1];
  bell.lines[0] = FitField("Open all\x07 night.", 71);
  // Repair puts one blank in place of the control byte and shifts nothing, so "all", the replaced
  // bell and the blank already there give two blanks in a row.
  LongDescRecord blanked = d[1];
  blanked.lines[0] = FitField("Open all  night.", 71);
  // Only the escape byte is a control; the "[5m" after it is printable and stays in the name.
  BbsRecord blankedName = e[0];
  blankedName.name = FitField("Star [5mlight", 20);
  // The record repair appends for an entry that has no description: the right number and no text.
  const std::string placeHolder4 = Bytes(MakeDesc(4, ""));
  // The sizes follow from four records a file: 4 x 101 + 3 = 407 bytes and 4 x 215 + 10 = 870.
  // Descriptions go by the number they carry, so swapping the second and third gives two reports
  // and two moves. Number 9 fits none of the four entries and is dropped; of two descriptions
  // numbered 2, the one in its own place stays and the later one goes. An empty repaired text
  // marks a row that repair must leave alone.
  return {
      {"a torn record at the end of tavrin.dat", entries + "xyz", descs,
       "tavrin.dat: 407 bytes are not whole 101-byte records (a torn record of 3 bytes at its "
       "end)\n",
       "cut a torn record of 3 bytes from the end of tavrin.dat\n", entries, descs},
      {"a torn record at the end of longdesc.dat", entries, descs + std::string(10, 'Z'),
       "longdesc.dat: 870 bytes are not whole 215-byte records (a torn record of 10 bytes at its "
       "end)\n",
       "cut a torn record of 10 bytes from the end of longdesc.dat\n", entries, descs},
      {"a reference number that is not its record number", withEntry(1, renumbered), descs,
       "entry 2: reference number 7 is not its record number\n",
       "entry 2: reference number 7 set to 2\n", entries, descs},
      {"a phone stored twice", withEntry(2, twice), descs,
       "entry 3: phone 5125550101 is stored twice (also entry 1)\n", "", "", ""},
      {"a description missing", entries,
       FileOf(std::vector<LongDescRecord>(d.begin(), d.end() - 1)),
       "entry 4: description missing\n", "entry 4: blank description added\n", entries,
       FileOf(std::vector<LongDescRecord>(d.begin(), d.end() - 1)) + placeHolder4},
      {"descriptions out of step", entries,
       FileOf(std::vector<LongDescRecord>{d[0], d[2], d[1], d[3]}),
       "description 2: out of step (it carries number 3)\n"
       "description 3: out of step (it carries number 2)\n",
       "description of entry 2: moved from description 3\n"
       "description of entry 3: moved from description 2\n",
       entries, descs},
      {"a description naming no entry", entries, descs + Bytes(MakeDesc(9, "Orphan")),
       "description 5: names no entry (it carries number 9)\n",
       "description 5 dropped: it names no entry (number 9)\n", entries, descs},
      {"a second description of an entry", entries, descs + Bytes(MakeDesc(2, "Again")),
       "description 5: a second description of entry 2\n",
       "description 5 dropped: a second description of entry 2\n", entries, descs},
      {"control bytes in a field", withEntry(0, escaped), descs,
       "entry 1: name holds control bytes\n", "entry 1: control bytes in the name blanked\n",
       withEntry(0, blankedName), descs},
      {"control bytes in a description", entries, withDesc(1, bell),
       "description 2: line 1 holds control bytes\n",
       "description of entry 2: control bytes in line 1 blanked\n", entries, withDesc(1, blanked)},
      {"a phone that is not ten digits", withEntry(0, shortPhone), descs,
       "entry 1: phone \"512555010\" is not ten digits\n", "", "", ""},
      {"a speed the menu does not offer", withEntry(1, badSpeed), descs,
       "entry 2: speed \"2401\" is not a choice of the menu\n", "", "", ""},
      {"a software code the menu does not offer", withEntry(2, badSoftware), descs,
       "entry 3: software \"TBBS\" is not a choice of the menu\n", "", "", ""},
  };
}

TEST_F(CommandsTest, CheckReportsEachProblem) {
  for (const Damage& damage : Damages()) {
    SCOPED_TRACE(damage.what);
    // Replaces both files, so each row starts from its own bytes and not from what the row before
    // left.
    Write(damage.entries, damage.descriptions);
    const auto before = Snapshot(Dir());
    const ToolRun run = Run({"check"});
    // Finding a problem is reported through the exit code as well, so that a script can act on it
    // without reading the text.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, damage.problems);
    EXPECT_EQ(Snapshot(Dir()), before);
  }
}

TEST_F(CommandsTest, RepairMendsWhatItCanThenCheckPasses) {
  for (const Damage& damage : Damages()) {
    SCOPED_TRACE(damage.what);
    // The backups of the row before have to go first, or they could pass for ones this repair
    // made. fs::remove simply returns false where there is none, as in the first row.
    fs::remove(Dir() / "tavrin.dat.bak");
    fs::remove(Dir() / "longdesc.dat.bak");
    Write(damage.entries, damage.descriptions);
    const auto before = Snapshot(Dir());
    const ToolRun run = Run({"repair"});
    if (damage.repaired.empty()) {
      // Mending these would lose or invent data: repair leaves them to edit and remove.
      EXPECT_EQ(run.exitCode, 1);
      // The problem text is what check printed, indented by two. One indent is enough because each
      // row that cannot be mended has a single line of problems.
      EXPECT_EQ(run.out, "nothing to repair\nleft for edit or remove:\n  " + damage.problems);
      EXPECT_EQ(Snapshot(Dir()), before);
      // The checks below compare with the mended bytes, which these rows do not have.
      continue;
    }
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, damage.repaired + kBackupNote);
    EXPECT_EQ(Entries(), damage.entriesAfter);
    EXPECT_EQ(Descriptions(), damage.descriptionsAfter);
    // The backups must hold the damaged bytes exactly, torn tail included, so that a repair can be
    // undone by hand.
    EXPECT_EQ(ReadBytes(Dir() / "tavrin.dat.bak"), damage.entries);
    EXPECT_EQ(ReadBytes(Dir() / "longdesc.dat.bak"), damage.descriptions);
    // The expected bytes could themselves be wrong, so check is also asked whether it accepts the
    // result.
    const ToolRun check = Run({"check"});
    EXPECT_EQ(check.out, "no problems\n");
    EXPECT_EQ(check.exitCode, 0);
    // A second repair finds nothing to do and rewrites nothing.
    const auto repaired = Snapshot(Dir());
    EXPECT_EQ(Run({"repair"}).out, "nothing to repair\n");
    EXPECT_EQ(Snapshot(Dir()), repaired);
  }
}

// The numbers given mean the entries as they stood before the command. Taking 1 away first must
// not make "3" mean the old entry 4, and the order typed does not matter: the report comes in
// ascending order.
TEST_F(CommandsTest, RemoveRenumbersTheLaterEntriesAndTheirDescriptions) {
  WriteFixture();
  const std::string entriesBefore = Entries();
  const std::string descsBefore = Descriptions();
  const ToolRun run = Run({"remove", "3", "1"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out,
            "removed entry 1: Starlight Express, Austin, (512)555-0101\n"
            "removed entry 3: Quote \"Q\" BBS, Salem, (503)555-0103\n"
            "renumbered the entries after entry 1\n" +
                std::string(kBackupNote));
  // The expected files are derived from the fixture: old entries 2 and 4 survive and become 1 and
  // 2. Their descriptions take the same new numbers, since entry and description are matched by
  // number and place.
  std::vector<BbsRecord> e = FixtureEntries();
  std::vector<LongDescRecord> d = FixtureDescriptions();
  e[1].refNumber = 1;
  e[3].refNumber = 2;
  d[1].refNumber = 1;
  d[3].refNumber = 2;
  EXPECT_EQ(Entries(), FileOf(std::vector<BbsRecord>{e[1], e[3]}));
  EXPECT_EQ(Descriptions(), FileOf(std::vector<LongDescRecord>{d[1], d[3]}));
  EXPECT_EQ(ReadBytes(Dir() / "tavrin.dat.bak"), entriesBefore);
  EXPECT_EQ(ReadBytes(Dir() / "longdesc.dat.bak"), descsBefore);
  EXPECT_EQ(Run({"check"}).out, "no problems\n");
}

TEST_F(CommandsTest, RemoveKeepsEntriesWithoutADescriptionYet) {
  // Entry 4's caller is still typing its description: none stored yet.
  const std::vector<LongDescRecord> d = FixtureDescriptions();
  Write(FileOf(FixtureEntries()), FileOf(std::vector<LongDescRecord>(d.begin(), d.end() - 1)));
  ASSERT_EQ(Run({"remove", "2"}).exitCode, 0);
  // Three of four entries remain, 303 bytes, although just three descriptions were there to begin
  // with.
  EXPECT_EQ(Entries().size(), 3u * BbsRecord::kSize);
  // The third description follows its entry to number 2. Old entry 4 is now entry 3 and still has
  // no description; unlike repair, remove adds no blank one for it.
  LongDescRecord third = d[2];
  third.refNumber = 2;
  EXPECT_EQ(Descriptions(), FileOf(std::vector<LongDescRecord>{d[0], third}));
}

TEST_F(CommandsTest, RemoveAndEditRefuseFilesOutOfStep) {
  const std::vector<LongDescRecord> d = FixtureDescriptions();
  // Both faults at once: four stray bytes after the entries, and the second and third descriptions
  // swapped. Renumbering on top of this could tie a description to the wrong entry.
  Write(FileOf(FixtureEntries()) + "torn",
        FileOf(std::vector<LongDescRecord>{d[0], d[2], d[1], d[3]}));
  const auto before = Snapshot(Dir());
  // The vector type is spelt out because nested bare braces would give the loop no element type to
  // deduce.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"remove", "1"},
        std::vector<std::string>{"edit", "1", "--city", "X"}}) {
    SCOPED_TRACE(args[0]);
    const ToolRun run = Run(args);
    // The exit code is 1 because the files are at fault; a command line that is refused gives 2.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "tavrin-sysop: tavrin.dat and longdesc.dat are out of step or end in a torn record; "
              "run 'tavrin-sysop repair' first\n");
    EXPECT_EQ(Snapshot(Dir()), before);
  }
}

TEST_F(CommandsTest, EditKeepsToTheAddFormsRules) {
  WriteFixture();
  const std::string descsBefore = Descriptions();
  // The name is exactly 20 characters, the longest the field takes. State, speed and software are
  // typed in small letters and must be stored in capitals, and the phone is reduced to its ten
  // digits.
  const ToolRun run =
      Run({"edit", "2", "--name", "The Night Owl Exchan", "--state", "nm", "--speed", "v32",
           "--software", "gap", "--city", "Taos", "--phone", "(505) 555-0102"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(
      run.out,
      "edited entry 2:\n"
      "    2  The Night Owl Exchan  Taos             NM  (505)555-0102  V32    GAP    JOHN DOE"
      "                          10/30/89\n" +
          std::string(kBackupNote));
  std::vector<BbsRecord> e = FixtureEntries();
  // Edit replaces the given fields in place: the number, who entered it and the date stay, as do
  // the other three records. The description file is compared as well, because no --description
  // was given.
  e[1] = MakeEntry(2, "The Night Owl Exchan", "Taos", "NM", "V32", "5055550102", "GAP");
  EXPECT_EQ(Entries(), FileOf(e));
  EXPECT_EQ(Descriptions(), descsBefore);
  // The entry's own phone is no duplicate.
  EXPECT_EQ(Run({"edit", "2", "--phone", "5055550102"}).exitCode, 0);
}

// A bad command, option or value: one line saying what, exit 2, no file touched; the usage
// follows only a usage error (a command, option or argument missing or not known), never a value
// the command cannot take.
TEST_F(CommandsTest, BadCommandsOptionsAndValuesTouchNothing) {
  WriteFixture();
  struct Case {
    std::vector<std::string> args;
    // Without the leading program name and the closing newline, which the loop adds.
    std::string error;
    // Defaults to false, so the rows for refused values can leave it out.
    bool usage = false;
  };
  // Long enough to break two limits at once: 45 is over the field's 32 characters, so the value is
  // refused, and over 40, so it is quoted with 40 characters and "...".
  const std::string tooLong = std::string(45, 'x');
  // The cuts can be worked out. The unexpected-argument text is 41 characters, "--" makes 43, and
  // 957 of the x's bring it to 1000 before "...". The quoted speed keeps " [2J" and 36 nines, 40
  // in all. "remove 2 9" must fail as a whole, leaving entry 2 in place. With several bad values
  // the report follows the order of the fields, not of the options: the city comes before the
  // state although it was typed after it.
  const Case cases[] = {
      {{}, "A subcommand is required", true},
      {{"bogus"}, "unknown command \"bogus\"", true},
      {{"list", "--bogus"}, "The following argument was not expected: --bogus", true},
      // A word quoted back has no control in it and is cut short.
      {{"\x1b[2Jbogus"}, "unknown command \" [2Jbogus\"", true},
      {{"list", "--" + std::string(100000, 'x')},
       "The following argument was not expected: --" + std::string(957, 'x') + "...",
       true},
      {{"show"}, "n is required", true},
      {{"edit", "2"}, "edit needs at least one field to change", true},
      {{"export"}, "--format is required", true},
      {{"import"}, "file is required", true},
      {{"show", "x"}, "Could not convert: n = x"},
      {{"show", "5"}, "there is no entry 5; the directory holds 4"},
      {{"show", "0"}, "there is no entry 0; the directory holds 4"},
      {{"remove", "2", "9"}, "there is no entry 9; the directory holds 4"},
      {{"remove", "2", "2"}, "entry 2 is named twice"},
      {{"edit", "2", "--state", "n"}, "the state \"n\" is not two letters A-Z"},
      {{"edit", "2", "--state", "Texas"}, "the state \"Texas\" is not two letters A-Z"},
      {{"edit", "2", "--state", "12"}, "the state \"12\" is not two letters A-Z"},
      {{"edit", "2", "--city", ""}, "the city must not be empty"},
      {{"edit", "2", "--name", "   "}, "the name must not be empty"},
      {{"edit", "2", "--entered-by", ""}, "the name of who added it must not be empty"},
      {{"edit", "2", "--name", "The Night Owl Exchange BBS"},
       "the name \"The Night Owl Exchange BBS\" is longer than 20 characters"},
      {{"edit", "2", "--city", "Truth or Consequences"},
       "the city \"Truth or Consequences\" is longer than 15 characters"},
      {{"edit", "2", "--entered-by", tooLong},
       "the name of who added it \"" + std::string(40, 'x') + "...\" is longer than 32 characters"},
      {{"edit", "2", "--phone", "303555010"},
       "the phone \"303555010\" is not ten digits (as 5415550178 or (541) 555-0178)"},
      {{"edit", "2", "--phone", "303-555-01"},
       "the phone \"303-555-01\" is not ten digits (as 5415550178 or (541) 555-0178)"},
      {{"edit", "2", "--phone", "+44 20 7946 0018"},
       "the phone \"+44 20 7946 0018\" is not ten digits (as 5415550178 or (541) 555-0178)"},
      {{"edit", "2", "--phone", "555-0102 ext 4"},
       "the phone \"555-0102 ext 4\" is not ten digits (as 5415550178 or (541) 555-0178)"},
      {{"edit", "2", "--phone", "(512) 555-0101"},
       "the phone 5125550101 is already on file (entry 1)"},
      {{"edit", "2", "--speed", "56000"},
       "\"56000\" is not a choice of the speed menu (300, 1200, 2400, 4800, 9600, 19200, 14400, "
       "38400, V32)"},
      {{"edit", "2", "--software", "TBBS"},
       "\"TBBS\" is not a choice of the software menu (GAP, WCAT, PCB, RBBS, QBBS, WWIV, OTHER)"},
      {{"edit", "2", "--date", "13/30/89"},
       "the date entered \"13/30/89\" is not a day of the calendar"},
      {{"edit", "2", "--date", "02/29/1991"},
       "the date entered \"02/29/1991\" is not a day of the calendar"},
      {{"edit", "2", "--date", "1899-12-31"},
       "the date entered \"1899-12-31\" is outside the years a directory can store (1970 to "
       "2069)"},
      {{"edit", "2", "--date", "Oct 30 1989"},
       "the date entered \"Oct 30 1989\" is not a date (mm/dd/yy, mm/dd/yyyy, dd.mm.yyyy or "
       "yyyy-mm-dd)"},
      {{"edit", "2", "--description", "a", "--description", "b", "--description", "c",
        "--description", "d"},
       "a description has at most three lines, not 4"},
      {{"edit", "2", "--description", "one\n" + std::string(72, 'x')},
       "line 2 of the description is longer than 71 characters"},
      {{"edit", "2", "--name", "Bad\x1b[2J"}, "the name holds a control character"},
      {{"edit", "2", "--city", "T\xC5\x8Dky\xC5\x8D"},
       "the city holds a character that code page 437 does not have"},
      {{"edit", "2", "--city", "\xC3"}, "the city is not UTF-8 text"},
      {{"edit", "2", "--city",
        "Non\xC2\xA0"
        "Break"},
       "the city holds a character the add form does not take"},
      // Every value refused is named, in one line.
      {{"edit", "2", "--state", "Texas", "--city", "", "--speed", "56k"},
       "the city must not be empty; the state \"Texas\" is not two letters A-Z; \"56k\" is not a "
       "choice of the speed menu (300, 1200, 2400, 4800, 9600, 19200, 14400, 38400, V32)"},
      // A value quoted back has no control in it and is cut short.
      {{"edit", "2", "--speed", "\x1b[2J" + std::string(60, '9')},
       "\" [2J" + std::string(36, '9') +
           "...\" is not a choice of the speed menu (300, 1200, "
           "2400, 4800, 9600, 19200, 14400, 38400, V32)"},
      {{"edit", "9", "--city", "X"}, "there is no entry 9; the directory holds 4"},
      {{"export", "--format", "xml"},
       "\"xml\" is not a choice of --format (csv, json, syncterm, html)"},
      {{"import", "missing.csv"},
       "cannot read " + (Dir() / "missing.csv").string() + ": No such file or directory"},
  };
  // One snapshot serves for all rows, because none of them may write anything.
  const auto before = Snapshot(Dir());
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    const ToolRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, 2);
    // The parentheses are needed: + binds tighter than ?:, so without them the whole sum would be
    // taken as the condition.
    EXPECT_EQ(run.err, "tavrin-sysop: " + c.error + "\n" + (c.usage ? kUsage : ""));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Snapshot(Dir()), before);
  }
  // A directory that cannot be worked in is a failure, as one without the files is.
  const ToolRun run = Run({"-C", "/nonexistent/dir", "list"});
  // Exit code 1 and no usage text: the command line itself was well formed.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "tavrin-sysop: cannot work in /nonexistent/dir: No such file or directory\n");
}

// Choices are taken in any letter case: export's format and edit's codes.
TEST_F(CommandsTest, ChoicesAreTakenInAnyLetterCase) {
  WriteFixture();
  const std::string csv = Run({"export", "--format", "csv"}).out;
  // Guards the comparisons below, which would say nothing about the format if the reference were
  // empty.
  ASSERT_FALSE(csv.empty());
  for (const char* format : {"CSV", "Csv", "cSv"}) {
    SCOPED_TRACE(format);
    const ToolRun run = Run({"export", "--format", format});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, csv);
  }
  EXPECT_EQ(Run({"export", "--format", "HTML"}).out, Run({"export", "--format", "html"}).out);
  ASSERT_EQ(Run({"edit", "1", "--software", "wWiV", "--speed", "v32"}).exitCode, 0);
  // Offsets into the whole file work here without adding a record's start because entry 1 is the
  // first record. Codes are stored in capitals and filled with blanks to five bytes.
  EXPECT_EQ(Entries().substr(BbsRecord::kBbsTypeAt, 5), "WWIV ");
  EXPECT_EQ(Entries().substr(BbsRecord::kMaxBaudAt, 5), "V32  ");
}

// The phone and the date in the writings a sysop types or a spreadsheet shows, each stored as the
// form stores it.
TEST_F(CommandsTest, EditTakesPhonesAndDatesInTheirCommonWritings) {
  WriteFixture();
  struct Case {
    const char* option;
    std::string given;
    std::string stored;  // the field's bytes
  };
  // Dates are stored as mmddyy and four blanks, so 3/5/90 becomes 030590. With slashes the month
  // comes first, with dots the day: 4.7.91 is 4 July, 070491. Since years run from 1970 to 2069,
  // two digits are enough: 70 is 1970 and 69 is 2069. A leading 1 or +1 on a phone is dropped. The
  // same phone is given several times over, which works because an entry's own number is no
  // duplicate.
  const Case cases[] = {
      {"--phone", "5415550178", "5415550178"},     {"--phone", "(541) 555-0178", "5415550178"},
      {"--phone", "(541)555-0178", "5415550178"},  {"--phone", "541-555-0178", "5415550178"},
      {"--phone", "541.555.0178", "5415550178"},   {"--phone", "+1 541 555 0178", "5415550178"},
      {"--phone", "1-541-555-0179", "5415550179"}, {"--date", "10/31/89", "103189    "},
      {"--date", "3/5/90", "030590    "},          {"--date", "12/31/1999", "123199    "},
      {"--date", "2000-02-29", "022900    "},      {"--date", "2069-12-31", "123169    "},
      {"--date", "1970-01-01", "010170    "},      {"--date", "30.10.1989", "103089    "},
      {"--date", "4.7.91", "070491    "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.given);
    const ToolRun run = Run({"edit", "3", c.option, c.given});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Entry 3 starts after two records, at byte 2 x 101 = 202. The span is used within the same
    // statement, so a temporary string returned by Entries() would still be alive while it is
    // decoded.
    const BbsRecord e = DecodeBbsRecord(std::span<const std::uint8_t, BbsRecord::kSize>(
        reinterpret_cast<const std::uint8_t*>(Entries().data()) + 2 * BbsRecord::kSize,
        BbsRecord::kSize));
    // The option is turned into a std::string first, since comparing two character pointers would
    // compare addresses.
    EXPECT_EQ(std::string(c.option) == "--phone" ? e.phone : e.dateEntered, c.stored);
  }
}

// The description, who added the board and when, changed through edit: the description at its
// entry's slot, blank slots filled before one that was never stored, the rest untouched.
TEST_F(CommandsTest, EditChangesTheDescriptionWhoAddedItAndWhen) {
  WriteFixture();
  // Each --description gives one line, in the order typed; the third is left blank.
  const ToolRun run = Run({"edit", "3", "--description", "Salem's own board.", "--description",
                           "Open 24 hours.", "--entered-by", "Sysop Sam", "--date", "1991-07-04"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // The description is shown after the entry only when it was among the changes; an edit of other
  // fields prints the entry's line alone.
  EXPECT_EQ(run.out,
            "edited entry 3:\n"
            "    3  Quote \"Q\" BBS         Salem            OR  (503)555-0103  V32    OTHER  "
            "Sysop Sam                         07/04/91\n"
            "Description :\n  Salem's own board.\n  Open 24 hours.\n\n" +
                std::string(kBackupNote));
  std::vector<BbsRecord> e = FixtureEntries();
  std::vector<LongDescRecord> d = FixtureDescriptions();
  e[2].enteredBy = FitField("Sysop Sam", BbsRecord::kEnteredByWidth);
  e[2].dateEntered = "070491    ";
  d[2] = MakeDesc(3, "Salem's own board.", "Open 24 hours.");
  EXPECT_EQ(Entries(), FileOf(e));
  EXPECT_EQ(Descriptions(), FileOf(d));
  // One text with line breaks gives the lines too; an empty one blanks the description.
  ASSERT_EQ(Run({"edit", "1", "--description", "First\nSecond\nThird"}).exitCode, 0);
  // The expected list keeps the change already made to entry 3, so this also shows that editing
  // entry 1 leaves that description in place.
  d[0] = MakeDesc(1, "First", "Second", "Third");
  EXPECT_EQ(Descriptions(), FileOf(d));
  ASSERT_EQ(Run({"edit", "1", "--description", ""}).exitCode, 0);
  d[0] = MakeDesc(1, "");
  EXPECT_EQ(Descriptions(), FileOf(d));
  EXPECT_EQ(Run({"check"}).out, "no problems\n");

  // Entry 4 was never described, nor entry 3: entry 4's description goes to its own slot and
  // entry 3 gets a blank one, as the door fills a missing slot.
  Write(FileOf(FixtureEntries()),
        FileOf(std::vector<LongDescRecord>{FixtureDescriptions()[0], FixtureDescriptions()[1]}));
  ASSERT_EQ(Run({"edit", "4", "--description", "Late but here."}).exitCode, 0);
  // A description is found by its place, so the fourth must start at byte 3 x 215 = 645. The file
  // held 430 bytes, and the blank third record fills the gap between.
  EXPECT_EQ(Descriptions(),
            FileOf(std::vector<LongDescRecord>{FixtureDescriptions()[0], FixtureDescriptions()[1],
                                               MakeDesc(3, ""), MakeDesc(4, "Late but here.")}));
  EXPECT_EQ(Run({"check"}).out, "no problems\n");
}

TEST_F(CommandsTest, MinusCChoosesTheDirectory) {
  WriteFixture();
  // Started from the root directory, so nothing but -C can lead the tool to the files.
  const ToolRun run = RunTool("/", {"-C", Dir().string(), "show", "2"});
  EXPECT_EQ(run.exitCode, 0);
  // "Reference   : 2" is 15 characters long with its newline at index 15. Searching from 16 finds
  // the second newline, so the first two lines are compared.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n', 16) + 1),
            "Reference   : 2\nBBS Name    : Night Owl\n");
  // The files a command line names are where the sysop is, as with the door's own -C: an
  // export written from there and imported from there into another directory.
  ScratchDir home;
  // Holds no files at first, so the import below has to create both of them.
  ScratchDir other;
  const ToolRun exported =
      RunTool(home.Path(), {"-C", Dir().string(), "export", "--format", "csv", "-o", "boards.csv"});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_TRUE(fs::exists(fs::path(home.Path()) / "boards.csv"));
  EXPECT_FALSE(fs::exists(Dir() / "boards.csv"));
  const ToolRun imported = RunTool(home.Path(), {"-C", other.Path(), "import", "boards.csv"});
  EXPECT_EQ(imported.exitCode, 0) << imported.err;
  // Equal bytes mean that the CSV carries every stored field, descriptions included, and that
  // import writes them back in the form they had.
  EXPECT_EQ(ReadBytes(fs::path(other.Path()) / "tavrin.dat"), Entries());
  EXPECT_EQ(ReadBytes(fs::path(other.Path()) / "longdesc.dat"), Descriptions());
}

// A rewrite that fails half-way (the disk full, no permission to write beside the files)
// leaves the old files as they were, and no half-written file behind.
TEST_F(CommandsTest, AFailureHalfWayLeavesTheOldFiles) {
  WriteFixture();
  // Mode 0755: other users can enter and read the directory but not write to it. The unprivileged
  // run therefore gets as far as reading the files and fails at the rewrite.
  fs::permissions(Dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  const auto before = Snapshot(Dir());
  struct Case {
    const char* what;
    std::vector<std::string> args;
    ToolOptions options;
    // Only the beginning of the message, since the name of the temporary file ends in a part that
    // changes from run to run.
    std::string error;
  };
  ToolOptions full;
  full.fileSizeLimit = 300;  // the backup of tavrin.dat, 404 bytes, does not fit
  ToolOptions noPermission;
  // The expected message names the user nobody and files owned by root, so this row counts on the
  // tests themselves running as root.
  noPermission.unprivileged = true;
  ToolOptions fullLater;
  // With entry 1 removed the new files are 303 and 645 bytes and the backup of tavrin.dat is 404,
  // all under 700; the backup of longdesc.dat is 4 x 215 = 860. The failure thus comes after other
  // files have already been written, and those have to be cleared away too.
  fullLater.fileSizeLimit = 700;  // three of the four files fit; longdesc.dat's backup does not
  const Case cases[] = {
      {"disk full", {"remove", "1"}, full, "cannot write tavrin.dat.bak (as .tavrin-rewrite."},
      {"disk full at the third file",
       {"remove", "1"},
       fullLater,
       "cannot write longdesc.dat.bak (as .tavrin-rewrite."},
      {"no permission",
       {"edit", "1", "--city", "Dallas"},
       noPermission,
       "cannot rewrite tavrin.dat: user nobody may not write it (owner root, mode 0644)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = Run(c.args, c.options);
    EXPECT_EQ(run.exitCode, 1);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The full text is streamed because a bare position would not explain a failure.
    EXPECT_EQ(run.err.rfind("tavrin-sysop: " + c.error, 0), 0u) << run.err;
    // Equality here rules out a changed data file, a leftover backup and a stray temporary file
    // alike.
    EXPECT_EQ(Snapshot(Dir()), before);
  }
}

}  // namespace
}  // namespace tavrin::test

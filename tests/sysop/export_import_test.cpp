// export in every format and import of what export wrote, on the built tool: the bytes, what
// real parsers make of them (nlohmann-json, Python's csv and json modules), and an import of an
// export into an empty directory that gives the same files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sysop/sysop_fixture.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCsv =
    "ref,name,city,state,phone,max_baud,bbs_type,entered_by,date_entered,description_1,"
    "description_2,description_3\r\n"
    "1,Starlight Express,Austin,TX,5125550101,2400,PCB,JOHN DOE,10/30/89,Twelve lines of fun.,"
    "Second line.,\r\n"
    "2,Night Owl,Denver,CO,3035550102,9600,WWIV,JOHN DOE,10/30/89,\"Open all night, every "
    "night.\",,\r\n"
    "3,\"Quote \"\"Q\"\" BBS\",Salem,OR,5035550103,V32,OTHER,JOHN DOE,10/30/89,,,\r\n"
    "4,Caf\xC3\xA9 <b>&,Montr\xC3\xA9"
    "al,QC,5145550104,14400,WCAT,JOHN DOE,10/30/89,\"  Indented, \"\"quoted\"\"\",,\r\n";

constexpr const char* kSyncterm =
    "[Starlight Express]\n\tConnectionType=Modem\n\tAddress=5125550101\n"
    "\tComment=Starlight Express, Austin, PCBoard\n\n"
    "[Night Owl]\n\tConnectionType=Modem\n\tAddress=3035550102\n"
    "\tComment=Night Owl, Denver, WWIV\n\n"
    "[Quote \"Q\" BBS]\n\tConnectionType=Modem\n\tAddress=5035550103\n"
    "\tComment=Quote \"Q\" BBS, Salem, Other\n\n"
    "[Caf\xC3\xA9 <b>&]\n\tConnectionType=Modem\n\tAddress=5145550104\n"
    "\tComment=Caf\xC3\xA9 <b>&, Montr\xC3\xA9"
    "al, WildCat!\n";

// Output of Debian's Python on a file, with a script of this test's own.
std::string Python(const std::string& script, const fs::path& file) {
  std::string out;
  const std::string command = "/usr/bin/python3 -c '" + script + "' '" + file.string() + "'";
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

class ExportTest : public SysopDir {};

TEST_F(ExportTest, CsvFollowsRfc4180AndPythonReadsItBack) {
  WriteFixture();
  const ToolRun run = Run({"export", "--format", "csv", "-o", "out.csv"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(ReadBytes(Dir() / "out.csv"), kCsv);
  EXPECT_FALSE(fs::exists(Dir() / "out.csv.part"));
  // Python's csv module sees every field as it stands in the directory.
  const std::string rows = Python(
      "import csv, json, sys; print(json.dumps(list(csv.reader(open(sys.argv[1], newline=\"\", "
      "encoding=\"utf-8\")))))",
      Dir() / "out.csv");
  const nlohmann::json parsed = nlohmann::json::parse(rows);
  ASSERT_EQ(parsed.size(), 5u);
  EXPECT_EQ(parsed[0][0], "ref");
  EXPECT_EQ(parsed[0][11], "description_3");
  EXPECT_EQ(parsed[2][9], "Open all night, every night.");
  EXPECT_EQ(parsed[3][1], "Quote \"Q\" BBS");
  EXPECT_EQ(parsed[4][1], "Caf\xC3\xA9 <b>&");
  EXPECT_EQ(parsed[4][9], "  Indented, \"quoted\"");
  for (const auto& row : parsed) EXPECT_EQ(row.size(), 12u);
}

TEST_F(ExportTest, JsonIsAnArrayOfObjectsForEveryParser) {
  WriteFixture();
  const ToolRun run = Run({"export", "--format", "json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const nlohmann::json all = nlohmann::json::parse(run.out);
  ASSERT_TRUE(all.is_array());
  ASSERT_EQ(all.size(), 4u);
  const nlohmann::json first = {{"ref", 1},
                                {"name", "Starlight Express"},
                                {"city", "Austin"},
                                {"state", "TX"},
                                {"phone", "5125550101"},
                                {"max_baud", "2400"},
                                {"bbs_type", "PCB"},
                                {"entered_by", "JOHN DOE"},
                                {"date_entered", "10/30/89"},
                                {"description", {"Twelve lines of fun.", "Second line.", ""}}};
  EXPECT_EQ(all[0], first);
  EXPECT_EQ(all[3]["name"], "Caf\xC3\xA9 <b>&");
  EXPECT_EQ(all[3]["description"][0], "  Indented, \"quoted\"");
  // Python's json module agrees, key order and all.
  ASSERT_EQ(Run({"export", "--format", "json", "-o", "out.json"}).exitCode, 0);
  EXPECT_EQ(Python("import json, sys; d = json.load(open(sys.argv[1], encoding=\"utf-8\")); "
                   "print(len(d), list(d[2].keys())[-1], d[2][\"name\"], d[1][\"description\"])",
                   Dir() / "out.json"),
            "4 description Quote \"Q\" BBS ['Open all night, every night.', '', '']\n");
  // An entry whose description was never stored has none, not a blank one.
  const std::vector<LongDescRecord> d = FixtureDescriptions();
  Write(FileOf(FixtureEntries()), FileOf(std::vector<LongDescRecord>(d.begin(), d.end() - 1)));
  EXPECT_TRUE(
      nlohmann::json::parse(Run({"export", "--format", "json"}).out)[3]["description"].is_null());
}

TEST_F(ExportTest, SynctermListHasAModemSectionPerBoard) {
  WriteFixture();
  const ToolRun run = Run({"export", "--format", "syncterm"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, kSyncterm);
}

// SyncTERM keys its entries by section name, compared without letter case and without the blanks
// around it, and keeps only the first of a name: every board gets a name of its own.
TEST_F(ExportTest, SynctermSectionNamesAreUniqueAsSynctermComparesThem) {
  struct Case {
    const char* name;
    const char* section;
  };
  const Case cases[] = {
      {"Night Owl", "Night Owl"},
      {"NIGHT OWL", "NIGHT OWL (2)"},
      {"Night Owl (2)", "Night Owl (2) (2)"},
      {"", "Board 4"},
      {"Board 4", "Board 4 (2)"},
      {"[Pirate] Cove", "(Pirate) Cove"},
      {"  night owl", "night owl (3)"},
  };
  std::vector<BbsRecord> entries;
  for (std::size_t i = 0; i < std::size(cases); ++i)
    entries.push_back(MakeEntry(static_cast<std::int16_t>(i + 1), cases[i].name, "Austin", "TX",
                                "2400", "51255500" + std::to_string(10 + i), "PCB"));
  Write(FileOf(entries), "");
  const ToolRun run = Run({"export", "--format", "syncterm"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> sections;
  for (std::size_t at = run.out.find('['); at != std::string::npos;
       at = run.out.find("\n[", at + 1)) {
    const std::size_t from = run.out[at] == '[' ? at + 1 : at + 2;
    sections.push_back(run.out.substr(from, run.out.find("]\n", from) - from));
  }
  ASSERT_EQ(sections.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(sections[i], cases[i].section);
  }
}

TEST_F(ExportTest, HtmlIsOneStandalonePageWithEveryBoardEscaped) {
  WriteFixture();
  const ToolRun run = Run({"export", "--format", "html"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string& page = run.out;
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
            std::string::npos);
  EXPECT_NE(page.find("<p id=\"count\" aria-live=\"polite\">4 boards</p>"), std::string::npos);
  // Nothing comes from elsewhere; the only links dial the boards.
  for (const char* outside : {"src=", "@import", "url("})
    EXPECT_EQ(page.find(outside), std::string::npos) << outside;
  std::vector<std::string> links;
  for (std::size_t at = page.find("href=\""); at != std::string::npos;
       at = page.find("href=\"", at + 1))
    links.push_back(page.substr(at + 6, page.find('"', at + 6) - at - 6));
  EXPECT_EQ(links, (std::vector<std::string>{"tel:+15125550101", "tel:+13035550102",
                                             "tel:+15035550103", "tel:+15145550104"}));
  EXPECT_NE(page.find("<td data-label=\"Phone\"><a href=\"tel:+15125550101\">(512)555-0101</a>"),
            std::string::npos);
  // Software and speed by the names the menus show.
  EXPECT_NE(
      page.find("<td data-label=\"Max Baud\">2400</td><td data-label=\"BBS Type\">PCBoard</td>"),
      std::string::npos);
  EXPECT_NE(page.find("<td data-label=\"BBS Type\">WildCat!</td>"), std::string::npos);
  EXPECT_NE(page.find("<td data-label=\"BBS Name\">Quote &quot;Q&quot; BBS</td>"),
            std::string::npos);
  EXPECT_NE(page.find("<td data-label=\"BBS Name\">Caf\xC3\xA9 &lt;b&gt;&amp;</td>"),
            std::string::npos);
  EXPECT_EQ(page.find("<b>&"), std::string::npos);
  EXPECT_NE(page.find("<td data-label=\"Date Entered\" data-sort=\"19891030\">10/30/89</td>"),
            std::string::npos);
  EXPECT_NE(page.find("class=\"desc\">Twelve lines of fun.<br>Second line.</td>"),
            std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

TEST_F(ExportTest, FieldsWithControlBytesAreExportedWithBlanks) {
  std::vector<BbsRecord> e = FixtureEntries();
  e[0].name = FitField("Star\x1b[5mlight", 20);
  Write(FileOf(e), FileOf(FixtureDescriptions()));
  for (const char* format : {"csv", "json", "syncterm", "html"}) {
    SCOPED_TRACE(format);
    const std::string out = Run({"export", "--format", format}).out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
    EXPECT_NE(out.find("Star [5mlight"), std::string::npos);
  }
}

// Stored text that a writer of either format can get wrong, as a board's name and its first
// description line, and the exact bytes of the CSV field and of the JSON string it becomes.
// The last entry has no description and a reference number below zero.
TEST_F(ExportTest, HostileTextGivesExactCsvFieldsAndJsonStrings) {
  using namespace std::string_literals;
  struct Case {
    std::string stored;
    std::string csv;
    std::string json;
  };
  const Case cases[] = {
      {"Plain Board", "Plain Board", "\"Plain Board\""},
      {"Dial, then wait", "\"Dial, then wait\"", "\"Dial, then wait\""},
      {"Say \"Hi\" BBS", "\"Say \"\"Hi\"\" BBS\"", "\"Say \\\"Hi\\\" BBS\""},
      {"C:\\BBS\\", "C:\\BBS\\", "\"C:\\\\BBS\\\\\""},
      {"\\\"", "\"\\\"\"\"", "\"\\\\\\\"\""},
      {"\"a\",\"b\"", "\"\"\"a\"\",\"\"b\"\"\"", "\"\\\"a\\\",\\\"b\\\"\""},
      {"  Indented", "\"  Indented\"", "\"  Indented\""},
      {"Trailing   ", "Trailing", "\"Trailing\""},
      {"", "", "\"\""},
      // Control bytes become blanks first: one at the start makes a leading blank, and a line
      // break is no longer one; the blanks they leave at the end stay.
      {"\x01Lead", "\" Lead\"", "\" Lead\""},
      {"Tab\tCR\rLF\n", "Tab CR LF ", "\"Tab CR LF \""},
      {"\x1b[5mANSI\x7f", "\" [5mANSI \"", "\" [5mANSI \""},
      {"\0\0"s, "\"  \"", "\"  \""},
      {"\x82\xe9\xb0\xdb\x9c\xff", "\xc3\xa9\xce\x98\xe2\x96\x91\xe2\x96\x88\xc2\xa3\xc2\xa0",
       "\"\xc3\xa9\xce\x98\xe2\x96\x91\xe2\x96\x88\xc2\xa3\xc2\xa0\""},
      {"\x82, \"\\\x1b", "\"\xc3\xa9, \"\"\\ \"", "\"\xc3\xa9, \\\"\\\\ \""},
      // The same characters inside the first eight bytes, which are looked at as one word.
      {"Open 24h, 7 days", "\"Open 24h, 7 days\"", "\"Open 24h, 7 days\""},
      {"Old BBS\x7fnew", "Old BBS new", "\"Old BBS new\""},
      {"Cafe\x82 Express", "Cafe\xc3\xa9 Express", "\"Cafe\xc3\xa9 Express\""},
      {"Back\\slash Board", "Back\\slash Board", "\"Back\\\\slash Board\""},
      {"Line\nbreak", "Line break", "\"Line break\""},
      // And past the first sixteen, which are looked at as one block.
      {"ABCDEFGHIJKLMNOP,Q", "\"ABCDEFGHIJKLMNOP,Q\"", "\"ABCDEFGHIJKLMNOP,Q\""},
      {"ABCDEFGHIJKLMNOPQ\x82", "ABCDEFGHIJKLMNOPQ\xc3\xa9", "\"ABCDEFGHIJKLMNOPQ\xc3\xa9\""},
      {"ABCDEFGHIJKLMNOPQR\\", "ABCDEFGHIJKLMNOPQR\\", "\"ABCDEFGHIJKLMNOPQR\\\\\""},
      {"ABCDEFGHIJKLMNOP\x7f", "ABCDEFGHIJKLMNOP ", "\"ABCDEFGHIJKLMNOP \""},
      // A spreadsheet's formula characters at the start are marked as text by an apostrophe;
      // apostrophes already before one get one more, and no other field is marked.
      {"=SUM(A1:A9)", "'=SUM(A1:A9)", "\"=SUM(A1:A9)\""},
      {"+1 BBS", "'+1 BBS", "\"+1 BBS\""},
      {"-=Elite=-", "'-=Elite=-", "\"-=Elite=-\""},
      {"@home", "'@home", "\"@home\""},
      {"=a,b", "\"'=a,b\"", "\"=a,b\""},
      {"'=x", "''=x", "\"'=x\""},
      {"''-y", "'''-y", "\"''-y\""},
      {"'Til Dawn", "'Til Dawn", "\"'Til Dawn\""},
      {" =x", "\" =x\"", "\" =x\""},
      {"A=B", "A=B", "\"A=B\""},
      // A control byte first becomes a blank, which no spreadsheet takes for a formula.
      {"\t=x", "\" =x\"", "\" =x\""},
  };
  std::vector<BbsRecord> entries;
  std::vector<LongDescRecord> descriptions;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto ref = static_cast<std::int16_t>(i + 1);
    entries.push_back(MakeEntry(ref, cases[i].stored, "Austin", "TX", "2400", "5125550101", "PCB"));
    descriptions.push_back(MakeDesc(ref, cases[i].stored));
  }
  entries.push_back(MakeEntry(-1, "No Description", "Austin", "TX", "2400", "5125550101", "PCB"));
  Write(FileOf(entries), FileOf(descriptions));

  const ToolRun csv = Run({"export", "--format", "csv"});
  const ToolRun json = Run({"export", "--format", "json"});
  ASSERT_EQ(csv.exitCode, 0) << csv.err;
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const std::string fixed = "Austin,TX,5125550101,2400,PCB,JOHN DOE,10/30/89,";
  auto jsonObject = [](const std::string& ref, const std::string& name,
                       const std::string& description) {
    return "  {\n    \"ref\": " + ref + ",\n    \"name\": " + name +
           ",\n    \"city\": \"Austin\",\n    \"state\": \"TX\",\n    \"phone\": \"5125550101\",\n"
           "    \"max_baud\": \"2400\",\n    \"bbs_type\": \"PCB\",\n"
           "    \"entered_by\": \"JOHN DOE\",\n    \"date_entered\": \"10/30/89\",\n"
           "    \"description\": " +
           description + "\n  }";
  };
  std::size_t csvAt = csv.out.find("\r\n") + 2;  // after the header line
  std::size_t jsonAt = 2;                        // after "[\n"
  ASSERT_EQ(json.out.substr(0, jsonAt), "[\n");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i + 1));
    const std::string ref = std::to_string(i + 1);
    const std::string row = ref + "," + cases[i].csv + "," + fixed + cases[i].csv + ",,\r\n";
    EXPECT_EQ(csv.out.substr(csvAt, row.size()), row);
    csvAt += row.size();
    const std::string object =
        jsonObject(ref, cases[i].json,
                   "[\n      " + cases[i].json + ",\n      \"\",\n      \"\"\n    ]") +
        ",\n";
    EXPECT_EQ(json.out.substr(jsonAt, object.size()), object);
    jsonAt += object.size();
  }
  EXPECT_EQ(csv.out.substr(csvAt), "-1,No Description," + fixed + ",,\r\n");
  EXPECT_EQ(json.out.substr(jsonAt), jsonObject("-1", "\"No Description\"", "null") + "\n]\n");
}

class ImportTest : public SysopDir {};

// The demo directory, exported and imported into an empty directory, comes back byte for byte.
TEST_F(ImportTest, AnExportImportedIntoAnEmptyDirectoryGivesTheSameFiles) {
  const fs::path demo = fs::path(TAVRIN_SOURCE_DIR) / "demo";
  for (const char* format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    fs::remove(Dir() / "tavrin.dat");
    fs::remove(Dir() / "longdesc.dat");
    const fs::path exported = Dir() / (std::string("demo.") + format);
    ASSERT_EQ(RunTool(demo, {"export", "--format", format, "-o", exported.string()}).exitCode, 0);
    const ToolRun run = Run({"import", exported.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "imported 31 entries; refused 0\n");
    EXPECT_EQ(Entries(), ReadBytes(demo / "tavrin.dat"));
    EXPECT_EQ(Descriptions(), ReadBytes(demo / "longdesc.dat"));
  }
}

void WriteFile(const fs::path& file, const std::string& bytes) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

const std::string kHeader =
    "ref,name,city,state,phone,max_baud,bbs_type,entered_by,date_entered,description_1,"
    "description_2,description_3\r\n";

// Every problem of every board is told, with the line of the file the board begins on; "entry N"
// is only ever an entry's number in the directory.
TEST_F(ImportTest, EntriesTheFormWouldRefuseAreListedAndTheRestGoIn) {
  // On file already: the fixture's first board.
  Write(Bytes(FixtureEntries()[0]), Bytes(FixtureDescriptions()[0]));
  const std::string csv =
      kHeader +
      "1,On File,Austin,TX,5125550101,2400,PCB,JOHN DOE,10/30/89,,,\r\n"
      "2,Good One,Reno,nv,7755550102,v32,pcb,JOHN DOE,10/30/89,Fine.,,\r\n"
      "3,Twice,Reno,NV,7755550102,2400,PCB,JOHN DOE,10/30/89,,,\r\n"
      "4,Short State,Reno,N,7755550104,2400,PCB,JOHN DOE,10/30/89,,,\r\n"
      "5,Bad Speed,Reno,NV,7755550105,56000,PCB,JOHN DOE,10/30/89,,,\r\n"
      "6,Bad Phone,Reno,NV,775555010,2400,PCB,JOHN DOE,10/30/89,,,\r\n"
      "7,Bad Date,Reno,NV,7755550107,2400,PCB,JOHN DOE,13/30/89,,,\r\n"
      "8,Long Line,Reno,NV,7755550108,2400,PCB,JOHN DOE,10/30/89," +
      std::string(72, 'x') + ",,\r\n" +
      "9,Few Fields,Reno\r\n"
      "10,\"Esc\x1b\",Reno,NV,7755550110,2400,PCB,JOHN DOE,10/30/89,,,\r\n"
      "11,A Name Longer Than Twenty,Reno,NV,7755550111,2400,PCB,JOHN DOE,10/30/89,,,\r\n"
      "12,Two Lines,Reno,NV,7755550112,2400,PCB,JOHN DOE,10/30/89,\"Broken\r\nin two\",,\r\n"
      "13,Many Wrongs,Reno,N,12345,56000,PCB,JOHN DOE,13/30/89,,," +
      std::string(72, 'y') + "\r\n";
  const fs::path file = Dir() / "in.csv";
  WriteFile(file, csv);
  const auto before = Snapshot(Dir());
  const ToolRun dry = Run({"import", "--dry-run", file.string()});
  EXPECT_EQ(dry.exitCode, 1);
  EXPECT_EQ(Snapshot(Dir()), before) << "the dry run wrote";
  const ToolRun run = Run({"import", file.string()});
  EXPECT_EQ(run.exitCode, 1);
  const std::string phoneForm = " is not ten digits (as 5415550178 or (541) 555-0178)";
  const std::string speeds =
      " is not a choice of the speed menu (300, 1200, 2400, 4800, 9600, 19200, 14400, 38400, V32)";
  const std::string refusals[] = {
      "line 2 (On File): the phone 5125550101 is already on file (entry 1)",
      "line 4 (Twice): the phone 7755550102 comes twice in the file (line 3)",
      "line 5 (Short State): the state \"N\" is not two characters",
      "line 6 (Bad Speed): \"56000\"" + speeds,
      "line 7 (Bad Phone): the phone \"775555010\"" + phoneForm,
      "line 8 (Bad Date): the date entered \"13/30/89\" is not a day of the calendar",
      "line 9 (Long Line): line 1 of the description is longer than 71 characters",
      "line 10 (Few Fields): it has 3 fields, not 12",
      "line 11 (Esc ): the name holds a control character",
      "line 12 (A Name Longer Than Twenty): the name \"A Name Longer Than Twenty\" is longer "
      "than 20 characters",
      "line 13 (Two Lines): line 1 of the description holds a control character",
      "line 15 (Many Wrongs): the state \"N\" is not two characters; the phone \"12345\"" +
          phoneForm + "; \"56000\"" + speeds +
          "; the date entered \"13/30/89\" is not a day of the calendar; line 3 of the "
          "description is longer than 71 characters",
  };
  std::string dryReport, runReport;
  for (const std::string& r : refusals) {
    dryReport += "would refuse " + r + "\n";
    runReport += "refused " + r + "\n";
  }
  EXPECT_EQ(dry.out, dryReport + "would import 1 entries; would refuse 12\n");
  EXPECT_EQ(run.out, runReport + "imported 1 entries; refused 12\n");
  // The one that went in, by the form's rules: state and codes raised.
  std::vector<BbsRecord> stored = {
      FixtureEntries()[0], MakeEntry(2, "Good One", "Reno", "NV", "V32", "7755550102", "PCB")};
  EXPECT_EQ(Entries(), FileOf(stored));
  EXPECT_EQ(Descriptions(),
            FileOf(std::vector<LongDescRecord>{FixtureDescriptions()[0], MakeDesc(2, "Fine.")}));
  EXPECT_EQ(Run({"check"}).out, "no problems\n");
}

// A file import does not read is named in one plain sentence, one line, exit 2, nothing written.
TEST_F(ImportTest, AFileThatIsNoExportIsNamedInOneSentence) {
  using namespace std::string_literals;
  WriteFixture();
  const auto before = Snapshot(Dir());
  const std::string kReads = "; import reads the CSV and JSON exports of tavrin-sysop";
  ASSERT_EQ(Run({"export", "--format", "syncterm", "-o", "syncterm.lst"}).exitCode, 0);
  ASSERT_EQ(Run({"export", "--format", "html", "-o", "page.html"}).exitCode, 0);
  fs::rename(Dir() / "syncterm.lst", Dir() / "in.txt");
  const std::string syncterm = ReadBytes(Dir() / "in.txt");
  const std::string page = ReadBytes(Dir() / "page.html");
  fs::remove(Dir() / "in.txt");
  fs::remove(Dir() / "page.html");
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;  // after the file's name
  };
  const Case cases[] = {
      {"the tool's own syncterm.lst", syncterm,
       " is a list of [sections], as a dialing directory such as syncterm.lst is, not a CSV or "
       "JSON export" +
           kReads},
      {"the tool's own web page", page, " is a web page or XML, not a CSV or JSON export" + kReads},
      {"another CSV", "a,b,c\r\n1,2,3\r\n",
       " is not a CSV export: its first line is no header line naming the columns (ref, name, "
       "city, state, phone, max_baud, bbs_type, entered_by, date_entered, description_1, "
       "description_2, description_3)" +
           kReads},
      {"a header without the phone", "name,city,state,max_baud,bbs_type,entered_by\r\n",
       " has no column phone in its header line; import needs name, city, state, phone, "
       "max_baud, bbs_type, entered_by"},
      {"a column named twice", "name,city,state,phone,max_baud,bbs_type,entered_by,Name\r\n",
       " names the column name twice in its header line"},
      {"a quote that never ends", "ref,\"name\r\n\r\n",
       " is not a CSV export: a quoted field that begins on line 1 never ends"},
      {"broken JSON", "[{\"name\": \n\"x\",\n",
       " is not a JSON export: it is not JSON from line 3 on"},
      {"one JSON object", "{\"name\": \"x\"}",
       " is one JSON object, not a JSON export (an array of boards)"},
      {"UTF-16 text", "\xFF\xFEr\0e\0f\0"s,
       " is UTF-16 text; import reads UTF-8 (a spreadsheet's \"CSV UTF-8\")"},
      {"text in another code page", kHeader + "1,Caf\xE9,Reno\r\n",
       " is not UTF-8 text (line 2); import reads UTF-8 (a spreadsheet's \"CSV UTF-8\")"},
      {"an empty file", "", " is empty"},
      {"blank lines only", "\r\n \r\n", " is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = Dir() / "in.txt";
    WriteFile(file, c.bytes);
    const auto withFile = Snapshot(Dir());
    const ToolRun run = Run({"import", "in.txt"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "tavrin-sysop: " + file.string() + c.error + "\n");
    EXPECT_EQ(run.err.find("json.exception"), std::string::npos);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Snapshot(Dir()), withFile);
    fs::remove(file);
  }
  EXPECT_EQ(Snapshot(Dir()), before);
}

// import reads regular files only, and no more than a size a full directory's export fits in with
// room to spare: a device, a FIFO or a huge file is refused at once, never read on without end.
TEST_F(ImportTest, ImportReadsOnlyRegularFilesOfABoundedSize) {
  const fs::path fifo = Dir() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path huge = Dir() / "huge.csv";
  {
    std::FILE* f = std::fopen(huge.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    fs::resize_file(huge, (std::uintmax_t{64} << 20) + 1);  // sparse: nothing on the disk
  }
  struct Case {
    std::string path;
    std::string error;
  };
  const std::string notRegular =
      " is not a regular file; import reads the CSV and JSON exports of tavrin-sysop";
  const Case cases[] = {
      {"/dev/zero", "/dev/zero" + notRegular},
      {fifo.string(), fifo.string() + notRegular},
      {Dir().string(), Dir().string() + notRegular},
      {huge.string(), huge.string() +
                          " is larger than import reads (64 MiB; a full directory's export is at "
                          "most about 40 MB)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const ToolRun run = Run({"import", c.path});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "tavrin-sysop: " + c.error + "\n");
    EXPECT_FALSE(fs::exists(Dir() / "tavrin.dat"));
  }

  // The largest export there can be: 32,767 boards whose every character takes three bytes in
  // UTF-8, as JSON, the larger format; with half as much again of blank space it still goes in.
  std::vector<BbsRecord> entries;
  std::vector<LongDescRecord> descriptions;
  const std::string box(71, '\xB0');  // U+2591, three bytes in UTF-8
  for (int n = 1; n <= 32767; ++n) {
    BbsRecord e = MakeEntry(static_cast<std::int16_t>(n), box, box, "\xB0\xB0", "14400",
                            std::to_string(2000000000 + n), "OTHER");
    e.enteredBy = box.substr(0, BbsRecord::kEnteredByWidth);
    entries.push_back(e);
    descriptions.push_back(MakeDesc(static_cast<std::int16_t>(n), box, box, box));
  }
  Write(FileOf(entries), FileOf(descriptions));
  const fs::path exported = Dir() / "full.json";
  ASSERT_EQ(Run({"export", "--format", "json", "-o", exported.string()}).exitCode, 0);
  const std::uintmax_t size = fs::file_size(exported);
  {
    std::FILE* f = std::fopen(exported.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    const std::string blanks(static_cast<std::size_t>(size / 2), ' ');
    std::fwrite(blanks.data(), 1, blanks.size(), f);
    std::fclose(f);
  }
  ToolOptions patient;
  patient.patienceMs = 100000;
  const ToolRun run = Run({"import", "--dry-run", "--update", exported.string()}, patient);
  EXPECT_EQ(run.exitCode, 0) << run.err.substr(0, 300);
  EXPECT_EQ(run.out, "would import 0 entries, would update 0, 32767 unchanged; would refuse 0\n");
}

// Any byte check accepts in a stored field, and any field a spreadsheet would take for a
// formula, comes back from an export through import as it was stored, in both formats.
TEST_F(ImportTest, EveryByteCheckAcceptsComesBackThroughBothFormats) {
  std::string bytes;  // every byte but the controls
  for (int b = 0x20; b < 0x100; ++b)
    if (b != 0x7F) bytes += static_cast<char>(b);
  const std::string starts[] = {"=1+2", "+1 BBS",    "-=Elite=-", "@home", "'=x",
                                "''-y", "'Til Dawn", "\xFF\xFF",  "\"=q\""};
  std::vector<BbsRecord> entries;
  std::vector<LongDescRecord> descriptions;
  auto piece = [&](std::size_t at, std::size_t width) {
    std::string text;
    for (std::size_t i = 0; i < width; ++i) text += bytes[(at + i) % bytes.size()];
    return text;
  };
  for (std::size_t i = 0; i < 24; ++i) {
    const auto n = static_cast<std::int16_t>(i + 1);
    BbsRecord e = MakeEntry(n, piece(i * 20, 20), piece(i * 15 + 7, 15), "\xFF\x8E", "2400",
                            "51255501" + std::to_string(10 + i), "PCB");
    e.enteredBy = piece(i * 32 + 3, 32);
    descriptions.push_back(
        MakeDesc(n, piece(i * 71, 71), piece(i * 71 + 50, 71), piece(i * 71 + 100, 71)));
    if (i < std::size(starts)) {
      e.name = FitField(starts[i], BbsRecord::kNameWidth);
      e.city = FitField(starts[std::size(starts) - 1 - i], BbsRecord::kCityWidth);
      descriptions.back().lines[1] = FitField(starts[i], LongDescRecord::kLineWidth);
    }
    entries.push_back(e);
  }
  const ScratchDir source;
  {
    std::FILE* f = std::fopen((fs::path(source.Path()) / "tavrin.dat").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string all = FileOf(entries);
    std::fwrite(all.data(), 1, all.size(), f);
    std::fclose(f);
    f = std::fopen((fs::path(source.Path()) / "longdesc.dat").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string desc = FileOf(descriptions);
    std::fwrite(desc.data(), 1, desc.size(), f);
    std::fclose(f);
  }
  ASSERT_EQ(RunTool(source.Path(), {"check"}).out, "no problems\n");
  for (const char* format : {"csv", "json"}) {
    SCOPED_TRACE(format);
    fs::remove(Dir() / "tavrin.dat");
    fs::remove(Dir() / "longdesc.dat");
    const fs::path exported = Dir() / (std::string("all.") + format);
    ASSERT_EQ(
        RunTool(source.Path(), {"export", "--format", format, "-o", exported.string()}).exitCode,
        0);
    const ToolRun run = Run({"import", exported.string()});
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out, "imported 24 entries; refused 0\n");
    EXPECT_EQ(Entries(), FileOf(entries));
    EXPECT_EQ(Descriptions(), FileOf(descriptions));
  }
}

// Runs a Python script of this test's own on a file and gives its exit status.
int PythonOn(const std::string& script, const fs::path& in, const fs::path& out) {
  const std::string command =
      "/usr/bin/python3 -c '" + script + "' '" + in.string() + "' '" + out.string() + "'";
  return std::system(command.c_str());
}

// An export opened in a spreadsheet and saved again, as spreadsheets write CSV: a byte-order
// mark, CR LF, semicolons, the columns in another order and letter case, trailing empty cells
// left off, four-digit years and ISO dates, phones as they are written; it comes back as the
// directory it was exported from.
TEST_F(ImportTest, ASpreadsheetsSavedExportComesBackAsItWas) {
  const fs::path demo = fs::path(TAVRIN_SOURCE_DIR) / "demo";
  const fs::path exported = Dir() / "demo.csv";
  ASSERT_EQ(RunTool(demo, {"export", "--format", "csv", "-o", exported.string()}).exitCode, 0);
  // Python's csv module reads the export and writes it as a spreadsheet saves it.
  const fs::path saved = Dir() / "saved.csv";
  ASSERT_EQ(
      PythonOn(
          "import csv, sys\n"
          "rows = list(csv.reader(open(sys.argv[1], newline=\"\", encoding=\"utf-8\")))\n"
          "order = [8, 1, 4, 2, 3, 5, 6, 7, 9, 10, 11, 0]\n"
          "out = open(sys.argv[2], \"w\", encoding=\"utf-8-sig\", newline=\"\")\n"
          "w = csv.writer(out, delimiter=\";\", lineterminator=\"\\r\\n\")\n"
          "w.writerow([rows[0][i].upper() if i % 2 else rows[0][i] for i in order])\n"
          "for k, r in enumerate(rows[1:]):\n"
          "    r = [r[i] for i in order]\n"
          "    m, d, y = r[0].split(\"/\")\n"
          "    r[0] = [\"19%s-%s-%s\" % (y, m, d), \"%d/%d/19%s\" % (int(m), int(d), y)][k % 2]\n"
          "    p = r[2]\n"
          "    r[2] = [\"%s-%s-%s\" % (p[:3], p[3:6], p[6:]), \"(%s) %s-%s\" % (p[:3], p[3:6], "
          "p[6:]), \"+1 %s %s %s\" % (p[:3], p[3:6], p[6:])][k % 3]\n"
          "    while r and r[-1] == \"\": r.pop()\n"
          "    w.writerow(r)\n",
          exported, saved),
      0);
  const std::string bytes = ReadBytes(saved);
  ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  ASSERT_NE(bytes.find("date_entered;NAME;phone;city;"), std::string::npos) << bytes.substr(0, 200);
  const ToolRun run = Run({"import", saved.string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "imported 31 entries; refused 0\n");
  EXPECT_EQ(Entries(), ReadBytes(demo / "tavrin.dat"));
  EXPECT_EQ(Descriptions(), ReadBytes(demo / "longdesc.dat"));

  // A board typed into the sheet with no date is dated today; a sheet that lost the ref and the
  // description columns still goes in, with blank descriptions.
  fs::remove(Dir() / "tavrin.dat");
  fs::remove(Dir() / "longdesc.dat");
  const fs::path typed = Dir() / "typed.csv";
  WriteFile(typed,
            "name;city;state;phone;max_baud;bbs_type;entered_by;date_entered\r\n"
            "New Board;Bend;OR;541-555-0178;V32;OTHER;Sysop\r\n");
  const std::time_t before = std::time(nullptr);
  const ToolRun added = Run({"import", typed.string()});
  const std::time_t after = std::time(nullptr);
  EXPECT_EQ(added.exitCode, 0) << added.out << added.err;
  auto dateOf = [](std::time_t t) {
    std::tm local{};
    ::localtime_r(&t, &local);
    char date[16];
    std::strftime(date, sizeof date, "%m%d%y    ", &local);
    return std::string(date);
  };
  const std::string date = Entries().substr(BbsRecord::kDateAt, BbsRecord::kDateWidth);
  EXPECT_TRUE(date == dateOf(before) || date == dateOf(after)) << date;
  EXPECT_EQ(Entries().substr(BbsRecord::kPhoneAt, BbsRecord::kPhoneWidth), "5415550178");
  EXPECT_EQ(Descriptions(), Bytes(MakeDesc(1, "")));
  EXPECT_EQ(Run({"check"}).out, "no problems\n");
}

// One board written with each line ending and separator a spreadsheet may save, and with its
// trailing empty cells left off, goes in as the same entry; --update into an empty directory
// starts it and keeps no previous files, as there were none.
TEST_F(ImportTest, EveryLineEndingAndSeparatorGivesTheSameBoard) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"CR LF and commas",
       "name,city,state,phone,max_baud,bbs_type,entered_by,date_entered,description_1\r\n"
       "Bend Board,Bend,OR,5415550178,V32,OTHER,Sam,07/04/91,\"Hi, there\"\r\n"},
      {"LF",
       "name,city,state,phone,max_baud,bbs_type,entered_by,date_entered,description_1\n"
       "Bend Board,Bend,OR,5415550178,V32,OTHER,Sam,07/04/91,\"Hi, there\"\n"},
      {"CR alone",
       "name,city,state,phone,max_baud,bbs_type,entered_by,date_entered,description_1\r"
       "Bend Board,Bend,OR,5415550178,V32,OTHER,Sam,07/04/91,\"Hi, there\"\r"},
      {"semicolons, no line end at the end",
       "name;city;state;phone;max_baud;bbs_type;entered_by;date_entered;description_1\r\n"
       "Bend Board;Bend;OR;5415550178;V32;OTHER;Sam;07/04/91;Hi, there"},
      {"empty rows and trailing separators",
       "name;city;state;phone;max_baud;bbs_type;entered_by;date_entered;description_1;;\r\n"
       ";;;;;;;;;;\r\n"
       "Bend Board;Bend;OR;5415550178;V32;OTHER;Sam;07/04/91;Hi, there;;\r\n"
       ";;;;;;;;;;\r\n"},
  };
  BbsRecord board = MakeEntry(1, "Bend Board", "Bend", "OR", "V32", "5415550178", "OTHER");
  board.enteredBy = FitField("Sam", BbsRecord::kEnteredByWidth);
  board.dateEntered = "070491    ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Dir() / "tavrin.dat");
    fs::remove(Dir() / "longdesc.dat");
    WriteFile(Dir() / "in.csv", c.bytes);
    const ToolRun run = Run({"import", "--update", "in.csv"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "imported 1 entries, updated 0, 0 unchanged; refused 0\n");
    EXPECT_EQ(Entries(), Bytes(board));
    EXPECT_EQ(Descriptions(), Bytes(MakeDesc(1, "Hi, there")));
    EXPECT_FALSE(fs::exists(Dir() / "tavrin.dat.bak"));
  }
}

// A JSON board is told by the line its object begins on, every problem of it; a CSV column
// import does not read is named once and the rest goes in.
TEST_F(ImportTest, JsonBoardsAndUnknownColumnsAreToldByTheirPlaceInTheFile) {
  const fs::path json = Dir() / "in.json";
  WriteFile(json,
            "[\n"
            "  {\"name\": \"Good\", \"city\": \"Reno\", \"state\": \"NV\", \"phone\": "
            "\"7755550101\",\n   \"max_baud\": \"2400\", \"bbs_type\": \"PCB\", \"entered_by\": "
            "\"Sam\", \"description\": [\"One [line] {x}\"]},\n"
            "  {\"name\": \"Braces \\\"{[\", \"city\": \"Reno\", \"state\": \"N\",\n"
            "   \"phone\": \"77\", \"max_baud\": \"2400\", \"bbs_type\": \"PCB\",\n"
            "   \"entered_by\": \"Sam\", \"date_entered\": \"10/30/89\"},\n"
            "  {\"name\": \"Holes\", \"city\": 7, \"description\": \"flat\"},\n"
            "  \"not an object\"\n"
            "]\n");
  const ToolRun run = Run({"import", json.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out,
            "refused line 4 (Braces \"{[): the state \"N\" is not two characters; the phone "
            "\"77\" is not ten digits (as 5415550178 or (541) 555-0178)\n"
            "refused line 7 (Holes): it has no text \"city\"; it has no text \"state\"; it has no "
            "text \"phone\"; it has no text \"max_baud\"; it has no text \"bbs_type\"; it has no "
            "text \"entered_by\"; its description is not a list of up to three lines\n"
            "refused line 8: it is not an object\n"
            "imported 1 entries; refused 3\n");
  ASSERT_EQ(Entries().size(), BbsRecord::kSize);
  EXPECT_EQ(Descriptions(), Bytes(MakeDesc(1, "One [line] {x}")));

  const fs::path csv = Dir() / "in.csv";
  WriteFile(csv,
            "Name,City,State,Phone,Max_Baud,BBS_Type,Entered_By,Notes,\r\n"
            "Second,Reno,NV,7755550102,2400,PCB,Sam,call after six,\r\n");
  const ToolRun withNotes = Run({"import", csv.string()});
  EXPECT_EQ(withNotes.exitCode, 0) << withNotes.err;
  EXPECT_EQ(withNotes.out,
            "ignored the column \"Notes\": import does not read it\n"
            "imported 1 entries; refused 0\n");
  EXPECT_EQ(Entries().substr(BbsRecord::kSize + BbsRecord::kNameAt, BbsRecord::kNameWidth),
            FitField("Second", BbsRecord::kNameWidth));
}

// With --update a board whose phone is on file changes that entry, its description too, in one
// rewrite that keeps the previous pair; new boards are added; a board the file gives unchanged is
// counted, not rewritten; boards with problems are refused as without it.
TEST_F(ImportTest, UpdateChangesTheBoardsOnFile) {
  WriteFixture();
  const std::string entriesBefore = Entries();
  const std::string descriptionsBefore = Descriptions();
  const fs::path file = Dir() / "changes.csv";
  WriteFile(file, kHeader +
                      "1,Starlight Express,Austin,TX,5125550101,2400,PCB,JOHN DOE,10/30/89,"
                      "Twelve lines of fun.,Second line.,\r\n"
                      "2,Night Owl,Boulder,CO,(303) 555-0102,14400,WWIV,JOHN DOE,10/30/89,"
                      "Now in Boulder.,,\r\n"
                      "5,Fresh Board,Bend,OR,5415550178,V32,OTHER,Sysop,1991-07-04,Brand new.,,\r\n"
                      "6,Bad State,Bend,O,5415550179,V32,OTHER,Sysop,07/04/91,,,\r\n");
  const auto before = Snapshot(Dir());
  const ToolRun dry = Run({"import", "--update", "--dry-run", file.string()});
  EXPECT_EQ(dry.exitCode, 1);
  EXPECT_EQ(dry.out,
            "would update entry 2 from line 3 (Night Owl)\n"
            "would refuse line 5 (Bad State): the state \"O\" is not two characters\n"
            "would import 1 entries, would update 1, 1 unchanged; would refuse 1\n");
  EXPECT_EQ(Snapshot(Dir()), before);

  const ToolRun run = Run({"import", "--update", file.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out,
            "updated entry 2 from line 3 (Night Owl)\n"
            "refused line 5 (Bad State): the state \"O\" is not two characters\n"
            "imported 1 entries, updated 1, 1 unchanged; refused 1\n"
            "kept the previous files as tavrin.dat.bak and longdesc.dat.bak\n");
  std::vector<BbsRecord> e = FixtureEntries();
  std::vector<LongDescRecord> d = FixtureDescriptions();
  e[1] = MakeEntry(2, "Night Owl", "Boulder", "CO", "14400", "3035550102", "WWIV");
  d[1] = MakeDesc(2, "Now in Boulder.");
  BbsRecord fresh = MakeEntry(5, "Fresh Board", "Bend", "OR", "V32", "5415550178", "OTHER");
  fresh.enteredBy = FitField("Sysop", BbsRecord::kEnteredByWidth);
  fresh.dateEntered = "070491    ";
  e.push_back(fresh);
  d.push_back(MakeDesc(5, "Brand new."));
  EXPECT_EQ(Entries(), FileOf(e));
  EXPECT_EQ(Descriptions(), FileOf(d));
  EXPECT_EQ(ReadBytes(Dir() / "tavrin.dat.bak"), entriesBefore);
  EXPECT_EQ(ReadBytes(Dir() / "longdesc.dat.bak"), descriptionsBefore);
  EXPECT_EQ(Run({"check"}).out, "no problems\n");

  // Without --update the same boards on file are refused, naming their entries.
  const ToolRun plain = Run({"import", "--dry-run", file.string()});
  EXPECT_EQ(plain.out,
            "would refuse line 2 (Starlight Express): the phone 5125550101 is already on file "
            "(entry 1)\n"
            "would refuse line 3 (Night Owl): the phone 3035550102 is already on file (entry 2)\n"
            "would refuse line 4 (Fresh Board): the phone 5415550178 is already on file "
            "(entry 5)\n"
            "would refuse line 5 (Bad State): the state \"O\" is not two characters\n"
            "would import 0 entries; would refuse 4\n");

  // A JSON board without a description keeps the one on file.
  WriteFile(file,
            "[{\"name\": \"Night Owl\", \"city\": \"Golden\", \"state\": \"CO\", \"phone\": "
            "\"3035550102\", \"max_baud\": \"14400\", \"bbs_type\": \"WWIV\", \"entered_by\": "
            "\"JOHN DOE\", \"date_entered\": \"10/30/89\", \"description\": null}]");
  ASSERT_EQ(Run({"import", "--update", file.string()}).exitCode, 0);
  e[1].city = FitField("Golden", BbsRecord::kCityWidth);
  EXPECT_EQ(Entries(), FileOf(e));
  EXPECT_EQ(Descriptions(), FileOf(d));

  // Files out of step are left for repair.
  Write(FileOf(FixtureEntries()) + "torn", FileOf(FixtureDescriptions()));
  const auto torn = Snapshot(Dir());
  const ToolRun refused = Run({"import", "--update", file.string()});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err,
            "tavrin-sysop: tavrin.dat and longdesc.dat are out of step or end in a torn record; "
            "run 'tavrin-sysop repair' first\n");
  EXPECT_EQ(Snapshot(Dir()), torn);
}


// An import that runs into the file size limit (a full disk) keeps whole records only, in
// the order they were added: the entries and descriptions of the boards before the first
// write that did not fit, and that board's entry (its description is what did not fit), and
// says how many boards went in, telling only the refusals of the rows before that board. That
// holds where the limit is met after thousands of boards too.
TEST_F(ImportTest, AnImportThatFillsTheDiskKeepsTheBoardsBeforeTheFirstThatDidNotFit) {
  // n boards, each with a description (a blank one for the rows that give none); the rows of
  // board 3 and of board lateRefusal refused.
  auto csvOf = [](int n, int lateRefusal) {
    std::string csv = kHeader;
    for (int k = 1; k <= n; ++k) {
      char phone[16];
      std::snprintf(phone, sizeof phone, "77555%05d", k);
      const bool refused = k == 3 || k == lateRefusal;
      csv += std::to_string(k) + ",Board " + std::to_string(k) + ",Reno," +
             (refused ? "N" : "NV") + "," + phone + ",2400,PCB,JOHN DOE,10/30/89," +
             (k % 3 != 0 ? "Line " + std::to_string(k) : "") + ",,\r\n";
    }
    return csv;
  };
  struct Case {
    const char* what;
    int boards, lateRefusal;
    rlim_t limit;
    std::size_t entries, descriptions;
    bool lateRefusalTold;
  };
  const Case cases[] = {
      {"a description does not fit", 40, 30, 20 * 215, 21, 20, false},
      {"a description fits partly", 40, 30, 4 * 215 + 100, 5, 4, false},
      {"a refusal before it is told", 40, 10, 20 * 215 + 1, 21, 20, true},
      {"thousands in", 5000, 4500, 4000 * 215 + 100, 4001, 4000, false},
      {"thousands in, a refusal before", 5000, 3900, 4000 * 215 + 214, 4001, 4000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = Dir() / "in.csv";
    WriteFile(file, csvOf(c.boards, c.lateRefusal));
    // The same import with room for everything, whose files the full one must begin with.
    fs::remove(Dir() / "tavrin.dat");
    fs::remove(Dir() / "longdesc.dat");
    ASSERT_EQ(Run({"import", file.string()}).exitCode, 1);
    const std::string allEntries = Entries();
    const std::string allDescriptions = Descriptions();
    fs::remove(Dir() / "tavrin.dat");
    fs::remove(Dir() / "longdesc.dat");
    ToolOptions full;
    full.fileSizeLimit = c.limit;
    const ToolRun run = Run({"import", file.string()}, full);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "tavrin-sysop: cannot use the directory files: the disk is full (error 61)\n");
    std::string report = "refused line 4 (Board 3): the state \"N\" is not two characters\n";
    if (c.lateRefusalTold)
      report += "refused line " + std::to_string(c.lateRefusal + 1) + " (Board " +
                std::to_string(c.lateRefusal) + "): the state \"N\" is not two characters\n";
    EXPECT_EQ(run.out, report + "imported " + std::to_string(c.descriptions) +
                           " entries before the failure\n");
    // Compared by size, then whole (the files of thousands are too long to print).
    const std::string entries = Entries();
    const std::string descriptions = Descriptions();
    EXPECT_EQ(entries.size(), c.entries * BbsRecord::kSize);
    EXPECT_EQ(descriptions.size(), c.descriptions * LongDescRecord::kSize);
    EXPECT_TRUE(entries == allEntries.substr(0, entries.size()));
    EXPECT_TRUE(descriptions == allDescriptions.substr(0, descriptions.size()));
  }
}

}  // namespace
}  // namespace tavrin::test

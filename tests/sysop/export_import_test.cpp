// export in every format and import of what export wrote, on the built tool: the bytes, what
// real parsers make of them (nlohmann-json, Python's csv and json modules), and an import of an
// export into an empty directory that gives the same files.
#include <gtest/gtest.h>

#include <cstdio>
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

TEST_F(ImportTest, EntriesTheFormWouldRefuseAreListedAndTheRestGoIn) {
  // On file already: the fixture's first board.
  Write(Bytes(FixtureEntries()[0]), Bytes(FixtureDescriptions()[0]));
  const std::string header =
      "ref,name,city,state,phone,max_baud,bbs_type,entered_by,date_entered,description_1,"
      "description_2,description_3\r\n";
  const std::string csv =
      header +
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
      "11,A Name Longer Than Twenty,Reno,NV,7755550111,2400,PCB,JOHN DOE,10/30/89,,,\r\n";
  const fs::path file = Dir() / "in.csv";
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(csv.data(), 1, csv.size(), f);
    std::fclose(f);
  }
  const auto before = Snapshot(Dir());
  const ToolRun dry = Run({"import", "--dry-run", file.string()});
  EXPECT_EQ(dry.exitCode, 1);
  EXPECT_EQ(Snapshot(Dir()), before) << "the dry run wrote";
  const ToolRun run = Run({"import", file.string()});
  EXPECT_EQ(run.exitCode, 1);
  const std::string refusals[] = {
      "entry 1 (On File): the phone 5125550101 is already on file",
      "entry 3 (Twice): the phone 7755550102 comes twice in the file",
      "entry 4 (Short State): the state must be two characters",
      "entry 5 (Bad Speed): \"56000\" is not a choice of the speed menu (300, 1200, 2400, 4800, "
      "9600, 19200, 14400, 38400, V32)",
      "entry 6 (Bad Phone): the phone must be ten digits",
      "entry 7 (Bad Date): the date entered must be mm/dd/yy",
      "entry 8 (Long Line): a description line is longer than 71 characters",
      "entry 9 (Few Fields): it has 3 fields, not 12",
      "entry 10 (Esc ): the name holds a control character",
  };
  std::string dryReport, runReport;
  for (const std::string& r : refusals) {
    dryReport += "would refuse " + r + "\n";
    runReport += "refused " + r + "\n";
  }
  EXPECT_EQ(dry.out, dryReport + "would import 2 entries; would refuse 9\n");
  EXPECT_EQ(run.out, runReport + "imported 2 entries; refused 9\n");
  // The two that went in, by the form's rules: state and codes raised, the name cut to 20.
  std::vector<BbsRecord> stored = {
      FixtureEntries()[0], MakeEntry(2, "Good One", "Reno", "NV", "V32", "7755550102", "PCB"),
      MakeEntry(3, "A Name Longer Than T", "Reno", "NV", "2400", "7755550111", "PCB")};
  EXPECT_EQ(Entries(), FileOf(stored));
  EXPECT_EQ(Descriptions(), FileOf(std::vector<LongDescRecord>{
                                FixtureDescriptions()[0], MakeDesc(2, "Fine."), MakeDesc(3, "")}));
  EXPECT_EQ(Run({"check"}).out, "no problems\n");
}

TEST_F(ImportTest, AFileThatIsNoExportIsABadValue) {
  WriteFixture();
  const auto before = Snapshot(Dir());
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  };
  const Case cases[] = {
      {"another CSV", "a,b,c\r\n1,2,3\r\n",
       "the file is neither a CSV export (its header line) nor a JSON export"},
      {"a quote that never ends", "ref,\"name\r\n",
       "the file is not a CSV export: a quoted field never ends"},
      {"broken JSON", "[{\"name\": ", "the file is not a JSON export: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = Dir() / "in.txt";
    {
      std::FILE* f = std::fopen(file.c_str(), "wb");
      std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
      std::fclose(f);
    }
    const auto withFile = Snapshot(Dir());
    const ToolRun run = Run({"import", "in.txt"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err.rfind("tavrin-sysop: " + c.error, 0), 0u) << run.err;
    EXPECT_EQ(Snapshot(Dir()), withFile);
    fs::remove(file);
  }
  EXPECT_EQ(Snapshot(Dir()), before);
}

}  // namespace
}  // namespace tavrin::test

/*
 * Checks the reading and writing of phonebooks on literal texts, on boards built in code and on a
 * published list kept beside the source tree. Text goes through ParsePhonebook or
 * ReadPhonebookFile into either a read (format, boards, refused entries) or a problem; boards go
 * through WritePhonebook into a text and a list of what was left out. The round-trip test joins
 * both directions, with Fixture as an input and KeptBy as the model of what each format loses. No
 * state passes between tests. Where the published list is absent, one test is skipped and the
 * round trip runs on its other sources.
 */
#include "sysop/phonebook.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "support/phonebook_data.h"
#include "support/scratch_dir.h"

namespace tavrin::sysop {
namespace {

namespace fs = std::filesystem;
using P = Protocol;

// The formats the round trip writes and reads back; one missing here would go without that check,
// and the loop would not notice.
constexpr PhonebookFormat kFormats[] = {PhonebookFormat::kSyncterm, PhonebookFormat::kQodem,
                                        PhonebookFormat::kMagiterm, PhonebookFormat::kEtherterm};

// A file and the format the reader must find in it. The format is only compared with the result,
// never handed to the reader.
struct SharedFile {
  const char* name;
  PhonebookFormat format;
};
// The first file is the reference: the others are compared with its boards, and it alone feeds the
// round trip.
constexpr SharedFile kSharedFiles[] = {
    {"internet-bbs-list.syncterm.lst", PhonebookFormat::kSyncterm},
    {"internet-bbs-list.qodem.ini", PhonebookFormat::kQodem},
    {"internet-bbs-list.magiterm.ini", PhonebookFormat::kMagiterm},
    {"internet-bbs-list.etherterm.xml", PhonebookFormat::kEtherterm},
};

}  // namespace

// Services shown as their addresses when a check fails.
void PrintTo(const ServiceAddress& s, std::ostream* os) {
  *os << ToText(s);
}

namespace {

// An empty path means the list was not found, so callers test for that before joining a file name
// to it.
fs::path SharedData() {
  return test::PhonebookDataDir(TAVRIN_SOURCE_DIR);
}

// Records a failure but goes on: ASSERT_TRUE returns no value and so cannot stand in a function
// that returns one. The empty read handed back spares the caller from dereferencing an empty
// optional.
PhonebookRead MustParse(std::string_view text) {
  PhonebookReadResult r = ParsePhonebook(text);
  EXPECT_TRUE(r.read.has_value()) << r.problem;
  return r.read ? *r.read : PhonebookRead{};
}

// The first board of exactly this name, or null. The pointer leads into the caller's vector and is
// good only while that vector lives unchanged.
const PhonebookBoard* Find(const std::vector<PhonebookBoard>& boards, std::string_view name) {
  for (const PhonebookBoard& b : boards)
    if (b.name == name) return &b;
  return nullptr;
}

// The 720 published entries (41 of them SSH, under "Name (SSH)") read in each format: three
// entries refused for an address that cannot be dialled, every SSH entry on its board's host
// joined to the board, and the same boards whichever terminal's file they came from.
TEST(Phonebook, SharedListReadsAlikeInEveryFormat) {
  const fs::path dir = SharedData();
  // A checkout without the list is no failure, so the test is skipped before any file is opened.
  if (dir.empty()) GTEST_SKIP() << "the shared BBS list is not beside the source tree";
  std::vector<std::vector<PhonebookBoard>> all;
  for (const SharedFile& f : kSharedFiles) {
    const PhonebookReadResult r = ReadPhonebookFile((dir / f.name).string());
    // Must be an ASSERT, since the lines below dereference the read.
    ASSERT_TRUE(r.read.has_value()) << f.name << ": " << r.problem;
    EXPECT_EQ(r.read->format, f.format) << f.name;
    std::map<std::string, std::string> refused;
    // Keyed by name, so the order of refusals is not compared here, and of two refusals under one
    // name only the last reason would stay.
    for (const RefusedEntry& e : r.read->refused) refused[e.name] = e.reason;
    const std::map<std::string, std::string> expected = {
        {"Abacus BBS (SSH)", "\"ssh: //bbs. abon.us\" holds a blank"},
        {"Undercurrents BBS (Enigma) (SSH)",
         "\"8086\" is only digits, not a host (a port given as the address?)"},
        {"Wintermute BBS (SSH)",
         "\"new@wintermute.spdns.eu\" holds a user name before '@'; give the host alone"},
    };
    EXPECT_EQ(refused, expected) << f.name;
    // 717 entries taken; 37 of the 38 SSH entries join a board of their name.
    EXPECT_EQ(r.read->boards.size(), 680u) << f.name;
    // Joining must move services, not lose them: 720 entries less 3 refused leave 717 services,
    // while the 37 joined entries bring the boards down to 717 - 37 = 680.
    std::size_t services = 0;
    for (const PhonebookBoard& b : r.read->boards) services += b.services.size();
    EXPECT_EQ(services, 717u) << f.name;
    all.push_back(r.read->boards);
  }
  // Vectors compare element by element, so the boards must also stand in the same order in each
  // file. Index 0 is the reference and is not compared with itself.
  for (std::size_t i = 1; i < all.size(); ++i)
    EXPECT_TRUE(all[i] == all[0]) << kSharedFiles[i].name << " differs from "
                                  << kSharedFiles[0].name;
  const std::vector<PhonebookBoard>& boards = all[0];
  struct Expect {
    const char* name;
    std::vector<ServiceAddress> services;
  };
  // Picked for how joining ends. "BZ & BZ BBS" has its SSH entry joined on a port of its own;
  // "Anima Ex Machina" has SSH alone and still loses the suffix; "Abacus BBS" keeps only telnet
  // because its SSH entry is among the three refused.
  const Expect expects[] = {
      {"BZ & BZ BBS",
       {{P::kTelnet, "bbs.red-green.com", 2023}, {P::kSsh, "bbs.red-green.com", 2022}}},
      {"New Frontier ][ BBS",
       {{P::kTelnet, "frontierbbs.net", 23}, {P::kSsh, "frontierbbs.net", 222}}},
      {"Anima Ex Machina", {{P::kSsh, "animaexmachina.sytes.net", 6022}}},
      {"Abacus BBS", {{P::kTelnet, "bbs.abon.us", 23}}},
      {"Eggy BBS", {{P::kTelnet, "bbs.eggy.cc", 2300}}},
      {"Ninety-Six Forty 9640 News BBS", {{P::kTelnet, "9640news.ddns.net", 9640}}},
      {"Sound Source ]|[", {{P::kTelnet, "furmenservices.net", 2323}}},
  };
  for (const Expect& e : expects) {
    const PhonebookBoard* b = Find(boards, e.name);
    // Stops the test here, because the next line dereferences the pointer.
    ASSERT_NE(b, nullptr) << e.name;
    EXPECT_EQ(b->services, e.services) << e.name;
  }
  // Holds for the whole list: no board still carries the suffix that marked its SSH entry, and
  // each host taken passes HostProblem, which answers with an empty string when it finds nothing
  // wrong.
  for (const PhonebookBoard& b : boards) {
    EXPECT_EQ(b.name.find(" (SSH)"), std::string::npos) << b.name;
    for (const ServiceAddress& s : b.services)
      EXPECT_EQ(HostProblem(s.host), "") << b.name << ": " << s.host;
  }
}

// A fixture of what the formats differ on: two services and a phone, a board of SSH alone, a
// phone alone, RLogin, IPv6, a second telnet port, names with every character a format quotes.
std::vector<PhonebookBoard> Fixture() {
  // The SyncTERM layout test picks boards 0 and 2 by index, so new boards belong at the end.
  // "Fran\xC3\xA7" and "ais" are separate literals because a hex escape takes every hex digit that
  // follows: in one literal the "a" would be read as part of the escape.
  return {
      {"Starlight Express",
       {{P::kTelnet, "starlight.example.net", 23}, {P::kSsh, "starlight.example.net", 2222}},
       "512-555-0101",
       "Twelve lines of fun"},
      {"Quote \"Q\" & <Sons> 'BBS'", {{P::kSsh, "q.example.org", 22}}, "", ""},
      {"Night Owl", {}, "3035550102", "Open all night"},
      {"Rlogin Realm",
       {{P::kTelnet, "realm.example", 23}, {P::kRlogin, "realm.example", 513}},
       "",
       ""},
      {"Six = Side ; # [v6]", {{P::kTelnet, "2001:db8::23", 2323}}, "", "a;b=c # d"},
      {"Two Ports",
       {{P::kTelnet, "two.example", 23},
        {P::kTelnet, "two.example", 2323},
        {P::kSsh, "two.example", 22}},
       "",
       ""},
      {"Caf\xC3\xA9 Fran\xC3\xA7"
       "ais",
       {{P::kTelnet, "cafe.example.fr", 23}},
       "",
       "END"},
  };
}

// What a format keeps of the fixture: those without modem entries keep no phone, no comment
// and no RLogin, and a board left with nothing is not written.
std::vector<PhonebookBoard> KeptBy(PhonebookFormat format, std::vector<PhonebookBoard> boards) {
  // These two have modem entries and RLogin, so the boards must come back unchanged.
  if (format == PhonebookFormat::kSyncterm || format == PhonebookFormat::kQodem) return boards;
  std::vector<PhonebookBoard> kept;
  // Taken by value, since the copy is cut down below.
  for (PhonebookBoard b : boards) {
    b.phone.clear();
    b.comment.clear();
    // Must come before the test for an empty board: what counts is the services left. "Rlogin
    // Realm" loses port 513 and stays with its telnet service.
    std::erase_if(b.services, [](const ServiceAddress& s) { return s.protocol == P::kRlogin; });
    // MagiTerm's names take parentheses for brackets, which an INI reader may end a name at.
    if (format == PhonebookFormat::kMagiterm) {
      // Turns "Six = Side ; # [v6]" into "Six = Side ; # (v6)". Only the name changes; the IPv6
      // host of the same board is left as it is.
      std::replace(b.name.begin(), b.name.end(), '[', '(');
      std::replace(b.name.begin(), b.name.end(), ']', ')');
    }
    // Drops "Night Owl", which has a phone and no service, so six of the fixture's seven boards
    // remain.
    if (!b.services.empty()) kept.push_back(b);
  }
  return kept;
}

// Writes each source in each format, parses the text and compares the boards with KeptBy. A loss
// that KeptBy does not model fails the test, so a change in what a format can hold has to be made
// there too.
TEST(Phonebook, WrittenThenReadGivesTheSameBoards) {
  // Boards of another host under "Name (SSH)", a board of SSH alone, a second telnet port.
  const PhonebookRead joined = MustParse(
      "[Board (SSH)]\nAddress=board.example\nConnectionType=SSH\n"
      "[Board]\nAddress=board.example\nConnectionType=Telnet\n"
      "[Board (Telnet 2)]\nAddress=board.example\nPort=2323\nConnectionType=Telnet\n"
      "[Other (SSH)]\nAddress=elsewhere.example\nConnectionType=SSH\n"
      "[Other]\nAddress=other.example\nConnectionType=Telnet\n"
      "[Lone (SSH)]\nAddress=lone.example\nConnectionType=SSH\n");
  // Six entries make four boards: "Board" takes three of them, "Other (SSH)" stays apart from
  // "Other" because its host differs, and "Lone" loses its suffix. Checked first, so that the
  // round trip does not start from boards joined wrongly.
  ASSERT_EQ(joined.boards.size(), 4u);
  std::vector<std::vector<PhonebookBoard>> sources = {Fixture(), joined.boards};
  // Without the list the loop simply has two sources instead of three.
  if (const fs::path dir = SharedData(); !dir.empty()) {
    const PhonebookReadResult r = ReadPhonebookFile((dir / kSharedFiles[0].name).string());
    ASSERT_TRUE(r.read.has_value()) << r.problem;
    sources.push_back(r.read->boards);
  }
  for (const auto& boards : sources)
    for (PhonebookFormat format : kFormats) {
      const PhonebookWrite w = WritePhonebook(boards, format);
      const PhonebookReadResult back = ParsePhonebook(w.text);
      ASSERT_TRUE(back.read.has_value()) << FormatName(format) << ": " << back.problem;
      EXPECT_EQ(back.read->format, format);
      // The message calls front() on the refused list, which is allowed because the streamed part
      // is evaluated only when the check fails, and then the list is not empty.
      EXPECT_TRUE(back.read->refused.empty())
          << FormatName(format) << ": " << back.read->refused.front().name << ": "
          << back.read->refused.front().reason;
      EXPECT_TRUE(back.read->boards == KeptBy(format, boards)) << FormatName(format);
    }
}

// What a terminal cannot hold is said, board by board, never dropped without a word.
TEST(Phonebook, WhatAFormatCannotHoldIsSaid) {
  const std::vector<PhonebookBoard> boards = Fixture();
  // Nothing left out for these two formats, which agrees with KeptBy returning their boards
  // unchanged.
  EXPECT_EQ(WritePhonebook(boards, PhonebookFormat::kSyncterm).leftOut, std::vector<std::string>{});
  EXPECT_EQ(WritePhonebook(boards, PhonebookFormat::kQodem).leftOut, std::vector<std::string>{});
  // The order counts: boards as given and, within a board, the phone before the comment. Boards
  // that lose nothing, such as "Two Ports", have no line.
  const std::vector<std::string> expected = {
      "\"Starlight Express\": the phone 512-555-0101 (EtherTerm has no modem entries)",
      "\"Starlight Express\": the comment (EtherTerm keeps none)",
      "\"Night Owl\": the phone 3035550102 (EtherTerm has no modem entries)",
      "\"Night Owl\": the comment (EtherTerm keeps none)",
      "\"Rlogin Realm\": rlogin://realm.example:513 (EtherTerm has no RLogin connection)",
      "\"Six = Side ; # [v6]\": the comment (EtherTerm keeps none)",
      "\"Caf\xC3\xA9 Fran\xC3\xA7"
      "ais\": the comment (EtherTerm keeps none)",
  };
  EXPECT_EQ(WritePhonebook(boards, PhonebookFormat::kEtherterm).leftOut, expected);
}

// SyncTERM's own keys and layout: a tab, the key in 15 columns, '='; a blank line between
// entries; a modem entry dials the phone; every entry carries its connection type, which
// SyncTERM would otherwise take as SSH.
TEST(Phonebook, SynctermEntriesAreInSynctermsOwnLayout) {
  // One board becomes an entry for each way to reach it. "Starlight Express" gives three: the
  // first under the plain name, the others with a suffix so that reading can join them again.
  // "Night Owl" has only a phone, so its modem entry comes first and takes the plain name. Modem
  // entries carry no port.
  const std::vector<PhonebookBoard> boards = {Fixture()[0], Fixture()[2]};
  EXPECT_EQ(WritePhonebook(boards, PhonebookFormat::kSyncterm).text,
            "[Starlight Express]\n"
            "\tAddress        =starlight.example.net\n"
            "\tPort           =23\n"
            "\tConnectionType =Telnet\n"
            "\tComment        =Twelve lines of fun\n"
            "\n"
            "[Starlight Express (SSH)]\n"
            "\tAddress        =starlight.example.net\n"
            "\tPort           =2222\n"
            "\tConnectionType =SSH\n"
            "\tComment        =Twelve lines of fun\n"
            "\n"
            "[Starlight Express (Modem)]\n"
            "\tAddress        =512-555-0101\n"
            "\tConnectionType =Modem\n"
            "\tComment        =Twelve lines of fun\n"
            "\n"
            "[Night Owl]\n"
            "\tAddress        =3035550102\n"
            "\tConnectionType =Modem\n"
            "\tComment        =Open all night\n");
}

// SyncTERM and MagiTerm key entries by name in any letter case; EtherTerm's XML escapes what
// XML must; a host SyncTERM would cut short is left out, and said.
TEST(Phonebook, NamesAndValuesAreMadeSafeForEachTerminal) {
  // The second name equals the first once letter case and the trailing blank are set aside. The
  // third holds a tab and an escape byte, and its host has 60 + 8 = 68 characters, over the limit
  // of 64. The fourth has no name and is written under its place in the list, "Board 4".
  const std::vector<PhonebookBoard> boards = {
      {"Same Name", {{P::kTelnet, "one.example", 23}}, "", ""},
      {"SAME NAME ", {{P::kTelnet, "two.example", 23}}, "", ""},
      {"Tab\there\x1b[2J", {{P::kTelnet, std::string(60, 'a') + ".example", 23}}, "", ""},
      {"", {{P::kTelnet, "nameless.example", 23}}, "", ""},
  };
  const PhonebookWrite s = WritePhonebook(boards, PhonebookFormat::kSyncterm);
  EXPECT_NE(s.text.find("[Same Name]\n"), std::string::npos);
  EXPECT_NE(s.text.find("[SAME NAME (2)]\n"), std::string::npos);
  EXPECT_NE(s.text.find("[Board 4]\n"), std::string::npos);
  // The board's only service was left out, so no entry of it may remain in the text, not even a
  // bare section name.
  EXPECT_EQ(s.text.find("Tab"), std::string::npos);
  // Names are reported cleaned: the tab and the escape byte show as blanks, so a report cannot
  // send control bytes to the screen.
  EXPECT_EQ(s.leftOut, (std::vector<std::string>{
                           "\"SAME NAME\" is written as \"SAME NAME (2)\": another entry has "
                           "its name",
                           "\"Tab here [2J\": the host " + std::string(60, 'a') +
                               ".example is longer than SyncTERM keeps (64 characters)"}));
  // The name ends in U+FFFE and the byte 0x01, neither of which XML 1.0 can hold, even escaped.
  // Together they leave a single "?" before the suffix.
  const PhonebookWrite e = WritePhonebook(
      std::vector<PhonebookBoard>{
          {"A&B <C> \"D\" 'E'\xEF\xBF\xBE\x01", {{P::kSsh, "x.example", 22}}, "", ""}},
      PhonebookFormat::kEtherterm);
  EXPECT_NE(e.text.find("<BBS name=\"A&amp;B &lt;C&gt; &quot;D&quot; &apos;E&apos;? (SSH)\"\n"
                        "      ip=\"x.example\"\n      port=\"22\"\n      protocol=\"SSH\""),
            std::string::npos)
      << e.text;
}

// The format is told by what the file holds; the reason when it is none of the four.
TEST(Phonebook, FormatIsToldByContent) {
  // An empty format stands for a text that is none of the four.
  struct Case {
    const char* text;
    std::optional<PhonebookFormat> format;
  };
  // The SyncTERM and MagiTerm samples are both sections with an address, and "conn type" marks the
  // latter. A byte order mark, blanks and a comment line ahead of the first section do no harm. A
  // section without an address is not enough, nor is an address without a section.
  const Case cases[] = {
      {"[A]\n\tAddress=a.example\n", PhonebookFormat::kSyncterm},
      {"\xEF\xBB\xBF  ; list\n[A]\nConnectionType = telnet\n", PhonebookFormat::kSyncterm},
      {"[A]\naddress = a.example\nport = 23\nconn type = 1\n", PhonebookFormat::kMagiterm},
      {"# Qodem Phonebook\n[entry]\nname=A\naddress=a.example\nmethod=TELNET\n",
       PhonebookFormat::kQodem},
      {"<?xml version=\"1.0\"?>\n<EtherTerm><Phonebook></Phonebook></EtherTerm>",
       PhonebookFormat::kEtherterm},
      {"  <BBS name=\"A\" ip=\"a.example\" port=\"23\" protocol=\"TELNET\"/>",
       PhonebookFormat::kEtherterm},
      {"", std::nullopt},
      {"name,city,phone\nA,B,5551212\n", std::nullopt},
      {"<html><body>no</body></html>", std::nullopt},
      {"[entry]\nname=A\n", std::nullopt},
      {"address=a.example\n", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectPhonebookFormat(c.text), c.format) << c.text;
    // Parsing must fail with the same message for each text that was not recognised, the empty one
    // included.
    if (!c.format) {
      EXPECT_EQ(ParsePhonebook(c.text).problem,
                "not a dialing directory of SyncTERM, Qodem, MagiTerm or EtherTerm (no entry "
                "with an address found)");
    }
  }
}

// Untidy files as they are found, each read into the boards a sysop would expect, and each
// entry that cannot be taken refused with its reason.
TEST(Phonebook, UntidyFilesAreReadAndRefusalsNamed) {
  // Refusals are pairs in a vector, so their order and any repeats count, unlike in the shared
  // list's test.
  struct Case {
    const char* what;
    std::string text;
    std::vector<PhonebookBoard> boards;
    std::vector<std::pair<std::string, std::string>> refused;
  };
  // In the joining case hosts match in any letter case, yet each service keeps its own spelling.
  // "Again" without a port means 23, so the entry that gives Port=23 repeats it and is refused,
  // while "Again (2)" stays a board of its own despite the same address. "Mislabelled (SSH)" is a
  // telnet entry, so its suffix is taken as part of the name. Missing ports become 22 for SSH, 23
  // for telnet and 513 for RLogin.
  const std::vector<Case> cases = {
      {"SyncTERM: defaults, blanks, no type (SSH), modem, a shell entry",
       "\tScreenMode=80x25\n\n[ Plain ]  \n  Address = plain.example   \n  Port=2323\n"
       "  ConnectionType=TELNET\n[Quiet]\nAddress=quiet.example\n"
       "[Dial]\nConnectionType=modem\nAddress=+1 (512) 555-0101\n"
       "[Local]\nConnectionType=Shell\nAddress=/bin/sh\n"
       "[Nowhere]\nConnectionType=Telnet\n",
       {{"Plain", {{P::kTelnet, "plain.example", 2323}}, "", ""},
        {"Quiet", {{P::kSsh, "quiet.example", 22}}, "", ""},
        {"Dial", {}, "+1 (512) 555-0101", ""}},
       {{"Local", "the connection type \"Shell\" is not telnet, SSH, RLogin or a modem"},
        {"Nowhere", "the entry has no address"}}},
      {"EtherTerm: bare & and entities",
       "<EtherTerm><Phonebook>\n<!-- <BBS name=\"hidden\" ip=\"h.example\"/> -->\n"
       "<BBS name=\"R&D & Sons &amp; Caf&#233; &#xE9;\" ip=\"rd.example\" port=\"23\" "
       "protocol=\"TELNET\" />\n"
       "<BBS name='Single' ip='single.example' port='' protocol='ssh'/>\n"
       "<BBS name=\"Chat\" ip=\"irc.example\" port=\"6667\" protocol=\"IRC\"/>\n"
       "</Phonebook></EtherTerm>\n",
       {{"R&D & Sons & Caf\xC3\xA9 \xC3\xA9", {{P::kTelnet, "rd.example", 23}}, "", ""},
        {"Single", {{P::kSsh, "single.example", 22}}, "", ""}},
       {{"Chat", "the connection type \"IRC\" is not telnet, SSH, RLogin or a modem"}}},
      {"Qodem: notes to END, a modem, a local shell",
       "# Qodem Phonebook\n[entry]\nname=Noted\naddress=noted.example\nport=\nmethod=RLOGIN\n"
       "notes=<<<END\nfirst line\n END\n  second\nEN\nkeybindings_filename=\n\n"
       "[entry]\nname=Dial\naddress=5551212\nmethod=MODEM\n"
       "[entry]\nname=Shell\naddress=\nmethod=LOCAL\n",
       {{"Noted", {{P::kRlogin, "noted.example", 513}}, "", "first line END second"},
        {"Dial", {}, "5551212", ""}},
       {{"Shell", "the connection type \"LOCAL\" is not telnet, SSH, RLogin or a modem"}}},
      {"joining: (SSH) before its board, another host, a repeat, (Modem), (Telnet 2)",
       "[Board (SSH)]\nAddress=board.example\nPort=22\nConnectionType=SSH\n"
       "[Board]\nAddress=BOARD.example\nConnectionType=Telnet\n"
       "[Board (Telnet 2)]\nAddress=board.example\nPort=2323\nConnectionType=Telnet\n"
       "[Board (Modem)]\nAddress=5551212\nConnectionType=Modem\n"
       "[Other (SSH)]\nAddress=elsewhere.example\nConnectionType=SSH\n"
       "[Other]\nAddress=other.example\nConnectionType=Telnet\n"
       "[Again]\nAddress=again.example\nConnectionType=Telnet\n"
       "[Again]\nAddress=again.example\nPort=23\nConnectionType=Telnet\n"
       "[Again (2)]\nAddress=again.example\nConnectionType=Telnet\n"
       "[Lone (RLogin)]\nAddress=lone.example\nConnectionType=RLogin\n"
       "[Mislabelled (SSH)]\nAddress=mis.example\nConnectionType=Telnet\n",
       {{"Board",
         {{P::kSsh, "board.example", 22},
          {P::kTelnet, "BOARD.example", 23},
          {P::kTelnet, "board.example", 2323}},
         "5551212",
         ""},
        {"Other (SSH)", {{P::kSsh, "elsewhere.example", 22}}, "", ""},
        {"Other", {{P::kTelnet, "other.example", 23}}, "", ""},
        {"Again", {{P::kTelnet, "again.example", 23}}, "", ""},
        {"Again (2)", {{P::kTelnet, "again.example", 23}}, "", ""},
        {"Lone", {{P::kRlogin, "lone.example", 513}}, "", ""},
        {"Mislabelled (SSH)", {{P::kTelnet, "mis.example", 23}}, "", ""}},
       {{"Again", "repeats telnet://again.example:23 of another entry of the board"}}},
      {"MagiTerm: unknown connection, bad port, digits-only address",
       "\n[Good]\naddress = good.example \nport = 23\nconn type = 1\n"
       "[Odd]\naddress = odd.example\nport = 23\nconn type = 7\n"
       "[Port]\naddress = port.example\nport = 70000\nconn type = 2\n"
       "[Digits]\naddress = 8086\nport = 22\nconn type = 0\n",
       {{"Good", {{P::kTelnet, "good.example", 23}}, "", ""}},
       {{"Odd", "the connection type \"7\" is not telnet, SSH, RLogin or a modem"},
        {"Port", "the port \"70000\" is not between 1 and 65535"},
        {"Digits", "\"8086\" is only digits, not a host (a port given as the address?)"}}},
  };
  for (const Case& c : cases) {
    const PhonebookRead r = MustParse(c.text);
    // Compares boards, their services and their order at once; a failure names the case but does
    // not print the boards.
    EXPECT_TRUE(r.boards == c.boards) << c.what;
    std::vector<std::pair<std::string, std::string>> refused;
    for (const RefusedEntry& e : r.refused) refused.push_back({e.name, e.reason});
    EXPECT_EQ(refused, c.refused) << c.what;
  }
}

// A fault in the markup gives a problem and no read at all, where a single bad entry in sound
// markup would only be listed as refused.
TEST(Phonebook, BrokenXmlIsRefusedWhole) {
  struct Case {
    const char* text;
    const char* problem;
  };
  const Case cases[] = {
      {"<EtherTerm>\n<BBS name=\"A ip=\"a.example\"/>\n", "an attribute without a value on line 2"},
      {"<EtherTerm>\n<BBS name=A ip=\"a.example\"/>\n",
       "an attribute's value without quotes on line 2"},
      {"<EtherTerm>\n\n<BBS name=\"A\" ip=\"a.example", "a quote opened on line 3 is never closed"},
      {"<EtherTerm>\n<BBS name=\"A\"", "the XML ends inside the element opened on line 2"},
      {"<EtherTerm><!-- <BBS name=\"A\"/>", "the XML ends inside a comment opened on line 1"},
  };
  for (const Case& c : cases) {
    const PhonebookReadResult r = ParsePhonebook(c.text);
    EXPECT_FALSE(r.read.has_value()) << c.text;
    EXPECT_EQ(r.problem, c.problem) << c.text;
  }
}

// A phonebook is read only from a regular file of bounded size: a FIFO is refused at once
// (never waited on), and so are a directory and a file over the limit.
TEST(Phonebook, ReadsOnlyBoundedRegularFiles) {
  test::ScratchDir scratch;
  const fs::path dir = scratch.Path();
  const fs::path fifo = dir / "list.lst";
  // Nothing opens the FIFO for writing, so a plain blocking open for reading would hang the test
  // instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // 22 bytes of valid phonebook, so size alone can be the reason it is refused under the limit of
  // 10.
  const fs::path big = scratch.Write("big.lst", "[A]\nAddress=a.example\n");
  struct Case {
    fs::path path;
    std::size_t most;
    std::string problem;
  };
  const Case cases[] = {
      {fifo, kMaxPhonebookBytes, fifo.string() + " is not a regular file"},
      {dir, kMaxPhonebookBytes, dir.string() + " is not a regular file"},
      {big, 10, big.string() + " is larger than a phonebook can be (10 bytes)"},
      {dir / "none", kMaxPhonebookBytes,
       "cannot open " + (dir / "none").string() + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    const PhonebookReadResult r = ReadPhonebookFile(c.path.string(), c.most);
    EXPECT_FALSE(r.read.has_value()) << c.path;
    EXPECT_EQ(r.problem, c.problem);
  }
  // The limit is inclusive: the same 22 bytes are read when exactly 22 are allowed.
  const PhonebookReadResult exact = ReadPhonebookFile(big.string(), fs::file_size(big));
  ASSERT_TRUE(exact.read.has_value()) << exact.problem;
  EXPECT_EQ(exact.read->boards.size(), 1u);
}

}  // namespace
}  // namespace tavrin::sysop

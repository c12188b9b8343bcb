#include "e2e/nodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <barrier>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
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

constexpr std::size_t kDemoBoards = 31;

// Reads until either needle shows; 0 or 1 for the one that came, -1 on time-out.
int WaitForEither(DoorProcess& door, std::string_view first, std::string_view second,
                  std::size_t from) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kDialogueTimeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (door.caller.find(first, from) != std::string::npos) return 0;
    if (door.caller.find(second, from) != std::string::npos) return 1;
    door.WaitFor(first, 20, from);
  }
  return -1;
}

struct Variant {
  const char* name;
  std::size_t nodes;
  std::size_t boardsPerNode;
  // The board (counted from 0) at which every node types the same phone number; -1: none.
  int sharedBoard;
  // Nodes (counted from 1) whose callers hang up at the first description, after the entry
  // was stored and before its description was.
  std::vector<std::size_t> hangUpNodes = {};
};

void PrintTo(const Variant& v, std::ostream* os) {
  *os << v.name;
}

// The phone a node types for a board: its own, or the one all nodes share.
std::string Phone(const Variant& v, std::size_t node, std::size_t board) {
  if (static_cast<int>(board) == v.sharedBoard) return "9990000000";
  const std::string n = std::to_string(100 + node).substr(1);
  const std::string b = std::to_string(100000 + board).substr(1);
  return "999" + n + b;
}

// What one node saw.
struct NodeResult {
  std::vector<std::string> stored;   // phones the node saved
  std::vector<std::string> refused;  // phones it was told were already on file
  bool hungUp = false;               // the caller left between the entry and its description
};

// One node adds its boards. All nodes stand together at the save question of every board and
// again at the description's save, so their appends meet.
void RunNode(const fs::path& dir, const Variant& v, std::size_t node, std::barrier<>& barrier,
             NodeResult& result) {
  SCOPED_TRACE("node " + std::to_string(node));
  Seat seat(barrier);
  DoorProcess::Options options = DoorProcess::For(dir);
  options.args = {"node" + std::to_string(node) + ".cnf"};
  DoorProcess door(std::move(options));
  ASSERT_TRUE(door.Start());
  std::size_t from = 0;
  const DialogueStep opening[] = {{"help question", kHelpQuestion, "n\r"}};
  ASSERT_TRUE(Play(door, opening, from));
  for (std::size_t board = 0; board < v.boardsPerNode; ++board) {
    SCOPED_TRACE("board " + std::to_string(board));
    const std::string phone = Phone(v, node, board);
    const BoardForm form(phone, node, board);
    ASSERT_TRUE(Play(door, form.Steps(), from));
    ASSERT_TRUE(door.WaitFor(kSaveRedoAbortPrompt, kDialogueTimeoutMs, from));
    seat.Wait();
    from = door.caller.size();
    door.Send("s\r");
    const int outcome = WaitForEither(door, "1: ", kAlreadyOnFile, from);
    ASSERT_NE(outcome, -1) << "neither the description nor a refusal; the caller got:\n"
                           << door.caller.substr(from);
    const bool leaves =
        std::find(v.hangUpNodes.begin(), v.hangUpNodes.end(), node) != v.hangUpNodes.end();
    if (outcome == 0 && leaves) {
      result.stored.push_back(phone);
      result.hungUp = true;
      door.HangUp();
      EXPECT_EQ(door.Wait(), 0);
      return;
    }
    if (outcome == 0) {
      result.stored.push_back(phone);
      const std::string text = "Line of " + phone + "\r";
      const DialogueStep describe[] = {
          {"description line 1", "1: ", text},
          {"description line 2", "2: ", "\r"},
          {"description line 3", "3: ", "\r"},
      };
      ASSERT_TRUE(Play(door, describe, from));
      ASSERT_TRUE(door.WaitFor(kDescMenuPrompt, kDialogueTimeoutMs, from));
      seat.Wait();
      from = door.caller.size();
      door.Send("s\r");
    } else {
      result.refused.push_back(phone);
      ASSERT_TRUE(door.WaitFor(kAnyKeyPrompt, kDialogueTimeoutMs, from));
      seat.Wait();
      from = door.caller.size();
      door.Send("\r");
    }
  }
  const DialogueStep quit[] = {{"main menu", kMainPrompt, "q\r"}};
  ASSERT_TRUE(Play(door, quit, from));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.LeftoversAfter(), std::vector<pid_t>{});
}

class NodesTest : public ::testing::TestWithParam<Variant> {};

// Several nodes of one BBS run the door at the same time on one directory, each adding boards.
// Every append must land whole under its own number, no phone may be stored twice, and every
// description must carry the number of the entry it was typed for.
TEST_P(NodesTest, AddBoardsAtTheSameTime) {
  const Variant& v = GetParam();
  const fs::path dir = MakeDoorDir(true, false);
  for (std::size_t node = 1; node <= v.nodes; ++node) AddNode(dir, node);
  std::barrier<> barrier(static_cast<std::ptrdiff_t>(v.nodes));
  std::vector<NodeResult> results(v.nodes);
  RunConcurrently(v.nodes, v.nodes,
                  [&](std::size_t i) { RunNode(dir, v, i + 1, barrier, results[i]); });

  DirectoryCounts counts;
  ASSERT_TRUE(WholeAndNumbered(dir, &counts));
  const std::size_t sharedBoards = v.sharedBoard >= 0 ? 1 : 0;
  // A caller who leaves early adds one board and no more.
  const std::size_t lost = v.hangUpNodes.size();
  const std::size_t notAdded = lost * (v.boardsPerNode - 1);
  const std::size_t added = v.nodes * (v.boardsPerNode - sharedBoards) + sharedBoards - notAdded;
  EXPECT_EQ(counts.entries, kDemoBoards + added);
  // Every description stands at its entry's slot (WholeAndNumbered); a lost one leaves a blank
  // place-holder where a later description was stored, and nothing at the end of the file.
  EXPECT_LE(counts.descriptions, counts.entries);
  EXPECT_GE(counts.descriptions, counts.entries - lost);

  // Exactly one node stored the shared phone; every other node was told it was on file.
  std::size_t storedShared = 0;
  std::size_t refusedShared = 0;
  for (const NodeResult& r : results) {
    for (const std::string& p : r.stored) storedShared += p == "9990000000";
    for (const std::string& p : r.refused) {
      EXPECT_EQ(p, "9990000000") << "a phone of its own was refused";
      ++refusedShared;
    }
  }
  EXPECT_EQ(storedShared, sharedBoards);
  EXPECT_EQ(refusedShared, sharedBoards * (v.nodes - 1));

  // Each entry was entered by the node that typed it, and its description is the one typed
  // for it, whichever node's append came first.
  const std::string dat = ReadWholeFile(dir / "tavrin.dat");
  const std::string desc = ReadWholeFile(dir / "longdesc.dat");
  std::map<std::int16_t, std::string> phoneOf;
  for (std::size_t i = 0; i < counts.entries; ++i) {
    const std::string rec = dat.substr(i * BbsRecord::kSize, BbsRecord::kSize);
    const std::string phone = rec.substr(42, 10);
    phoneOf[static_cast<std::int16_t>(i + 1)] = phone;
    for (std::size_t node = 1; node <= v.nodes; ++node) {
      const NodeResult& r = results[node - 1];
      if (std::find(r.stored.begin(), r.stored.end(), phone) != r.stored.end()) {
        EXPECT_EQ(rec.substr(57, 32), FitField(CallerName(node), 32)) << "entry " << i + 1;
      }
    }
  }
  std::set<std::string> lostPhones;
  for (const NodeResult& r : results)
    if (r.hungUp) lostPhones.insert(r.stored.back());
  std::set<std::string> described;
  for (std::size_t i = kDemoBoards; i < counts.descriptions; ++i) {
    const std::string rec = desc.substr(i * LongDescRecord::kSize, LongDescRecord::kSize);
    const auto ref = static_cast<std::int16_t>(static_cast<std::uint8_t>(rec[0]) |
                                               (static_cast<std::uint8_t>(rec[1]) << 8));
    if (lostPhones.count(phoneOf[ref]) != 0) {
      EXPECT_EQ(rec.substr(2), std::string(213, ' ')) << "place-holder " << i + 1;
      continue;
    }
    EXPECT_EQ(rec.substr(2, 71), FitField("Line of " + phoneOf[ref], 71))
        << "description " << i + 1 << " of entry " << ref;
    described.insert(phoneOf[ref]);
  }
  // The entries without a description are those whose callers left before describing them.
  for (const NodeResult& r : results) {
    for (const std::string& p : r.stored) {
      const bool left = r.hungUp && p == r.stored.back();
      EXPECT_EQ(described.count(p), left ? 0u : 1u) << "phone " << p;
    }
  }

  // A caller on the finished directory views the highest entry the view takes (numbers up to
  // the count of descriptions): its description is found whatever order the nodes' saves came
  // in and wherever a lost one left a place-holder.
  const auto last = static_cast<std::int16_t>(counts.descriptions);
  const std::string number = std::to_string(last) + "\r";
  DoorProcess viewer(DoorProcess::For(dir));
  ASSERT_TRUE(viewer.Start());
  std::size_t from = 0;
  const DialogueStep view[] = {
      {"help question", kHelpQuestion, "n\r"},
      {"main menu", kMainPrompt, "e\r"},
      {"extended view explanation", kContinueQuestion, "\r"},
      {"reference number", kRefPrompt, number},
  };
  ASSERT_TRUE(Play(viewer, view, from));
  EXPECT_TRUE(viewer.WaitFor("Line of " + phoneOf[last], kDialogueTimeoutMs, from))
      << viewer.caller.substr(from);
  const DialogueStep leave[] = {
      {"view another", kViewAnother, "n\r"},
      {"main menu", kMainPrompt, "q\r"},
  };
  ASSERT_TRUE(Play(viewer, leave, from));
  EXPECT_EQ(viewer.Wait(), 0);
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, NodesTest,
    ::testing::Values(Variant{"TwoNodes", 2, 3, -1}, Variant{"EightNodes", 8, 3, -1},
                      Variant{"TwoNodesOnePhone", 2, 3, 1}, Variant{"EightNodesOnePhone", 8, 3, 2},
                      Variant{"EightNodesOneCallerLeavesEarly", 8, 3, -1, {1}},
                      Variant{"EightNodesThreeCallersLeaveEarly", 8, 3, -1, {2, 5, 8}}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// The list file of a state search over the directory's entries, as the door writes it.
std::string ListOfState(const fs::path& dir, std::string_view state) {
  const std::string dat = ReadWholeFile(dir / "tavrin.dat");
  std::string list = std::string(kListingHeader) + "\r\n" + kListingUnderline + "\r\n";
  for (std::size_t at = 0; at + BbsRecord::kSize <= dat.size(); at += BbsRecord::kSize) {
    std::array<std::uint8_t, BbsRecord::kSize> bytes{};
    std::copy_n(dat.begin() + static_cast<std::ptrdiff_t>(at), bytes.size(), bytes.begin());
    const BbsRecord r = DecodeBbsRecord(bytes);
    if (r.state == state) list += FormatListingLine(r) + "\r\n";
  }
  return list;
}

// YOURBBS.LST as a node's BBSLIST.ZIP holds it (unzip, on a path the test made).
std::string ZippedList(const fs::path& zip) {
  std::string out;
  const std::string command = "unzip -p '" + zip.string() + "' YOURBBS.LST 2>/dev/null";
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

bool ArchiverInstalled() {
  return std::system("command -v zip >/dev/null && command -v unzip >/dev/null") == 0;
}

DoorProcess::Options NodeOptions(const fs::path& dir, std::size_t node) {
  DoorProcess::Options options = DoorProcess::For(dir);
  options.args = {"node" + std::to_string(node) + ".cnf"};
  return options;
}

// Node 1 writes its list and waits at its totals while node 2 makes a whole zip of its own;
// then node 1 goes on. Each archive holds its own caller's matches.
TEST(NodesZipTest, TwoNodesInterleaved) {
  if (!ArchiverInstalled()) GTEST_SKIP() << "zip and unzip are installed by the project's set-up";
  const fs::path dir = MakeDoorDir(true, false);
  for (std::size_t node = 1; node <= 2; ++node) AddNode(dir, node);
  DoorProcess first(NodeOptions(dir, 1));
  DoorProcess second(NodeOptions(dir, 2));
  ASSERT_TRUE(first.Start());
  ASSERT_TRUE(second.Start());
  std::size_t from1 = 0;
  std::size_t from2 = 0;
  const DialogueStep toTotals[] = {
      {"help question", kHelpQuestion, "n\r"},
      {"main menu", kMainPrompt, "z\r"},
      {"search menu", kSelectionPrompt, "s\r"},
      {"state", kStatePrompt, "tx\r"},
  };
  ASSERT_TRUE(Play(first, toTotals, from1));
  ASSERT_TRUE(first.WaitFor(kAnyKeyPrompt, kDialogueTimeoutMs, from1));
  const DialogueStep wholeZip[] = {
      {"help question", kHelpQuestion, "n\r"},
      {"main menu", kMainPrompt, "z\r"},
      {"search menu", kSelectionPrompt, "s\r"},
      {"state", kStatePrompt, "mo\r"},
      {"key after the totals", kAnyKeyPrompt, "\r"},
      {"key after the zip message", kAnyKeyPrompt, "\r"},
      {"main menu", kMainPrompt, "q\r"},
  };
  ASSERT_TRUE(Play(second, wholeZip, from2));
  EXPECT_EQ(second.Wait(), 0);
  from1 = first.caller.size();
  first.Send("\r");
  const DialogueStep rest[] = {
      {"key after the zip message", kAnyKeyPrompt, "\r"},
      {"main menu", kMainPrompt, "q\r"},
  };
  ASSERT_TRUE(Play(first, rest, from1));
  EXPECT_EQ(first.Wait(), 0);
  EXPECT_EQ(ZippedList(dir / "node1" / "BBSLIST.ZIP"), ListOfState(dir, "TX"));
  EXPECT_EQ(ZippedList(dir / "node2" / "BBSLIST.ZIP"), ListOfState(dir, "MO"));
  EXPECT_FALSE(fs::exists(dir / "YOURBBS.LST")) << "a list in the shared directory";
  fs::remove_all(dir);
}

// Eight nodes press "Z" at the same instant, ten times over: none meets another's list, none
// is thrown out, every caller reaches the search menu each time and takes home its own list.
TEST(NodesZipTest, EightNodesZipAtTheSameInstant) {
  if (!ArchiverInstalled()) GTEST_SKIP() << "zip and unzip are installed by the project's set-up";
  constexpr std::size_t kNodes = 8;
  constexpr int kRounds = 10;
  const char* const states[kNodes] = {"tx", "mo", "co", "me", "az", "la", "ks", "wa"};
  const fs::path dir = MakeDoorDir(true, false);
  for (std::size_t node = 1; node <= kNodes; ++node) AddNode(dir, node);
  std::barrier<> barrier(static_cast<std::ptrdiff_t>(kNodes));
  RunConcurrently(kNodes, kNodes, [&](std::size_t i) {
    const std::size_t node = i + 1;
    SCOPED_TRACE("node " + std::to_string(node));
    Seat seat(barrier);
    DoorProcess door(NodeOptions(dir, node));
    ASSERT_TRUE(door.Start());
    std::size_t from = 0;
    const DialogueStep opening[] = {{"help question", kHelpQuestion, "n\r"}};
    ASSERT_TRUE(Play(door, opening, from));
    const std::string state = std::string(states[i]) + "\r";
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      ASSERT_TRUE(door.WaitFor(kMainPrompt, kDialogueTimeoutMs, from));
      seat.Wait();
      from = door.caller.size();
      door.Send("z\r");
      const DialogueStep zip[] = {
          {"search menu", kSelectionPrompt, "s\r"},
          {"state", kStatePrompt, state},
          {"key after the totals", kAnyKeyPrompt, "\r"},
          {"key after the zip message", kAnyKeyPrompt, "\r"},
      };
      ASSERT_TRUE(Play(door, zip, from));
    }
    const DialogueStep quit[] = {{"main menu", kMainPrompt, "q\r"}};
    ASSERT_TRUE(Play(door, quit, from));
    EXPECT_EQ(door.Wait(), 0);
    EXPECT_EQ(door.caller.find("Error in Module"), std::string::npos);
    int searchMenus = 0;
    for (std::size_t at = 0; (at = door.caller.find(kSelectionPrompt, at)) != std::string::npos;
         at += std::string_view(kSelectionPrompt).size())
      ++searchMenus;
    EXPECT_EQ(searchMenus, kRounds);
    std::string upper = states[i];
    for (char& c : upper) c = static_cast<char>(c - 'a' + 'A');
    EXPECT_EQ(ZippedList(dir / ("node" + std::to_string(node)) / "BBSLIST.ZIP"),
              ListOfState(dir, upper));
  });
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrin::test

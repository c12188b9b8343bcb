#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/records.h"
#include "e2e/dialogue.h"
#include "e2e/door_files.h"
#include "e2e/door_process.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDemoBoards = 31;
constexpr std::size_t kDemoDropFileNameLine = 9;  // 0-based: line 10 holds the caller's name

// A seat at a barrier that every node passes at the same points of its dialogue. A node that
// fails gives up its seat on the way out, so the others are not left waiting for it.
class Seat {
 public:
  explicit Seat(std::barrier<>& barrier) : barrier_(barrier) {}
  ~Seat() { barrier_.arrive_and_drop(); }
  Seat(const Seat&) = delete;
  Seat& operator=(const Seat&) = delete;
  void Wait() { barrier_.arrive_and_wait(); }

 private:
  std::barrier<>& barrier_;
};

std::string CallerName(std::size_t node) {
  return "Node " + std::to_string(node) + " Caller";
}

// Gives node its own drop-file directory (a copy of the demo's DOOR.SYS naming its own caller)
// and its own configuration file naming it; the door directory and its files are shared.
void AddNode(const fs::path& dir, std::size_t node) {
  const fs::path dropDir = dir / ("node" + std::to_string(node));
  fs::create_directory(dropDir);
  std::ifstream in(dir / "DOOR.SYS", std::ios::binary);
  std::string sys;
  std::string line;
  for (std::size_t n = 0; std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    sys += (n == kDemoDropFileNameLine ? CallerName(node) : line) + "\r\n";
  }
  WriteWholeFile(dropDir / "DOOR.SYS", sys);
  WriteWholeFile(dir / ("node" + std::to_string(node) + ".cnf"),
                 dropDir.string() + "\r\nLone Cypress BBS\r\n0\r\n.\r\n");
}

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
  // A node (counted from 1) whose caller hangs up at the first description, after the entry
  // was stored and before its description was; 0: none.
  std::size_t hangUpNode = 0;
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
    const std::string lastDigits = phone.substr(6);
    const std::string name = "N" + std::to_string(node) + " B" + std::to_string(board) + "\r";
    const DialogueStep form[] = {
        {"main menu", kMainPrompt, "a\r"},
        {"add confirmation", "do you wish to continue? (Y/n) ", "\r"},
        {"phone number", "Please enter phone number: (", phone},
        {"phone number, all ten in", lastDigits, "\r"},
        {"name", "Enter BBS Name (Max 20 chars) : ", name},
        {"city", "Enter City     (Max 15 chars) : ", "Concord\r"},
        {"state", "Enter State    (2 chars)      : ", "nh\r"},
        {"speed menu", kSelectionPrompt, "e\r"},
        {"software menu", kSelectionPrompt, "f\r"},
    };
    ASSERT_TRUE(Play(door, form, from));
    ASSERT_TRUE(door.WaitFor(kSaveRedoAbortPrompt, kDialogueTimeoutMs, from));
    seat.Wait();
    from = door.caller.size();
    door.Send("s\r");
    const int outcome = WaitForEither(door, "1: ", kAlreadyOnFile, from);
    ASSERT_NE(outcome, -1) << "neither the description nor a refusal; the caller got:\n"
                           << door.caller.substr(from);
    if (outcome == 0 && node == v.hangUpNode) {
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
  // The caller who leaves early adds one board and no more.
  const std::size_t notAdded = v.hangUpNode != 0 ? v.boardsPerNode - 1 : 0;
  const std::size_t added = v.nodes * (v.boardsPerNode - sharedBoards) + sharedBoards - notAdded;
  const std::size_t lost = v.hangUpNode != 0 ? 1 : 0;
  EXPECT_EQ(counts.entries, kDemoBoards + added);
  EXPECT_EQ(counts.descriptions, kDemoBoards + added - lost);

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
  std::set<std::string> described;
  for (std::size_t i = kDemoBoards; i < counts.descriptions; ++i) {
    const std::string rec = desc.substr(i * LongDescRecord::kSize, LongDescRecord::kSize);
    const auto ref = static_cast<std::int16_t>(static_cast<std::uint8_t>(rec[0]) |
                                               (static_cast<std::uint8_t>(rec[1]) << 8));
    EXPECT_EQ(rec.substr(2, 71), FitField("Line of " + phoneOf[ref], 71))
        << "description " << i + 1 << " of entry " << ref;
    described.insert(phoneOf[ref]);
  }
  // The one entry without a description is the one whose caller left before describing it.
  for (const NodeResult& r : results) {
    for (const std::string& p : r.stored) {
      const bool left = r.hungUp && p == r.stored.back();
      EXPECT_EQ(described.count(p), left ? 0u : 1u) << "phone " << p;
    }
  }

  // A caller on the finished directory views the highest entry the view takes (numbers up to
  // the count of descriptions): its description is found even where the lost one, or the
  // order in which the nodes' appends came, has put it off its entry's position.
  const auto last = static_cast<std::int16_t>(counts.descriptions);
  const std::string number = std::to_string(last) + "\r";
  DoorProcess viewer(DoorProcess::For(dir));
  ASSERT_TRUE(viewer.Start());
  std::size_t from = 0;
  const DialogueStep view[] = {
      {"help question", kHelpQuestion, "n\r"},
      {"main menu", kMainPrompt, "e\r"},
      {"extended view explanation", "Do you wish to continue (Y/n) ", "\r"},
      {"reference number", "Please enter the reference number you wish to view: ", number},
  };
  ASSERT_TRUE(Play(viewer, view, from));
  EXPECT_TRUE(viewer.WaitFor("Line of " + phoneOf[last], kDialogueTimeoutMs, from))
      << viewer.caller.substr(from);
  const DialogueStep leave[] = {
      {"view another", "Would you like to view another? (y/N) : ", "n\r"},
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
                      Variant{"EightNodesOneCallerLeavesEarly", 8, 3, -1, 1}),
    [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrin::test

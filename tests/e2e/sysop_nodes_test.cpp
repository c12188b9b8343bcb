// The sysop's tool removes and edits entries while eight real door processes add boards to the
// same directory. Afterwards the files pass check, every board a door reported saved is on
// file with the description its caller typed, a caller whose board the sysop removed while the
// description was typed was told so and the description is on no board, and the tool's changes
// are all there.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <barrier>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "directory/records.h"
#include "e2e/dialogue.h"
#include "e2e/door_files.h"
#include "e2e/door_process.h"
#include "e2e/nodes.h"
#include "sysop/tool_process.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kNodes = 8;
constexpr std::size_t kBoardsPerNode = 3;
constexpr std::size_t kDemoBoards = 31;

std::string Phone(std::size_t node, std::size_t board) {
  return "998" + std::to_string(100 + node).substr(1) + std::to_string(100000 + board).substr(1);
}

// The node whose board the sysop removes while its caller types the description.
constexpr std::size_t kRemovedNode = 1;
constexpr std::string_view kRemovedText =
    "Sorry, the sysop removed that board meanwhile; its description was not saved.";

// The number of the entry that carries phone now; 0 for none.
std::size_t EntryWithPhone(const fs::path& dir, const std::string& phone) {
  const std::string dat = ReadWholeFile(dir / "tavrin.dat");
  for (std::size_t at = 0; at + BbsRecord::kSize <= dat.size(); at += BbsRecord::kSize)
    if (dat.compare(at + BbsRecord::kPhoneAt, BbsRecord::kPhoneWidth, phone) == 0)
      return at / BbsRecord::kSize + 1;
  return 0;
}

// Every node stops at the same point of each board, once its entry is stored and before its
// description is; the sysop's round runs when the last arrives.
using Round = std::function<void()>;
using Sync = std::barrier<std::function<void()>>;

// One node adds its boards, each with a description naming its phone; the phones of the boards
// the door reported saved (it took the description and came back to the menu) are kept, and
// those whose caller was told instead that the sysop removed the board.
void AddBoards(const fs::path& dir, std::size_t node, Sync& sync, std::vector<std::string>& saved,
               std::vector<std::string>& removed) {
  SCOPED_TRACE("node " + std::to_string(node));
  Seat seat(sync);
  DoorProcess::Options options = DoorProcess::For(dir);
  options.args = {"node" + std::to_string(node) + ".cnf"};
  DoorProcess door(std::move(options));
  ASSERT_TRUE(door.Start());
  std::size_t from = 0;
  const DialogueStep opening[] = {{"help question", kHelpQuestion, "n\r"}};
  ASSERT_TRUE(Play(door, opening, from));
  for (std::size_t board = 0; board < kBoardsPerNode; ++board) {
    const std::string phone = Phone(node, board);
    const std::string line = "Line of " + phone + "\r";
    const BoardForm form(phone, node, board);
    ASSERT_TRUE(Play(door, form.Steps(), from));
    const DialogueStep save[] = {{"save, redo or abort", kSaveRedoAbortPrompt, "s\r"}};
    ASSERT_TRUE(Play(door, save, from));
    // The entry is stored; the sysop renumbers the entries while the caller types.
    ASSERT_TRUE(door.WaitFor("1: ", kDialogueTimeoutMs, from));
    seat.Wait();
    const DialogueStep describe[] = {
        {"description line 1", "1: ", line},
        {"description line 2", "2: ", "\r"},
        {"description line 3", "3: ", "\r"},
        {"description menu", kDescMenuPrompt, "s\r"},
    };
    const std::size_t described = from;
    ASSERT_TRUE(Play(door, describe, from));
    ASSERT_TRUE(door.WaitFor(kMainPrompt, kDialogueTimeoutMs, from));
    if (door.caller.find(kRemovedText, described) != std::string::npos) {
      removed.push_back(phone);
    } else {
      saved.push_back(phone);
    }
  }
  const DialogueStep quit[] = {{"main menu", kMainPrompt, "q\r"}};
  ASSERT_TRUE(Play(door, quit, from));
  EXPECT_EQ(door.Wait(), 0);
}

TEST(SysopWhileDoorsRun, RemoveAndEditLoseNoBoard) {
  const fs::path dir = MakeDoorDir(true, false);
  for (std::size_t node = 1; node <= kNodes; ++node) AddNode(dir, node);
  std::vector<BbsRecord> demo;
  {
    const std::string dat = ReadWholeFile(dir / "tavrin.dat");
    for (std::size_t i = 0; i < kDemoBoards; ++i) {
      std::array<std::uint8_t, BbsRecord::kSize> bytes{};
      std::copy_n(dat.begin() + static_cast<std::ptrdiff_t>(i * BbsRecord::kSize), bytes.size(),
                  bytes.begin());
      demo.push_back(DecodeBbsRecord(bytes));
    }
  }

  // While every door has a board stored and its description still to come, the sysop removes
  // the first entry (always a demo board: the doors append behind them), which renumbers every
  // door's board, edits the second, and removes node 1's board.
  int rounds = 0;
  Sync sync(static_cast<std::ptrdiff_t>(kNodes), [&]() {
    // The nodes leaving at the end complete one more phase: no round then.
    if (rounds == static_cast<int>(kBoardsPerNode)) return;
    const ToolRun removed = RunTool(dir, {"remove", "1"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    const ToolRun edited = RunTool(dir, {"edit", "2", "--city", "Round " + std::to_string(rounds)});
    EXPECT_EQ(edited.exitCode, 0) << edited.err;
    const auto board = static_cast<std::size_t>(rounds);
    const std::size_t typing = EntryWithPhone(dir, Phone(kRemovedNode, board));
    EXPECT_NE(typing, 0u) << "node 1's board is not on file";
    const ToolRun gone = RunTool(dir, {"remove", std::to_string(typing)});
    EXPECT_EQ(gone.exitCode, 0) << gone.err;
    ++rounds;
  });
  // Meanwhile another run of the tool rewrites the files over and over (an edit of the third
  // entry's state), so that appends meet files renamed into place at any moment.
  std::atomic<bool> doorsDone{false};
  int rewrites = 0;
  std::thread rewriter([&] {
    while (!doorsDone) {
      const ToolRun edited =
          RunTool(dir, {"edit", "3", "--state", rewrites % 2 == 0 ? "VT" : "NH"});
      EXPECT_EQ(edited.exitCode, 0) << edited.err;
      ++rewrites;
    }
  });
  std::vector<std::vector<std::string>> saved(kNodes);
  std::vector<std::vector<std::string>> removed(kNodes);
  RunConcurrently(kNodes, kNodes,
                  [&](std::size_t i) { AddBoards(dir, i + 1, sync, saved[i], removed[i]); });
  doorsDone = true;
  rewriter.join();
  EXPECT_EQ(rounds, static_cast<int>(kBoardsPerNode));
  EXPECT_GT(rewrites, 0);

  const ToolRun check = RunTool(dir, {"check"});
  EXPECT_EQ(check.out, "no problems\n");
  EXPECT_EQ(check.exitCode, 0);
  DirectoryCounts counts;
  ASSERT_TRUE(WholeAndNumbered(dir, &counts));
  EXPECT_EQ(counts.entries, kDemoBoards - kBoardsPerNode + (kNodes - 1) * kBoardsPerNode);

  // Every board a door saved is on file once, entered by its node's caller, with its own
  // description at its slot; node 1's boards are gone, and no description names their phones.
  const std::string dat = ReadWholeFile(dir / "tavrin.dat");
  const std::string desc = ReadWholeFile(dir / "longdesc.dat");
  std::map<std::string, std::size_t> at;  // phone -> record number
  for (std::size_t i = 0; i < counts.entries; ++i)
    at[dat.substr(i * BbsRecord::kSize + BbsRecord::kPhoneAt, BbsRecord::kPhoneWidth)] = i + 1;
  for (std::size_t node = 1; node <= kNodes; ++node) {
    const bool gone = node == kRemovedNode;
    ASSERT_EQ(saved[node - 1].size(), gone ? 0u : kBoardsPerNode) << "node " << node;
    ASSERT_EQ(removed[node - 1].size(), gone ? kBoardsPerNode : 0u) << "node " << node;
    for (const std::string& phone : removed[node - 1]) {
      EXPECT_EQ(at.count(phone), 0u) << phone;
      EXPECT_EQ(desc.find("Line of " + phone), std::string::npos) << phone;
    }
    for (std::size_t board = 0; board < saved[node - 1].size(); ++board) {
      const std::string& phone = saved[node - 1][board];
      SCOPED_TRACE(phone);
      ASSERT_EQ(at.count(phone), 1u);
      const std::size_t n = at[phone];
      EXPECT_EQ(dat.substr((n - 1) * BbsRecord::kSize + 57, 32), FitField(CallerName(node), 32));
      ASSERT_LE(n, counts.descriptions);
      EXPECT_EQ(desc.substr((n - 1) * LongDescRecord::kSize + 2, 71),
                FitField("Line of " + phone, 71));
    }
  }
  // The removed demo boards are gone and the others are there, each round's edit with them.
  for (std::size_t i = 0; i < kDemoBoards; ++i) {
    SCOPED_TRACE(demo[i].name);
    ASSERT_EQ(at.count(demo[i].phone), i < kBoardsPerNode ? 0u : 1u);
  }
  // Round r edited demo board r + 2 (the first r + 1 were removed by then); the first round's
  // board was removed in the third.
  for (std::size_t round = 1; round < kBoardsPerNode; ++round) {
    ASSERT_EQ(at.count(demo[round + 2].phone), 1u);
    const std::size_t n = at[demo[round + 2].phone];
    EXPECT_EQ(dat.substr((n - 1) * BbsRecord::kSize + 20, 15),
              FitField("Round " + std::to_string(round), 15));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrin::test

// A directory damaged the way a lost description and a crash damage it, mended by the sysop's
// tool: check passes afterwards, and the door's extended view shows every description again.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "directory/records.h"
#include "e2e/dialogue.h"
#include "e2e/door_files.h"
#include "e2e/door_process.h"
#include "sysop/tool_process.h"
#include "support/expected_text.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

constexpr std::int32_t kDemoBoards = 31;
constexpr std::int32_t kLost = 3;  // the entry whose description was lost
constexpr std::string_view kNumberPrompt = kRefPrompt;

TEST(SysopRepair, AfterRepairTheDoorShowsEveryDescription) {
  const fs::path dir = MakeDoorDir(true, false);
  const std::string descs = ReadWholeFile(dir / "longdesc.dat");
  std::vector<std::string> firstLines;
  for (std::int32_t n = 1; n <= kDemoBoards; ++n) {
    std::array<std::uint8_t, LongDescRecord::kSize> bytes{};
    std::copy_n(descs.begin() + static_cast<std::ptrdiff_t>((n - 1) * LongDescRecord::kSize),
                bytes.size(), bytes.begin());
    std::string line = DecodeLongDesc(bytes).lines[0];
    firstLines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
  }
  // Description 3 was lost, so every later one stands one slot early, and a crash left half a
  // record at the end of tavrin.dat. Before the repair the view takes numbers up to 30 only.
  WriteWholeFile(dir / "longdesc.dat", descs.substr(0, (kLost - 1) * LongDescRecord::kSize) +
                                           descs.substr(kLost * LongDescRecord::kSize));
  WriteWholeFile(dir / "tavrin.dat", ReadWholeFile(dir / "tavrin.dat") + std::string(50, 'Z'));
  ASSERT_EQ(RunTool(dir, {"check"}).exitCode, 1);

  const ToolRun repair = RunTool(dir, {"repair"});
  EXPECT_EQ(repair.exitCode, 0) << repair.out << repair.err;
  const ToolRun check = RunTool(dir, {"check"});
  EXPECT_EQ(check.out, "no problems\n");
  EXPECT_EQ(check.exitCode, 0);
  ASSERT_TRUE(WholeAndNumbered(dir));

  // One caller views every entry in turn.
  DoorProcess door(DoorProcess::For(dir));
  ASSERT_TRUE(door.Start());
  std::size_t from = 0;
  const DialogueStep opening[] = {{"help question", kHelpQuestion, "n\r"}};
  ASSERT_TRUE(Play(door, opening, from));
  bool atMenu = true;
  for (std::int32_t n = 1; n <= kDemoBoards; ++n) {
    SCOPED_TRACE("entry " + std::to_string(n));
    if (atMenu) {
      const DialogueStep toView[] = {
          {"main menu", kMainPrompt, "e\r"},
          {"extended view explanation", kContinueQuestion, "\r"},
      };
      ASSERT_TRUE(Play(door, toView, from));
    }
    ASSERT_TRUE(door.WaitFor(kNumberPrompt, kDialogueTimeoutMs, from));
    from = door.caller.size();
    door.Send(std::to_string(n) + "\r");
    const std::string_view ending = n == kLost ? kAnyKeyPrompt : kViewAnother;
    ASSERT_TRUE(door.WaitFor(ending, kDialogueTimeoutMs, from)) << door.caller.substr(from);
    const std::string shown = door.caller.substr(from);
    if (n == kLost) {
      // Its description is the blank one repair put in its place.
      EXPECT_NE(shown.find("Sorry, extended description is not available for that record."),
                std::string::npos);
    } else {
      EXPECT_NE(shown.find(firstLines[static_cast<std::size_t>(n - 1)]), std::string::npos)
          << shown;
    }
    from = door.caller.size();
    door.Send(n == kLost ? "\r" : "y\r");
    atMenu = n == kLost;
  }
  ASSERT_TRUE(door.WaitFor(kNumberPrompt, kDialogueTimeoutMs, from));
  from = door.caller.size();
  door.Send("0\r");
  const DialogueStep leave[] = {
      {"out of range", kAnyKeyPrompt, "\r"},
      {"main menu", kMainPrompt, "q\r"},
  };
  ASSERT_TRUE(Play(door, leave, from));
  EXPECT_EQ(door.Wait(), 0);
  fs::remove_all(dir);
}

// A caller in the middle of the full listing when the sysop removes the first entry: the door
// keeps reading the file it opened, so the second page goes on where the first stopped, in the
// old numbering, and the next listing shows the directory as it is now.
TEST(SysopRepair, AListingInProgressKeepsReadingTheFileItOpened) {
  const fs::path dir = MakeDoorDir(true, false);
  DoorProcess door(DoorProcess::For(dir));
  ASSERT_TRUE(door.Start());
  std::size_t from = 0;
  const DialogueStep toFirstPage[] = {
      {"help question", kHelpQuestion, "n\r"},
      {"main menu", kMainPrompt, "v\r"},
  };
  ASSERT_TRUE(Play(door, toFirstPage, from));
  ASSERT_TRUE(door.WaitFor(kListingPrompt, kDialogueTimeoutMs, from));
  const ToolRun removed = RunTool(dir, {"remove", "1"});
  ASSERT_EQ(removed.exitCode, 0) << removed.err;
  // The extended view of an entry of this listing shows it with its own description, as the
  // files were when the listing began.
  from = door.caller.size();
  door.Send("e");
  const DialogueStep view[] = {
      {"reference number", kNumberPrompt, "5\r"},
      {"view another", kViewAnother, "n\r"},
  };
  ASSERT_TRUE(Play(door, view, from));
  const std::string shown = door.caller.substr(door.caller.rfind(kNumberPrompt));
  EXPECT_NE(shown.find("BBS Name    : Bayou Bits"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Cajun cooking recipes"), std::string::npos) << shown;
  // The second page is the opened file's entries 20 to 31, numbered as they were.
  ASSERT_TRUE(door.WaitFor("Total Records Found:  31", kDialogueTimeoutMs, from))
      << door.caller.substr(from);
  EXPECT_NE(door.caller.find("20   Bluegrass Board", from), std::string::npos);
  EXPECT_NE(door.caller.find("31   Lone Star Lounge", from), std::string::npos);
  const DialogueStep again[] = {
      {"listing prompt after the totals", kListingPrompt, "q"},
      {"main menu", kMainPrompt, "v\r"},
  };
  ASSERT_TRUE(Play(door, again, from));
  ASSERT_TRUE(door.WaitFor(kListingPrompt, kDialogueTimeoutMs, from));
  from = door.caller.size();
  door.Send("c");
  ASSERT_TRUE(door.WaitFor("Total Records Found:  30", kDialogueTimeoutMs, from))
      << door.caller.substr(from);
  EXPECT_NE(door.caller.find("30   Lone Star Lounge", from), std::string::npos);
  const DialogueStep leave[] = {
      {"listing prompt after the totals", kListingPrompt, "q"},
      {"main menu", kMainPrompt, "q\r"},
  };
  ASSERT_TRUE(Play(door, leave, from));
  EXPECT_EQ(door.Wait(), 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrin::test

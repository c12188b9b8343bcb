#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "e2e/dialogue.h"
#include "e2e/door_files.h"
#include "e2e/door_process.h"
#include "support/expected_text.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

long MsSince(SteadyClock::time_point t) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - t).count());
}

constexpr std::size_t kDoorSysMinutes = 19;
constexpr std::size_t kDoorSysPageLength = 21;

// With a page length of 1 every counted line is a page break, so the opening screen stops at a
// MORE prompt after its first line, and the throw-out's own new line would complete another
// page. The sysop's F8 there must still end the call at once, without another prompt.
TEST(ThrowOutTest, F8AtAMorePromptLeavesWithoutAnotherPrompt) {
  const fs::path dir = MakeDoorDir(true, false);
  SetFileLine(dir / "DOOR.SYS", kDoorSysPageLength, "1");
  DoorProcess door(
      DoorProcess::For(dir, DoorProcess::Line::kComPort, DoorProcess::Sysop::kTerminal));
  ASSERT_TRUE(door.Start());
  ASSERT_TRUE(door.WaitFor(kMorePrompt)) << door.caller;
  const std::size_t mark = door.caller.size();
  const auto pressed = SteadyClock::now();
  door.SendSysop("\x1b[19~");  // F8
  EXPECT_EQ(door.Wait(6000), 0);
  EXPECT_LT(MsSince(pressed), 4500) << "two seconds' pause, the goodbye's one, then gone";
  const std::string after = door.caller.substr(mark);
  const std::size_t thrown = after.find("Returning You To The BBS");
  ASSERT_NE(thrown, std::string::npos) << after;
  EXPECT_EQ(after.find("MORE", thrown), std::string::npos) << after;
  EXPECT_NE(after.find("Returning to ", thrown), std::string::npos) << after;
  fs::remove_all(dir);
}

// A caller who reads 100 bytes a second asks for a long help file near the end of a one-minute
// limit. The door must end within 5 seconds of the limit's moment (the minutes left round to 0
// 30 seconds after the start) whatever is still queued, and the expiry notice must go out.
TEST(SlowReaderTest, TheTimeLimitEndsTheDoorWhateverIsQueued) {
  const fs::path dir = MakeDoorDir(true, false);
  SetFileLine(dir / "DOOR.SYS", kDoorSysMinutes, "1");
  std::string help = "{";
  while (help.size() < 300'000) help += "A help file far longer than a slow caller reads.\r\n";
  WriteWholeFile(dir / "tavrin.hlp", help);
  DoorProcess door(DoorProcess::For(dir));
  const auto started = SteadyClock::now();
  ASSERT_TRUE(door.Start());
  ASSERT_TRUE(door.WaitFor(kHelpQuestion)) << door.caller;
  door.Send("y\r");
  int code = -1;
  while (!door.Exited(&code) && MsSince(started) < 45'000) door.ReadCallerSlowly(100, 200);
  const long endedMs = MsSince(started);
  ASSERT_TRUE(door.Exited(&code)) << "still running " << endedMs << " ms after the start";
  EXPECT_EQ(code, 0);
  EXPECT_LT(endedMs, 30'000 + 5'000 + 500) << "the limit's moment is 30 s after the start";
  door.Drain(1000);  // what the kernel still held for the caller
  const std::size_t notice = door.caller.find(kTimeExpired);
  ASSERT_NE(notice, std::string::npos) << "the expiry notice never reached the caller";
  EXPECT_NE(door.caller.find("Returning to ", notice), std::string::npos);
  EXPECT_LT(door.caller.size(), help.size()) << "the help file was cut short, not waited for";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrin::test

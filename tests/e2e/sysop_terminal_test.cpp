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

constexpr std::size_t kDoorSysMinutes = 19;
constexpr std::string_view kUp = "\x1b[A";
constexpr std::string_view kDown = "\x1b[B";
constexpr std::string_view kHome = "\x1b[H";
constexpr std::string_view kEnd = "\x1b[F";
constexpr std::string_view kPgDn = "\x1b[6~";
// The renderer's whole-screen redraw.
constexpr std::string_view kFullRedraw = "\x1b[0m\x1b[?7l\x1b[H\x1b[2J";

std::string Times(std::string_view key, int n) {
  std::string keys;
  for (int i = 0; i < n; ++i) keys += key;
  return keys;
}

// Up and Down add and take five minutes each. Key repeat gives thousands of presses in
// minutes; 6,554 of them would carry a 16-bit adjustment past its end, ending the call of a
// caller who was given time, or handing out time to one from whom it was taken.
TEST(TimeAdjustmentTest, UpAndDownSaturate) {
  struct Case {
    const char* name;
    const char* minutes;  // DOOR.SYS line 19
    std::string_view key;
    bool expires;
  };
  const Case cases[] = {
      {"Up from 60 minutes", "60", kUp, false},
      {"Down from 32767 minutes", "32767", kDown, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = MakeDoorDir(true, false);
    SetFileLine(dir / "DOOR.SYS", kDoorSysMinutes, c.minutes);
    DoorProcess door(
        DoorProcess::For(dir, DoorProcess::Line::kComPort, DoorProcess::Sysop::kTerminal));
    ASSERT_TRUE(door.Start());
    std::size_t from = 0;
    ASSERT_TRUE(ToTheMainMenu(door, from));
    from = door.caller.size();
    ASSERT_TRUE(door.SendSysopAll(Times(c.key, 6554)));
    if (c.expires) {
      EXPECT_TRUE(door.WaitFor(kTimeExpired, kDialogueTimeoutMs, from))
          << door.caller.substr(from);
      EXPECT_EQ(door.Wait(5000), 0);
    } else {
      // End after the arrows: once its page is drawn, every arrow has been served.
      door.SendSysop(kEnd);
      ASSERT_TRUE(door.WaitForSysopScreen("Dos Shell", kDialogueTimeoutMs));
      door.Send("\r");
      EXPECT_TRUE(door.WaitFor("[32767] Minutes Left Command: ", kDialogueTimeoutMs, from))
          << door.caller.substr(from);
      EXPECT_EQ(door.caller.find("Expired", from), std::string::npos);
      door.Send("q\r");
      EXPECT_EQ(door.Wait(5000), 0);
    }
    fs::remove_all(dir);
  }
}

// Start-up failures are drawn on the door's screen, which the terminal leaves at once when
// the run ends; the message must then stand on the sysop's normal screen.
TEST(StartupFailureTest, TheMessageStandsOnTheSysopsNormalScreen) {
  struct Case {
    const char* name;
    const char* message;
    bool removeDoorSys;
    const char* comSetting;  // TAVRIN_COM1, or null for the test's pty
  };
  const Case cases[] = {
      {"no DOOR.SYS", "Could Not Read DOOR.SYS", true, nullptr},
      {"no device at the port", kPortFailure, false,
       "/nonexistent/tavrin-tty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = MakeDoorDir(true, false);
    if (c.removeDoorSys) fs::remove(dir / "DOOR.SYS");
    DoorProcess::Options options =
        DoorProcess::For(dir, DoorProcess::Line::kComPort, DoorProcess::Sysop::kTerminal);
    if (c.comSetting != nullptr) options.env.push_back(std::string("TAVRIN_COM1=") + c.comSetting);
    DoorProcess door(std::move(options));
    ASSERT_TRUE(door.Start());
    EXPECT_EQ(door.Wait(5000), 0);
    const std::size_t left = door.sysop.rfind("\x1b[?1049l");
    ASSERT_NE(left, std::string::npos) << "the alternate screen was never left";
    const std::string normalScreen = door.sysop.substr(left);
    EXPECT_NE(normalScreen.find(c.message), std::string::npos)
        << "after the terminal was given back: " << testing::PrintToString(normalScreen);
    EXPECT_EQ(normalScreen.find('\x1b', 1), std::string::npos) << "plain text only";
    fs::remove_all(dir);
  }
}

// A resized terminal is drawn again whole within a second, whichever status page it shows,
// while the door waits at a prompt and writes nothing.
TEST(ResizeTest, RedrawnWithinASecondOnEveryStatusPage) {
  struct Case {
    const char* name;
    std::string_view key;
    const char* shows;  // a text of the page, to know it is drawn
  };
  const Case cases[] = {
      {"page 2", kEnd, "Dos Shell"},
      {"page 4", kPgDn, "Pwrd :"},
      {"page 0", kHome, "[End]=Keys"},
  };
  const fs::path dir = MakeDoorDir(true, false);
  DoorProcess door(
      DoorProcess::For(dir, DoorProcess::Line::kComPort, DoorProcess::Sysop::kTerminal));
  ASSERT_TRUE(door.Start());
  std::size_t from = 0;
  ASSERT_TRUE(ToTheMainMenu(door, from));
  int rows = 25;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    door.SendSysop(c.key);
    ASSERT_TRUE(door.WaitForSysopScreen(c.shows, kDialogueTimeoutMs));
    door.Drain(200);  // the page is drawn and the door is back at its prompt
    const std::size_t mark = door.sysop.size();
    rows = rows == 25 ? 30 : 25;
    ASSERT_TRUE(door.ResizeSysop(rows, 100));
    EXPECT_TRUE(door.WaitForSysop(kFullRedraw, 1000, mark)) << "not redrawn within a second";
    door.Drain(100);
    EXPECT_NE(door.sysop.find(c.shows, mark), std::string::npos) << "the page is in the redraw";
  }
  door.Send("q\r");
  EXPECT_EQ(door.Wait(5000), 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrin::test

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>

#include "directory/records.h"
#include "e2e/door_process.h"
#include "support/expected_text.h"
#include "support/records_fixture.h"
#include "support/vterm_screen.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

// A colour caller's directory with 45 boards, 20 of them in Texas, so a search by state
// fills one page of the listing and goes on to a second.
fs::path DirectoryOfBoards() {
  fs::path dir = MakeDoorDir(true, true);
  std::ofstream dat(dir / "tavrin.dat", std::ios::binary | std::ios::trunc);
  std::ofstream desc(dir / "longdesc.dat", std::ios::binary | std::ios::trunc);
  for (std::int16_t i = 1; i <= 45; ++i) {
    const bool texas = i % 2 == 0 && i <= 40;
    const BbsRecord r =
        MakeEntry(i, "Board " + std::to_string(i), texas ? "Dallas" : "Reno", texas ? "TX" : "NV",
                  "2400", "214555" + std::to_string(1000 + i), "PCB");
    const auto bytes = EncodeBbsRecord(r);
    dat.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    const auto db =
        EncodeLongDesc(MakeDesc(i, "About board " + std::to_string(i), "Open all night"));
    desc.write(reinterpret_cast<const char*>(db.data()), static_cast<std::streamsize>(db.size()));
  }
  return dir;
}

// The caller's byte stream on an xterm-type terminal, and the sysop's on a second one: the
// door's screen as the sysop sees it. Both are fed as the bytes arrive.
class TwoTerminals {
 public:
  // utf8Line: the door sends UTF-8 itself (-UTF8); otherwise its code page 437 is translated
  // as a host would.
  TwoTerminals(DoorProcess& door, bool utf8Line) : door_(door), utf8Line_(utf8Line) {}

  // Rows 1 to 23 of both screens show the same characters, the caller's shifted down by
  // offset rows once the door's screen has scrolled. The sysop's screen is redrawn a moment
  // after the door writes, so it is given until timeoutMs to catch up.
  ::testing::AssertionResult Agree(int offset, int timeoutMs = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      CatchUp();
      ::testing::AssertionResult same = SameCallerRows(caller, sysop, offset);
      if (same || std::chrono::steady_clock::now() >= deadline) return same;
      door_.Drain(50);
    }
  }

  VtermScreen caller;
  VtermScreen sysop;

 private:
  void CatchUp() {
    const std::string_view arrived = std::string_view(door_.caller).substr(callerFed_);
    if (utf8Line_) {
      caller.Feed(arrived);
    } else {
      caller.FeedCp437(arrived);
    }
    callerFed_ = door_.caller.size();
    sysop.Feed(std::string_view(door_.sysop).substr(sysopFed_));
    sysopFed_ = door_.sysop.size();
  }

  DoorProcess& door_;
  bool utf8Line_;
  std::size_t callerFed_ = 0;
  std::size_t sysopFed_ = 0;
};

// A whole visit in colour: every screen the caller's terminal shows is the sysop's view of it,
// cell for cell, which needs every clear of the caller's screen to home the cursor as well.
// With utf8Line the door itself sends UTF-8, as -UTF8 asks.
void AWholeVisitOnTwoTerminals(bool utf8Line) {
  struct Step {
    const char* what;
    std::string_view waitFor;  // the end of the screen's prompt
    int offset;                // rows the caller's terminal shows above the door's row 1
    std::string_view keys;     // the caller's answer
  };
  const Step steps[] = {
      {"opening screen and help question", "(y/\x1b[0;1;31mN\x1b[0;1;33m) ", 0, "n\r"},
      {"main menu", kMainPrompt, 0, "s\r"},
      {"search menu", kSelectionPrompt, 0, "s\r"},
      {"state question", "search for: ", 0, "tx\r"},
      {"first page of the listing", "xtended :\x1b[0m ", 0, "c"},
      {"second page with the totals", "Total Records Found:  20", 2, ""},
      {"prompt after the totals", "xtended :\x1b[0m ", 2, "e"},
      {"extended view from the listing", "view: ", 2, "4\r"},
      {"the board in full", "\x1b[32m:\x1b[0m", 0, "n\r"},
      {"main menu again", kMainPrompt, 0, "a\r"},
      {"add form", "/n) ", 0, "\r"},
      {"phone number", kPhonePrompt, 0, "2015550199"},
      {"phone number typed", "9\x1b[0;1;32m\x1b[0;1;37m9\x1b[0;1;32m", 0, "\r"},
      {"name", "(Max 20 chars) : ", 0, "The Pty Board\r"},
      {"city", "(Max 15 chars) : ", 0, "Hackensack\r"},
      {"state", "(2 chars)      : ", 0, "nj\r"},
      {"baud list", kSelectionPrompt, 0, "e\r"},
      {"type list", kSelectionPrompt, 0, "c\r"},
      {"save question", "bort entry:\x1b[0m ", 2, "s\r"},
      {"description editor", "1: ", 0, "Echo mail and files all night.\r\r"},
      {"last description line", "3: ", 0, "\r"},
      {"description menu", "edo:\x1b[0m ", 0, "s\r"},
      {"main menu after adding", kMainPrompt, 0, "e\r"},
      {"extended view", "/n) ", 0, "\r"},
      {"reference number", "view: ", 0, "46\r"},
      {"the new board in full", "\x1b[32m:\x1b[0m", 0, "\r"},
      {"main menu at the end", kMainPrompt, 0, "q\r"},
  };
  const fs::path dir = DirectoryOfBoards();
  DoorProcess::Options options =
      DoorProcess::For(dir, DoorProcess::Line::kComPort, DoorProcess::Sysop::kTerminal);
  if (utf8Line) options.args = {"-UTF8", "tavrin.cnf"};
  DoorProcess door(std::move(options));
  ASSERT_TRUE(door.Start());
  TwoTerminals screens(door, utf8Line);
  std::size_t from = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(door.WaitFor(step.waitFor, 15000, from)) << door.caller.substr(from);
    from = door.caller.find(step.waitFor, from) + step.waitFor.size();
    EXPECT_TRUE(screens.Agree(step.offset));
    door.Send(step.keys);
  }
  EXPECT_EQ(door.Wait(), 0);
  fs::remove_all(dir);
}

TEST(CallerTerminalTest, AWholeVisitLooksOnAnXtermAsOnTheSysopsScreen) {
  AWholeVisitOnTwoTerminals(false);
}

TEST(CallerTerminalTest, AWholeVisitInUtf8LooksOnAnXtermAsOnTheSysopsScreen) {
  AWholeVisitOnTwoTerminals(true);
}

}  // namespace
}  // namespace tavrin::test

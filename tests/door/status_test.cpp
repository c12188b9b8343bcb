/*
 * Checks what the sysop sees on the two status rows and how the door ends, by an ordinary leave or
 * through a lost carrier. Each test starts a harness as a local or remote session, acts on the
 * door and then compares the local screen with the bytes sent on the line. The two must stay
 * apart: status text is not sent, and after a carrier loss the goodbye appears on the local screen
 * alone. Leaving removes the serial driver and takes one second on the fake clock, which shows
 * that the goodbye runs once.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/door_harness.h"
#include "support/expected_text.h"

namespace tavrin::test {
namespace {

// Comes before the goodbye when the caller has colour; without colour the text goes out bare.
const std::string kYellow = "\x1b[0;1;33m";
const std::string kReturning = "\r\n\r\nReturning to Test BBS.\r\n";

// Brings text to the full 80 columns so that a whole row can be compared, trailing blanks
// included. A longer text would be cut to that width.
std::string Padded(std::string text) {
  text.resize(ScreenGrid::kCols, ' ');
  return text;
}

// The line break after each row keeps a search from matching words that run from the end of one
// row into the next.
std::string ScreenText(const DoorHarness& h) {
  std::string text;
  for (int row = 0; row < ScreenGrid::kRows; ++row) text += h.Row(row) + "\n";
  return text;
}

// Sets fixed facts for the expected rows. The start time 22:05 differs from the clock's 22:13, so
// the two times on the caller page cannot be confused. The negative download count shows that the
// sign takes the place of the blank, as in "D =-2".
void FillCaller(Door& door) {
  door.info.startTimeText = "22:05";
  CallerInfo& i = door.caller;
  i.nodeNumber = 1;
  i.connectSpeed = 2400;
  i.callerName = "JOHN DOE";
  i.dateLastOn = "11/13/23";
  i.timesOn = 0;
  i.securityLevel = 10;
  i.uploads = 3;
  i.downloads = -2;
  i.city = "SPRINGFIELD, IL";
  i.homePhone = "217-555-1234";
  i.businessPhone = "217-555-9876";
  i.passwordLength = 6;
  i.subscriptionDate = "01/01/24";
}

TEST(DrawStatus, PagesMatchTheirLayouts) {
  // Between the name field and the times. The prefix " 1 ( 2400) " takes 11 columns and the name
  // field 30, so with 26 blanks the times begin at column 67. Longer names use up the gap first:
  // 31 characters leave 25 blanks, and 70 are cut to 56, since 11 + 56 = 67. A wider node and
  // speed take two blanks from it in the same way.
  const std::string gap(26, ' ');
  const std::string page0Row25 =
      " 11/13/23  TO = 0    Level = 10    U = 3    D =-2      [End]=Keys";
  struct Case {
    const char* name;
    bool remote;
    std::function<void(CallerInfo&)> change;
    StatusPage page;
    std::string row24;
    std::string row25;
    // Expected state after drawing: 1 for the caller page and 0 for the others.
    std::int16_t page0Shown;
  };
  const std::vector<Case> cases = {
      {"page 0, remote", true, nullptr, StatusPage::kCaller,
       " 1 ( 2400) JOHN DOE" + std::string(22, ' ') + gap + "22:05  22:13", page0Row25, 1},
      {"page 0, local", false, nullptr, StatusPage::kCaller,
       " 1 (Local) JOHN DOE" + std::string(22, ' ') + gap + "22:05  22:13", page0Row25, 1},
      {"page 0, 30-character name", true,
       [](CallerInfo& i) { i.callerName = std::string(30, 'N'); }, StatusPage::kCaller,
       " 1 ( 2400) " + std::string(30, 'N') + gap + "22:05  22:13", page0Row25, 1},
      {"page 0, 31-character name takes a blank of the gap", true,
       [](CallerInfo& i) { i.callerName = std::string(31, 'N'); }, StatusPage::kCaller,
       " 1 ( 2400) " + std::string(31, 'N') + std::string(25, ' ') + "22:05  22:13", page0Row25, 1},
      {"page 0, a name past the times is cut before them", true,
       [](CallerInfo& i) { i.callerName = std::string(70, 'N'); }, StatusPage::kCaller,
       " 1 ( 2400) " + std::string(56, 'N') + "22:05  22:13", page0Row25, 1},
      {"page 0, wide node and speed, negative times on", true,
       [](CallerInfo& i) {
         i.nodeNumber = 123;
         i.connectSpeed = 115200;
         i.timesOn = -7;
         i.securityLevel = 0;
       },
       StatusPage::kCaller,
       "123 (115200) JOHN DOE" + std::string(22, ' ') + std::string(24, ' ') + "22:05  22:13",
       " 11/13/23  TO =-7    Level = 0    U = 3    D =-2      [End]=Keys", 1},
      {"page 2", true, nullptr, StatusPage::kKeys,
       "            [F5] = Dos Shell        [F8] = Twit            [F10] = Chat",
       "          [Home] = User Info      [CF10] = Answer Page      [\x18\x19] = Time", 0},
      {"page 4", true, nullptr, StatusPage::kCallerDetails,
       " SPRINGFIELD, IL" + std::string(14, ' ') + "   Home : 217-555-1234   Bus : 217-555-9876",
       " Pwrd : ******" + std::string(6, ' ') + "     Subscription : 01/01/24       Page : 23", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DoorHarness h;
    // A fatal check inside Start returns from Start alone. This wrapper ends the test as well, so
    // nothing runs on a door that has not started.
    ASSERT_NO_FATAL_FAILURE(h.Start(c.remote, true, 60));
    FillCaller(h.door);
    if (c.change) c.change(h.door.caller);
    // The other state first: the page drawn must be the one that sets it.
    h.door.DrawStatus(c.page0Shown == 1 ? StatusPage::kKeys : StatusPage::kCaller);
    ASSERT_EQ(h.door.Sysop().CallerPageShown(), c.page0Shown != 1);
    // Puts text on the caller's part of the screen and moves the cursor, so that drawing the
    // status has something it could disturb.
    h.door.WriteRaw("caller text");
    const std::uint16_t cursor = h.console.GetCursor();

    h.door.DrawStatus(c.page);

    EXPECT_EQ(h.Row(23), Padded(c.row24));
    EXPECT_EQ(h.Row(24), Padded(c.row25));
    EXPECT_EQ(h.door.Sysop().CallerPageShown(), c.page0Shown == 1);
    EXPECT_EQ(h.console.GetCursor(), cursor);
    EXPECT_EQ(h.Row(0), Padded("caller text"));
    // Checks the blanks too: both rows must carry the status attribute across their full width,
    // not just under the text.
    for (int row = 23; row <= 24; ++row)
      for (int col = 0; col < ScreenGrid::kCols; ++col)
        ASSERT_EQ(h.console.Grid().At(row, col).attr, 0x70) << row << "," << col;
    if (c.remote) {
      // Exactly the caller's own text has gone out, so two status draws added no bytes to the
      // line.
      EXPECT_EQ(h.TakeSent(), "caller text");
    }
  }
}

TEST(DrawStatus, PasswordMaskHasNoCharacterOfThePassword) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(false, false, 60));
  FillCaller(h.door);
  // The mask is built from a count. Six characters are padded to a field of 12, but 14 are shown
  // in full and followed by the usual five blanks, so the mask pushes the rest of the row along
  // and is not cut.
  h.door.caller.passwordLength = 14;
  h.door.DrawStatus(StatusPage::kCallerDetails);
  EXPECT_EQ(h.Row(24).substr(0, 8 + 14 + 5), " Pwrd : " + std::string(14, '*') + "     ");
}

TEST(LeaveDoor, SaysGoodbyeRemovesThePortAndEnds) {
  struct Case {
    bool remote;
    bool colour;
    std::string sent;
  };
  const std::vector<Case> cases = {
      {true, true, kYellow + kReturning},
      {true, false, kReturning},
      {false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.remote ? "remote" : "local") << ", "
                                    << (c.colour ? "colour" : "plain"));
    DoorHarness h;
    ASSERT_NO_FATAL_FAILURE(h.Start(c.remote, c.colour, 60));
    h.ExpectExit([&] { h.door.LeaveDoor(); });
    // The line exists for a remote caller alone, so its bytes and its closing can be checked only
    // there.
    if (c.remote) {
      EXPECT_EQ(h.TakeSent(), c.sent);
      EXPECT_TRUE(h.Line().closed);
    }
    EXPECT_EQ(h.opener.opened.size(), c.remote ? 1u : 0u);
    EXPECT_FALSE(h.serial.Installed());
    EXPECT_NE(ScreenText(h).find("Returning to Test BBS."), std::string::npos);
    // Leaving puts the cursor back at its zero position while the goodbye stays readable on the
    // screen.
    EXPECT_EQ(h.console.GetCursor(), 0);
    EXPECT_EQ(h.clock.ms, 1000);
  }
}

TEST(CarrierLost, ShowsTheLossLocallyAndSendsNothingMore) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, true, 60));
  // The carrier drops before anything is printed, so the Print below finds the loss, and its own
  // text must not reach the line either.
  h.Line().carrier = false;
  h.ExpectExit([&] { h.door.Print("listing line", NewLine::kYes); });
  EXPECT_EQ(h.TakeSent(), "");
  // The session turns local once the loss is found, which keeps the goodbye that follows off the
  // dead line.
  EXPECT_EQ(h.door.info.localMode, 1);
  EXPECT_FALSE(h.serial.Installed());
  const std::string screen = ScreenText(h);
  const std::size_t lost = screen.find(kLostCarrier);
  ASSERT_NE(lost, std::string::npos);
  // The search starts at the loss message, so the goodbye has to come after it on the screen.
  EXPECT_NE(screen.find("Returning to Test BBS.", lost), std::string::npos);
}

// The goodbye under way when the loss is found carries on, on the local screen alone: it shows
// once, with the loss, and the leave does not start again.
TEST(CarrierLost, LossFoundWhileLeavingEndsOnce) {
  DoorHarness h;
  ASSERT_NO_FATAL_FAILURE(h.Start(true, true, 60));
  h.Line().carrier = false;  // found by the first send of the goodbye
  h.ExpectExit([&] { h.door.LeaveDoor(); });
  EXPECT_EQ(h.TakeSent(), "");
  EXPECT_FALSE(h.serial.Installed());
  const std::string screen = ScreenText(h);
  // Counts occurrences by searching again one character past each match, so a goodbye shown twice
  // gives 2 instead of passing a plain search.
  const auto count = [&](std::string_view text) {
    std::size_t n = 0;
    for (std::size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count(kLostCarrier), 1u);
  EXPECT_EQ(count("Returning to Test BBS."), 1u);
  EXPECT_EQ(h.clock.ms, 1000) << "one goodbye pause";
}

}  // namespace
}  // namespace tavrin::test

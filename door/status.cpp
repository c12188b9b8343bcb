#include <string>

#include "door/door.h"
#include "door/time_text.h"
#include "drivers/signals.h"

namespace tavrin {

namespace {

constexpr std::uint8_t kStatusAttribute = 0x70;  // black on light grey
// Cursor position words (row * 256 + column, zero based) of the two status rows.
constexpr std::uint16_t kStatusRow1 = 23 * 256;
constexpr std::uint16_t kStatusRow2 = 24 * 256;

constexpr std::string_view kKeysRow1 =
    "            [F5] = Dos Shell        [F8] = Twit            [F10] = Chat";
constexpr std::string_view kKeysRow2 =
    "          [Home] = User Info      [CF10] = Answer Page      [\x18\x19] = Time";

// Blanks after text up to width; a longer text is kept whole.
std::string LeftAligned(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Blanks before text up to width; a longer text is kept whole.
std::string RightAligned(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// Decimal text with a leading blank for 0 or more, the minus sign in its place otherwise.
std::string Signed(long long value) {
  return value >= 0 ? " " + std::to_string(value) : std::to_string(value);
}

}  // namespace

void Door::DrawStatus(StatusPage page) {
  info.clockText = HourMinuteText(clock_.Now());
  const std::uint16_t cursor = console_.GetCursor();
  console_.ScrollWindowUp(23, 0, 24, 79, 0, kStatusAttribute);
  console_.SetCursor(kStatusRow1);

  if (page == StatusPage::kCaller) {
    const std::string speed = info.localMode != 0 ? "Local" : std::to_string(caller.connectSpeed);
    // The caller's part fills the row up to the two times whatever its width, so the clock
    // always stands in the same cells and a refresh of it covers every digit of the old one.
    std::string who = RightAligned(std::to_string(caller.nodeNumber), 2) + " (" +
                      RightAligned(speed, 5) + ") " + LeftAligned(caller.callerName, 30);
    who.resize(kClockColumn - 7, ' ');
    console_.WriteAtCursor(who + LeftAligned(info.startTimeText, 5).substr(0, 5) + "  " +
                           info.clockText);
    console_.SetCursor(kStatusRow2);
    console_.WriteAtCursor(" " + caller.dateLastOn + "  TO =" + Signed(caller.timesOn) + "    Level =" +
                           Signed(caller.securityLevel) + "    U =" + Signed(caller.uploads) +
                           "    D =" + Signed(caller.downloads) + "      [End]=Keys");
    info.statusPage0Shown = 1;
  } else if (page == StatusPage::kKeys) {
    console_.WriteAtCursor(kKeysRow1);
    console_.SetCursor(kStatusRow2);
    console_.WriteAtCursor(kKeysRow2);
    info.statusPage0Shown = 0;
  } else if (page == StatusPage::kCallerDetails) {
    console_.WriteAtCursor(" " + LeftAligned(caller.city, 29) + "   Home : " + caller.homePhone +
                           "   Bus : " + caller.businessPhone);
    console_.SetCursor(kStatusRow2);
    console_.WriteAtCursor(" Pwrd : " + LeftAligned(std::string(caller.passwordLength, '*'), 12) +
                           "     Subscription : " + caller.subscriptionDate +
                           "       Page :" + Signed(caller.pageLength));
    info.statusPage0Shown = 0;
  }

  console_.SetCursor(cursor);
}

void Door::BeginEnding() {
  if (ending_) return;
  ending_ = true;
  endingDeadlineMs_ = clock_.MonotonicMs() + kEndingFlushMs;
}

void Door::EndForLimit() {
  BeginEnding();
  if (info.localMode == 0 && serial_.Backlogged()) serial_.DiscardOutput();
}

// A line lost during the goodbye turns the rest of it local (CheckLine); a LeaveDoor entered
// again while it runs skips to the end.
void Door::LeaveDoor() {
  BeginEnding();
  LogEnd(TerminateSignalled() ? "signal SIGTERM" : "quit");
  if (!leaving_) {
    leaving_ = true;
    PrintColour(colour::kNormal);
    WriteRaw("\r\n\r\nReturning to " + info.bbsName + ".\r\n");
    WaitSeconds(1);
  }
  // Last words the line has not taken by now are dropped rather than waited for.
  if (serial_.Queued() > 0) serial_.DiscardOutput();
  serial_.ComRemove();
  CloseConfig();
  console_.SetCursor(0);
  throw DoorExit{};
}

bool Door::CallOver() {
  if (TerminateSignalled() || HangupSignalled()) return true;
  if (info.localMode != 0) return false;
  // Asked while the door waits on something else, so the line is looked at afresh; a read is
  // where the end of a pipe's input shows.
  serial_.LookAgain();
  (void)serial_.ComRxEmpty();
  serial_.CheckCarrier();
  return serial_.Lost();
}

void Door::EndOverCall() {
  if (TerminateSignalled()) LeaveDoor();
  CarrierLost();
}

// Local mode first: nothing more is sent, so the texts of the leaving go to the local screen.
void Door::CarrierLost() {
  SetEndReason(HangupSignalled() ? "carrier lost (SIGHUP)" : "carrier lost");
  info.localMode = 1;
  BeginEnding();
  WriteRaw(kLostCarrierText);
  LeaveDoor();
}

}  // namespace tavrin

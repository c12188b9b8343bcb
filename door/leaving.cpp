#include <string>

#include "door/door.h"
#include "drivers/signals.h"

namespace tavrin {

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

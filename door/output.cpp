#include <limits>
#include <string>

#include "door/door.h"
#include "drivers/signals.h"

namespace tavrin {

std::int16_t Door::PeekInput() {
  const KeyWord key = console_.PeekKey();
  if (key != 0) return CharOf(key);
  if (info.localMode == 0 && serial_.Installed()) return PeekCallerKey();
  return 0;
}

std::int16_t Door::TakeWaitingInput() {
  std::int16_t taken = 0;
  if (console_.PeekKey() != 0) taken = console_.ReadKey();
  if (info.localMode == 0) {
    const std::int16_t key = NextCallerKey();
    if (key != kKeyNone) taken = key;
  }
  return taken;
}

void Door::SendToCaller(std::string_view bytes) {
  if (info.localMode != 0) return;
  serial_.ComSendText(bytes);
  if (serial_.BufferFull()) {
    // Half a buffer stays queued: the line has it to write while the door makes the next half.
    DrainOutput(SerialPort::kSendBufferBytes / 2);
  } else {
    CheckLine();
  }
}

void Door::CheckLine() {
  if (info.localMode != 0 || !serial_.Lost()) return;
  if (!leaving_) CarrierLost();
  // Lost while the goodbye is under way: it carries on, on the local screen alone.
  info.localMode = 1;
  console_.WriteLocal(kLostCarrierText);
}

// A caller who reads slower than the door writes keeps the door here while the line takes the
// text. The wait ends at the moment the time limit ends the call (or shortly after an ending
// began); output still queued then is the limit's business. The wait is over once no more
// than keep bytes are queued.
void Door::DrainOutput(std::size_t keep) {
  while (info.localMode == 0 && serial_.Queued() > keep) {
    serial_.Flush(OutputDeadlineMs(), keep);
    CheckLine();
    if (serial_.Queued() <= keep) return;
    if (TerminateSignalled()) {
      if (!ending_) LeaveDoor();
      return;
    }
    if (ending_) return;
    // The deadline passed: the time is up, unless the sysop has added minutes meanwhile.
    if (info.inChat == 0) {
      info.minutesLeft = MinutesLeftAt(DoorClock());
      if (info.minutesLeft <= 0) TimeExpired();
    }
  }
}

void Door::FlushOutput() {
  DrainOutput();
}

std::int64_t Door::OutputDeadlineMs() {
  if (ending_) return endingDeadlineMs_;
  if (info.inChat != 0) return std::numeric_limits<std::int64_t>::max();
  // The minutes left round to 0 once fewer than 30 seconds of the allowance remain.
  const std::int64_t allowedSeconds =
      (static_cast<std::int64_t>(info.timeAdjustment) + caller.minutesAtEntry) * 60;
  return MsOfDoorSecond(info.doorStartTime + allowedSeconds - 30);
}

void Door::ScreenToCaller(std::string_view bytes) {
  SendToCaller(bytes);
}

bool Door::ScreenInColour() const {
  return InColour();
}

std::int16_t Door::ScreenPageLength() const {
  return caller.pageLength;
}

bool Door::ScreenEnding() const {
  return ending_;
}

void Door::ScreenServeLocalKey(std::int16_t key) {
  (void)ServeLocalKey(key);
}

std::int16_t Door::ScreenPeekInput() {
  return PeekInput();
}

std::int16_t Door::ScreenTakeWaitingInput() {
  return TakeWaitingInput();
}

void Door::ScreenNoteActivity() {
  NoteActivity();
}

void Door::ScreenPressAnyKey() {
  PressAnyKey();
}

std::int16_t Door::ScreenNextKey() {
  IdleCheck();
  return GetKey();
}

}  // namespace tavrin

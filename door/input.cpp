#include <algorithm>
#include <array>
#include <string>

#include "door/colours.h"
#include "door/door.h"
#include "drivers/ascii.h"
#include "drivers/signals.h"

namespace tavrin {

namespace {

using namespace colour;
constexpr auto kAnyKeyColoured =
    Join(kYellowOnBlack, "Press [", kFgRed, "Any Key", kFgYellow, "] To Continue", kReset, " ");
constexpr Prompt kAnyKeyPrompt{"Press [Any Key] To Continue ", kAnyKeyColoured};
constexpr std::int16_t kThrowOutPauseSeconds = 2;

using ascii::IsLower;

}  // namespace

std::int16_t Door::GetKey() {
  if (TerminateSignalled()) LeaveDoor();
  // For a local caller a hang-up means the sysop's terminal is gone; a remote caller's line is
  // checked below with the carrier.
  if (info.localMode != 0 && HangupSignalled()) CarrierLost();
  ClockRefresh();
  TimeLimitCheck();

  // The caller's keys come only from the line and are characters, Enter, Backspace, Escape or
  // a whole escape sequence, never one of the sysop's keys.
  // One look at the line: the read that takes its bytes also looks at the carrier.
  if (info.localMode == 0) {
    const std::int16_t key = NextCallerKey();
    if (key != kKeyNone) return InLetterCase(key);
  }

  if (console_.PeekKey() == 0) {
    WaitForInput();
    return kKeyNone;
  }
  return InLetterCase(ServeLocalKey(console_.ReadKey()));
}

// Letters come back in capitals unless typed text keeps them as typed; a chat shows every key
// as it came.
std::int16_t Door::InLetterCase(std::int16_t key) const {
  if (IsLower(key) && !info.keepCase && info.inChat == 0)
    return static_cast<std::int16_t>(key - 32);
  return key;
}

void Door::ReadCallerBytes() {
  callerKeys_.Read();
  CheckLine();
}

std::int16_t Door::NextCallerKey() {
  ReadCallerBytes();
  return callerKeys_.Next(TypedText());
}

std::int16_t Door::PeekCallerKey() {
  ReadCallerBytes();
  return callerKeys_.Peek(TypedText());
}

// Typed text joins: line input, and every key while letters come as typed (the description
// editor reads its text key by key).
bool Door::TypedText() const {
  return joinUtf8_ || info.keepCase;
}

std::int16_t Door::ServeLocalKey(std::int16_t key) {
  return sysop_.ServeKey(key);
}

void Door::WaitForInput() {
  // Whatever the caller is to see is handed to the line before the door sleeps. A line that
  // cannot take it all now is waited on together with the input, so a slow reader never keeps
  // the door from its keys and its limits.
  int writable = -1;
  if (info.localMode == 0) {
    serial_.Flush(clock_.MonotonicMs());
    CheckLine();
    if (serial_.Queued() > 0) writable = serial_.OutputFd();
  }
  std::array<int, 3> fds{};
  std::size_t count = 0;
  const auto add = [&](int fd) {
    if (fd != -1) fds[count++] = fd;
  };
  if (info.localMode == 0) add(serial_.InputFd());
  add(console_.KeyboardFd());
  // The signal pipe is never drained, so once a signal is recorded it would wake every poll at
  // once; from then on the recorded flag is what counts.
  if (!HangupSignalled() && !TerminateSignalled()) add(SignalFd());

  // Wake no later than the next door-clock second, so the clock and limit checks stay on time,
  // and no later than a key the sysop's keyboard or the caller's line holds back (a lone
  // Escape) is due.
  const std::int64_t toNextSecond = sessionClock_.MsToNextSecond();
  int slice = toNextSecond < kWaitSliceMs ? static_cast<int>(toNextSecond) : kWaitSliceMs;
  const int keyDue = console_.MsUntilPendingKey();
  if (keyDue >= 0 && keyDue < slice) slice = keyDue;
  const std::int64_t callerKeyDue = info.localMode == 0 ? callerKeys_.MsUntilDue() : -1;
  if (callerKeyDue >= 0 && callerKeyDue < slice) slice = static_cast<int>(callerKeyDue);
  clock_.Wait(std::span<const int>(fds.data(), count), writable, slice);
  serial_.LookAgain();
  console_.Idle();
}

void Door::NoteActivity() {
  info.lastActivityTime = DoorClock();
}

void Door::IdleCheck() {
  if (ending_) return;
  const std::int32_t now = DoorClock();
  info.timeOfLastCheck = now;
  if (now - info.lastActivityTime > kInactivitySeconds) {
    SetEndReason("idle: no key in 4 minutes");
    EndForLimit();
    PrintColour(kAlert);
    Print("\r\n\r\nNo Response In 4 Minutes!", NewLine::kYes, Bell::kYes);
    PrintColour(kNormal);
    WaitSeconds(kThrowOutPauseSeconds);
    LeaveDoor();
  }
  TimeLimitCheck();
}

void Door::LineInput(std::string& buffer, LetterCase letters) {
  const LetterCaseScope scope(*this, letters);
  LineInput(buffer);
}

void Door::LineInput(std::string& buffer) {
  // Typed text joins the bytes of UTF-8 characters; single-key answers never wait for more.
  struct JoinScope {
    bool& join;
    bool saved;
    ~JoinScope() { join = saved; }
  } joinScope{joinUtf8_, joinUtf8_};
  joinUtf8_ = true;
  const std::size_t maxLength = buffer.size();
  std::size_t typed = 0;
  PrintColour(kInput);
  for (;;) {
    NoteActivity();
    std::int16_t key = GetKey();
    while (key == kKeyNone) {
      IdleCheck();
      key = GetKey();
    }
    if (key == kKeyStatusPage) {
      PrintColour(kInput);
      continue;
    }
    if (key == kKeyEnter) break;
    if (key == kKeyBackspace) {
      if (typed > 0) {
        EraseChars(1);
        --typed;
        buffer[typed] = ' ';
      }
      continue;
    }
    // Code page 437 letters (128 to 254) are typed as plain ones are.
    const bool typable = (key >= 32 && key <= 126) || (key >= 128 && key <= 254);
    if (typable && typed < maxLength) {
      const char c = static_cast<char>(key);
      buffer[typed] = c;
      WriteRaw(std::string_view(&c, 1));
      ++typed;
    }
  }
  buffer = TrimField(buffer);
  NewLines(1);
}

void Door::PressAnyKey() {
  ShowPrompt(kAnyKeyPrompt);
  NoteActivity();
  for (;;) {
    IdleCheck();
    const std::int16_t key = GetKey();
    if ((key >= 32 && key <= 126) || key == kKeyCtrlK || key == kKeyCtrlX || key == kKeyEnter ||
        key == kKeyCallerSequence)
      break;
  }
  ErasePrompt(kAnyKeyPrompt);
  PrintColour(kNormal);
}

std::string Door::TrimField(std::string_view text) {
  std::string field(text);
  if (!field.empty() && field.back() == '\0') field.back() = ' ';
  const std::size_t end = field.find_last_not_of(' ');
  field.erase(end == std::string::npos ? 0 : end + 1);
  return field;
}

}  // namespace tavrin

#include "door/sysop_console.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "door/colours.h"
#include "door/door.h"
#include "door/time_text.h"

namespace tavrin {

namespace {

constexpr std::uint8_t kStatusAttribute = 0x70;  // black on light grey
// Cursor position words (row * 256 + column, zero based) of the two status rows and the clock.
constexpr std::uint16_t kStatusRow1 = 23 * 256;
constexpr std::uint16_t kStatusRow2 = 24 * 256;
constexpr std::uint16_t kClockCursor = kStatusRow1 + kClockColumn;

constexpr std::string_view kKeysRow1 =
    "            [F5] = Dos Shell        [F8] = Twit            [F10] = Chat";
constexpr std::string_view kKeysRow2 =
    "          [Home] = User Info      [CF10] = Answer Page      [\x18\x19] = Time";

constexpr std::int16_t kTimeStep = 5;  // minutes the Up and Down keys add or take
constexpr std::int16_t kThrowOutPauseSeconds = 2;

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

// The sysop's own shell: COMSPEC, else SHELL, else /bin/sh. Nothing the caller sent takes part.
std::string SysopShell() {
  for (const char* name : {"COMSPEC", "SHELL"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "/bin/sh";
}

// The codes a chat shows: printable bytes, Backspace and Enter. 127 is among them and acts as
// Backspace in ChatChar.
bool Showable(std::int16_t code) {
  return (code >= 32 && code <= 255) || code == kKeyBackspace || code == kKeyEnter;
}

bool EndsChat(std::int16_t code) {
  return code == kKeyEscape || code == kKeyCtrlX;
}

}  // namespace

void SysopConsole::DrawStatus(StatusPage page) {
  const CallerInfo& caller = door_.caller;
  const SessionState& info = door_.info;
  clockText_ = HourMinuteText(clock_.Now());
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
                           clockText_);
    console_.SetCursor(kStatusRow2);
    console_.WriteAtCursor(" " + caller.dateLastOn + "  TO =" + Signed(caller.timesOn) + "    Level =" +
                           Signed(caller.securityLevel) + "    U =" + Signed(caller.uploads) +
                           "    D =" + Signed(caller.downloads) + "      [End]=Keys");
    callerPageShown_ = true;
  } else if (page == StatusPage::kKeys) {
    console_.WriteAtCursor(kKeysRow1);
    console_.SetCursor(kStatusRow2);
    console_.WriteAtCursor(kKeysRow2);
    callerPageShown_ = false;
  } else if (page == StatusPage::kCallerDetails) {
    console_.WriteAtCursor(" " + LeftAligned(caller.city, 29) + "   Home : " + caller.homePhone +
                           "   Bus : " + caller.businessPhone);
    console_.SetCursor(kStatusRow2);
    console_.WriteAtCursor(" Pwrd : " + LeftAligned(std::string(caller.passwordLength, '*'), 12) +
                           "     Subscription : " + caller.subscriptionDate +
                           "       Page :" + Signed(caller.pageLength));
    callerPageShown_ = false;
  }

  console_.SetCursor(cursor);
}

// Every waiting loop wakes at each door-clock second (the session's WaitForInput), so the
// status line shows a new minute at most a second late.
void SysopConsole::RefreshClock(std::int32_t doorSecond) {
  if (refreshStarted_ && doorSecond == lastRefresh_) return;
  refreshStarted_ = true;
  lastRefresh_ = doorSecond;
  if (!callerPageShown_) return;
  const std::string text = HourMinuteText(clock_.Now());
  if (text == clockText_) return;
  clockText_ = text;
  const std::uint16_t cursor = console_.GetCursor();
  console_.SetCursor(kClockCursor);
  console_.WriteAtCursor(clockText_);
  console_.SetCursor(cursor);
}

std::int16_t SysopConsole::ServeKey(std::int16_t key) {
  switch (key) {
    case kKeyEscape:
      return kKeyEscape;
    case kKeyF5:
      door_.LogEvent("sysop: F5, a shell");
      Shell();
      return kKeyEnter;
    case kKeyF8:
      ThrowOut();
    case kKeyF10:
      if (door_.info.inChat != 0) return kKeyNone;
      Chat();
      return kKeyEnter;
    case kKeyCtrlF10:
      return kKeyCtrlF10;
    case kKeyHome:
      DrawStatus(StatusPage::kCaller);
      return kKeyStatusPage;
    case kKeyEnd:
      DrawStatus(StatusPage::kKeys);
      return kKeyStatusPage;
    case kKeyPgDn:
      DrawStatus(StatusPage::kCallerDetails);
      return kKeyStatusPage;
    case kKeyUp:
      door_.AdjustTime(kTimeStep);
      door_.LogEvent("sysop: Up, " + std::to_string(door_.MinutesLeftAt(door_.DoorClock())) +
                     " minutes left");
      return kKeyNone;
    case kKeyDown:
      door_.AdjustTime(-kTimeStep);
      door_.LogEvent("sysop: Down, " + std::to_string(door_.MinutesLeftAt(door_.DoorClock())) +
                     " minutes left");
      return kKeyNone;
    default:
      break;
  }
  return key;
}

void SysopConsole::ThrowOut() {
  door_.SetEndReason("sysop: F8");
  door_.BeginEnding();
  door_.PrintColour(colour::kAlert);
  door_.Print("\r\n\r\nReturning You To The BBS", NewLine::kYes, Bell::kYes);
  door_.WaitSeconds(kThrowOutPauseSeconds);
  door_.LeaveDoor();
}

void SysopConsole::Shell() {
  door_.StartTimeCredit();
  door_.Print("\r\n\r\n" + door_.caller.sysopName + " Has Exited To Dos, Please Wait ...",
              NewLine::kYes, Bell::kYes);
  const std::string saved = Door::CurrentDirectory();
  door_.FlushOutput();
  console_.SuspendTerminal();
  // The sysop is at the shell's keyboard: it runs until the sysop leaves it, whatever the line.
  (void)runner_.Run({SysopShell()}, ProgramRunner::Mode::kInteractive, {}, "");
  console_.ResumeTerminal();
  if (!saved.empty()) Door::ChangeDirectory(saved);
  console_.ClearWholeScreen();
  DrawStatus(StatusPage::kCaller);
  door_.NoteActivity();
  door_.EndTimeCredit();
  door_.Print("\r\nI'm Back!", NewLine::kYes, Bell::kYes);
}

void SysopConsole::Chat() {
  SessionState& info = door_.info;
  const std::int16_t savedPromptEnabled = info.paging.promptEnabled;
  chatLine_.Reset();
  info.inChat = 1;
  info.paging.promptEnabled = 0;

  door_.StartTimeCredit();
  door_.LogEvent("chat: the sysop opened a chat");
  door_.PrintColour(colour::kCyan);
  door_.Print("\r\n\r\nHi, This is " + door_.caller.sysopName + "\r\n", NewLine::kYes,
              Bell::kYes);

  std::int16_t last = 0;
  do {
    // A pass with no key from either side makes no send or receive, which is where a lost
    // carrier is otherwise found; the chat looks for the end of the call itself.
    if (door_.CallOver()) door_.EndOverCall();
    bool tookAny = false;
    if (console_.PeekKey() != 0) {
      door_.PrintColour(colour::kGreen);
      while (console_.PeekKey() != 0) {
        // GetKey serves the sysop's function keys and may hand over a waiting caller byte first.
        std::int16_t code = door_.GetKey();
        last = code;
        tookAny = true;
        if (EndsChat(code)) break;
        if (Showable(code)) ChatChar(code);
      }
    }
    if (info.localMode == 0 && door_.PeekCallerKey() != kKeyNone) {
      door_.PrintColour(colour::kWhite);
      // A key of the caller's terminal without a character (an arrow, say) shows nothing.
      for (std::int16_t code = door_.NextCallerKey(); code != kKeyNone;
           code = door_.NextCallerKey()) {
        last = code;
        tookAny = true;
        if (Showable(code)) ChatChar(code);
      }
    }
    if (!tookAny) door_.WaitForInput();
  } while (!EndsChat(last));

  info.inChat = 0;
  door_.LogEvent("chat: ended");
  door_.NoteActivity();
  door_.EndTimeCredit();
  door_.PrintColour(colour::kNormal);
  info.paging.promptEnabled = savedPromptEnabled;
  chatLine_.Reset();
}

void SysopConsole::ChatChar(std::int16_t& c) {
  const ChatLine::Echo echo = chatLine_.Type(c);
  if (!echo.text.empty()) door_.WriteRaw(echo.text);
  if (echo.wrapped) ++door_.info.paging.lineCount;
  if (echo.lineEnded) door_.PageCheck();
}

void SysopConsole::TellSysop(std::string_view reason) {
  // A path from the configuration may hold any byte; none of them may move the screen.
  std::string line(reason);
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
  console_.WriteLocal(line + "\r\n");
  // A terminal on standard error is the sysop's own, which shows the screen already, or the
  // caller's pty (a host running the door on its standard streams), which must not get it.
  if (isatty(STDERR_FILENO) == 1) return;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tavrin

#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/chat_line.h"
#include "drivers/clock.h"
#include "drivers/local_console.h"
#include "drivers/program_runner.h"

namespace tavrin {

class Door;

// The sysop's status pages on rows 24 and 25: the caller and the session, the function keys,
// the caller's details from the host's files.
enum class StatusPage { kCaller, kKeys, kCallerDetails };

// The sysop's side of the session on the local screen: the status rows and their clock, the
// function keys (the shell, the throw-out, chat, the pages, the time arrows), the chat itself
// and the notes that are the sysop's alone. The session owns it and lends it itself for what a
// key does to the call (the caller's output and keys, the limits, the leaving).
class SysopConsole {
 public:
  SysopConsole(Door& door, Clock& clock, LocalConsole& console, ProgramRunner& runner)
      : door_(door), clock_(clock), console_(console), runner_(runner) {}
  SysopConsole(const SysopConsole&) = delete;
  SysopConsole& operator=(const SysopConsole&) = delete;

  // Draws a status page on rows 24 and 25, the cursor left where it was.
  void DrawStatus(StatusPage page);
  // Looks at the wall clock once a door-clock second (doorSecond is the door clock now) and
  // rewrites the status clock when the caller's page shows and the minute has changed.
  void RefreshClock(std::int32_t doorSecond);
  // The time the status rows show, hh:mm, as last drawn.
  const std::string& ClockText() const { return clockText_; }
  // True while the caller's page, the one with the clock, is the page shown.
  bool CallerPageShown() const { return callerPageShown_; }

  // Carries out a local key read by the session's key input or seen by the page check;
  // returns the key input's code for it.
  std::int16_t ServeKey(std::int16_t key);

  // The sysop's chat with the caller, until Escape or Ctrl-X from either side.
  void Chat();
  // Shows one key of the chat (ChatLine says how); a blank at the margin becomes Enter.
  void ChatChar(std::int16_t& c);

  // A line on the sysop's screen, not sent to the caller, and on standard error for the host's
  // log unless standard error is a terminal.
  void TellSysop(std::string_view reason);

 private:
  void Shell();
  [[noreturn]] void ThrowOut();

  Door& door_;
  Clock& clock_;
  LocalConsole& console_;
  ProgramRunner& runner_;

  // The time the status rows show, and whether the caller's page (the one with the clock) is up.
  std::string clockText_;
  bool callerPageShown_ = false;
  // The door-clock second at which the status clock last looked at the wall clock.
  std::int32_t lastRefresh_ = 0;
  bool refreshStarted_ = false;
  // The chat's line as it is typed.
  ChatLine chatLine_;
};

}  // namespace tavrin

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "drivers/clock.h"

namespace tavrin {

// A run-time failure's number in words for the log ("error 61, disk full").
[[nodiscard]] std::string DoorErrorText(int code);
// A caller's text (a name, a board's name; code page 437) as a part of a log line: in UTF-8,
// with blanks for control bytes, so it can never start a line of its own.
[[nodiscard]] std::string CallerTextForLog(std::string_view text);

// The sysop's log of a session (-LOG): one line per event, stamped with the date, time, node and
// process, appended whole; a log that cannot be written is passed over. The end's line is
// written once, with the first reason given for the end.
class SessionLog {
 public:
  explicit SessionLog(Clock& clock) : clock_(clock) {}

  // The log's path made absolute, before the door enters its own directory (%N still in it);
  // until then lines go to the path as given, which is still the host's.
  void FixPath(std::string path) { fixedPath_ = std::move(path); }
  // One line for node in the fixed path, else the path as given.
  void Write(std::string_view pathAsGiven, int node, std::string_view text);
  // Why the session is ending; the first reason given counts.
  void SetEndReason(std::string_view reason);
  // The end's reason, once per run: the reason set, else fallback; nothing after the first call.
  std::optional<std::string> TakeEndReason(std::string_view fallback);

 private:
  Clock& clock_;
  std::optional<std::string> fixedPath_;
  std::string endReason_;
  bool endGiven_ = false;
};

}  // namespace tavrin

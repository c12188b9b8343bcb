#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

// What a full page of caller output stops at: the short MORE prompt, the MORE prompt that also
// offers Redisplay (a text file shown from its start), or "Press [Any Key]".
enum class PagePrompt { kMore, kMoreWithRedisplay, kAnyKey };

// Whether the caller's screen is sent ANSI colour and cursor moves, or plain text.
enum class ColourMode { kPlain, kColour };

// Paging fields of caller output; all start at 0.
struct PagingState {
  std::int16_t lineCount = 0;
  std::int16_t promptEnabled = 0;
  PagePrompt promptMode = PagePrompt::kMore;
  std::int16_t continuous = 0;
  std::int16_t abortRequested = 0;
  std::int16_t redisplayRequested = 0;
};

// What the host's files say about the caller, the line and the host: the drop file (DOOR.SYS,
// DOOR32.SYS or PCBOARD.SYS), PCBOARD.DAT, the users file and the command line's node. Read at
// start-up; the door's own state is in SessionState. Flags are 0 (off) or 1 (on).
struct CallerInfo {
  std::int16_t portNumber = 0;  // 0 local, 1 COM1, ...; kBadPort for a port that cannot be
  std::int16_t nodeNumber = 0;
  std::int16_t securityLevel = 0;
  std::int16_t minutesAtEntry = 0;
  std::int16_t colour = 0;  // the host says the caller's terminal takes ANSI colour
  std::int16_t pageLength = 0;
  std::string hostPath;
  std::string sysopName;
  std::string callerName;
  std::string city;
  std::string homePhone;
  std::string businessPhone;
  // Only the length of the caller's password is kept: it sizes the mask on status page 4.
  std::size_t passwordLength = 0;
  std::string dateLastOn;
  std::string subscriptionDate;
  std::int32_t connectSpeed = 0;
  std::int32_t portSpeed = 0;
  std::int32_t timesOn = 0;
  std::int32_t uploads = 0;
  std::int32_t downloads = 0;
  std::int32_t userRecordNumber = 0;
};

// The session's own state for the whole run: the configuration, the door's switches, the clock
// and limits, the display and the texts prepared at start-up. Flags are 0 (off) or 1 (on).
// Times are door-clock readings in seconds.
struct SessionState {
  // Configuration file.
  std::string dropFileDirectory;
  std::string bbsName;
  std::int16_t pcboardFlag = 0;

  // Switches: colour starts as the host says and the caller may toggle it; local mode starts
  // from the port number and comes on for good when the line is lost.
  ColourMode colourMode = ColourMode::kPlain;
  std::int16_t localMode = 0;

  // Clock, time limit and display state.
  std::int16_t minutesLeft = 0;
  std::int16_t timeAdjustment = 0;
  std::int32_t doorStartTime = 0;
  std::int32_t timeOfLastCheck = 0;
  std::int16_t warningState = 0;  // 0 not armed, 1 armed, 2 given
  std::string startTimeText;      // hh:mm
  std::int16_t inChat = 0;
  std::int32_t lastActivityTime = 0;
  // Letters typed come back as typed rather than in capitals. Set only for a while, by a
  // LetterCaseScope (door.h), which always puts it back.
  bool keepCase = false;
  PagingState paging;

  // Fixed texts prepared at start-up.
  std::string lineEnd;
  std::string expiryMessage;
  std::string warningMessage;
  std::string clearScreenSequence;
};

}  // namespace tavrin

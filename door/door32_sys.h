#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tavrin {

// DOOR32.SYS, the 11-line drop file modern hosts write, as the door reads it. Like the DOOR.SYS
// reader, the parser takes the lines already split (CR LF, CR or LF ends) so that tests and
// fuzzers need no files.

constexpr std::size_t kDoor32SysLines = 11;

// Line 1's comm types.
constexpr std::int16_t kDoor32Local = 0;
constexpr std::int16_t kDoor32Serial = 1;
constexpr std::int16_t kDoor32Telnet = 2;
// What a comm type or handle line that is not a whole number reads as: a comm type the door
// does not know, a descriptor that is never taken (no line is guessed at for it).
constexpr std::int16_t kDoor32NoCommType = -1;
constexpr std::int32_t kDoor32NoHandle = -1;

struct Door32Sys {
  std::int16_t commType = 0;       // line 1: kDoor32Local, kDoor32Serial, kDoor32Telnet
  std::int32_t handle = 0;         // line 2: the inherited descriptor of the serial line or socket
  std::int32_t speed = 0;          // line 3: bits per second as the host gives them
  std::string software;            // line 4: the host's name and version
  std::int32_t userRecord = 0;     // line 5
  std::string realName;            // line 6
  std::string alias;               // line 7: the caller's handle
  std::int16_t securityLevel = 0;  // line 8
  std::int16_t minutesLeft = 0;    // line 9
  std::int16_t emulation = 0;      // line 10: 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 MAX graphics
  std::int16_t node = 0;           // line 11
};

// The first 11 lines of DOOR32.SYS (line ends removed); later lines are not looked at. Numbers
// are read as in DOOR.SYS (the number at the start of the line, clamped to the field; 0 when
// there is none), texts are whole lines; but the comm type and the handle, which name the
// caller's line, count only as whole numbers alone on their lines (blanks around them): any
// other text is kDoor32NoCommType or kDoor32NoHandle. Fewer lines: a run-time failure with
// code 62.
[[nodiscard]] Door32Sys ParseDoor32Sys(std::span<const std::string> lines);

enum class DropFileKind { kDoorSys, kDoor32Sys };

// Which drop file a path names: DOOR.SYS or DOOR32.SYS by the file's name in any letter case;
// a file of another name by its text: DOOR32.SYS when its first line is a number alone (the comm
// type), DOOR.SYS otherwise (its first line is the port, "COM1:").
[[nodiscard]] DropFileKind DropFileKindOf(std::string_view path, std::string_view text);

}  // namespace tavrin

#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "door/door32_sys.h"
#include "door/door_info.h"

namespace tavrin {

// The host's records as the door reads them. The parsers take the bytes or lines already read,
// so tests and fuzzers need no files; HostFiles (door/host_files.h) does the reading.

constexpr std::size_t kDoorSysLines = 35;
constexpr std::size_t kPcboardSysSize = 128;
constexpr std::size_t kUserRecordSize = 400;
// PCBOARD.DAT is read up to line 91 at most (the node number).
constexpr std::size_t kPcboardDatLines = 91;

// The port DOOR.SYS's line 1 names: n for "COM<n>:" with n a whole number (letters in any
// case, blanks around it; the colon may be left out, as some hosts write "COM1"), so 0 for a
// local caller's COM0:. Anything else ("COMx:", "COM-1:", "COM:", an empty line, a number past
// 32767) is kBadPort: no caller's line can be opened for it.
constexpr std::int16_t kBadPort = -1;
[[nodiscard]] std::int16_t DoorSysPort(std::string_view line);

// Fills info from the first 35 lines of DOOR.SYS (line ends removed). Fewer lines: a run-time
// failure with code 62. The node number is taken as written; the DUMMYLOK.DAT rule is the
// reader's. Only the password's length is kept; no copy of the password is made.
void ParseDoorSys(std::span<const std::string_view> lines, CallerInfo& caller);
void ParseDoorSys(std::span<const std::string> lines, CallerInfo& caller);

// Fills info from DOOR32.SYS: the real name is the caller's name, emulation 1 or more is
// colour, both speeds are line 3's. What DOOR.SYS has and DOOR32.SYS lacks takes neutral
// values: blank texts, zero counts, a page length of 23 (a page and its prompt on 24 rows).
void ApplyDoor32Sys(const Door32Sys& file, CallerInfo& caller);

// Fills info from a PCBOARD.SYS record. Bytes past the end of a short record count as blanks in
// text fields and zeros in integer fields; bytes past 128 are not looked at.
void ApplyPcboardSys(std::string_view bytes, CallerInfo& caller);

// Fills info from one 400-byte record of PCBoard's users file, padded like ApplyPcboardSys.
void ApplyUserRecord(std::string_view bytes, CallerInfo& caller);

// A yymmdd field as mm/dd/yy; a field shorter than 6 bytes is filled with blanks first.
std::string DateYymmddToMmddyy(std::string_view field);

enum class PcboardDatResult { kOk, kWrongVersion };

// Takes the sysop name, users-file path and node number from the lines of PCBOARD.DAT read so
// far (at most 91 are looked at). kWrongVersion, with info untouched, when line 1 holds no "14";
// lines ending before the ones needed: a run-time failure with code 62.
PcboardDatResult ParsePcboardDat(std::span<const std::string> lines, CallerInfo& caller);

}  // namespace tavrin

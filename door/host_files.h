#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "door/caller_line.h"
#include "door/door_info.h"

namespace tavrin {

// Where start-up finds the host's files: the drop file -D names, else the configuration's
// drop-file directory and host type.
struct HostFilePlace {
  std::string dropFileDirectory;
  bool pcboard = false;
  std::optional<std::string> dropFile;
};

// 0 when path is a regular file that opens for reading, else 1.
std::int16_t HostFileTest(const std::string& path);
// A host file (DOOR.SYS, PCBOARD.SYS, ...) in dir: the exact name, else a case-insensitive
// match; the exact path when neither exists.
std::string FindHostFile(const std::string& dir, const std::string& name);

// The host's files as start-up reads them: PCBOARD.DAT for a PCBoard host, then the drop file
// (DOOR.SYS, DOOR32.SYS, or PCBOARD.SYS with the caller's record in the users file). Each is
// read once, no further than the lines it uses; what they say is handed back as the caller's
// details and the line the drop file names. Files that hold the caller's password are wiped
// from memory after reading.
class HostFiles {
 public:
  enum class Result {
    kRead,
    kUnreadable,    // missing, not a regular file, or not to be opened: Reason() says which
    kWrongVersion,  // PCBOARD.DAT is not of version 14: Reason() says so
  };
  // known: what is known of the caller already (PCBOARD.DAT's part, when read before).
  HostFiles(HostFilePlace place, CallerInfo known) : place_(std::move(place)), caller_(known) {}

  // Lines missing from a file, or a record past the users file, end the run as a run-time
  // failure whose reason names the file.
  Result ReadPcboardDat();
  Result ReadDropFile();

  const CallerInfo& Caller() const { return caller_; }
  const DropFileLine& Line() const { return line_; }
  const std::string& Reason() const { return reason_; }

 private:
  Result Unreadable(const std::string& path);

  HostFilePlace place_;
  CallerInfo caller_;
  DropFileLine line_;
  std::string reason_;
};

}  // namespace tavrin

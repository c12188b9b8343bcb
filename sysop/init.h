#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

namespace tavrin::sysop {

// The BBS hosts init knows the door setting of.
enum class Host { kNone, kSynchronet, kEnigma, kWwiv, kMystic, kMagicka, kEnvy, kTalisman, kX84 };

// The host of a --host name in any letter case; none for a name init does not know.
std::optional<Host> HostNamed(std::string name);

struct InitRequest {
  std::filesystem::path directory;  // the door's directory, made absolute
  int nodes = 1;
  std::string bbsName = "My BBS";
  Host host = Host::kNone;
  // Where the host keeps its own files (its drop files), when not the usual place.
  std::optional<std::filesystem::path> hostDirectory;
  // The door's program, named in the setting; its files (help, opening screens) come from
  // `share`.
  std::filesystem::path program;
  std::filesystem::path share;
};

// Where the door's files are: PREFIX/share/tavrin beside an installed tool (programPath in
// PREFIX/bin), else the demo directory of the source tree the tool was built from.
std::filesystem::path DoorFilesFor(const std::filesystem::path& toolPath);

// Lays out a door directory for the host: the help file and opening screens, an empty
// directory (tavrin.dat and longdesc.dat), an archive directory per node, tavrin.cnf, and the
// program's link where the host runs a bare program path. Says what it made and prints the
// host's door setting filled in. Refuses (CommandFailure) a directory that has a tavrin.cnf
// or directory files already, and a value the host cannot take (UsageError); then nothing is
// made.
int InitCommand(const InitRequest& request, std::ostream& out);

}  // namespace tavrin::sysop

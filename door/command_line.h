#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrin {

// What the door's command line asks for: `tavrin [options] [configuration-file]`. Nothing here
// touches a file; start-up applies it.
struct CommandLineOptions {
  // Where the caller's line comes from.
  enum class Line {
    kFromDropFile,  // the drop file's port (DOOR.SYS line 1, DOOR32.SYS comm type)
    kStdio,         // -STDIO: the door's own standard input and output
    kSocket,        // -SOCKET <fd>: an inherited, connected TCP socket
    kLocal,         // -LOCAL: a caller at the sysop's keyboard, as COM0:
  };
  // The caller's terminal's character set.
  enum class Charset { kCp437, kUtf8, kAuto };

  // "tavrin.cnf" when the argument is missing or shorter than 3 characters (leading blanks
  // not counted); several words are joined with one blank, as a command tail. Words that are
  // whole numbers are left out: they are what a host appends to every door's command (Magicka
  // adds the node and the socket, Envy and Talisman the node), never a file name; the first
  // is the node when -N is not given.
  std::string configPath = "tavrin.cnf";
  // -C: the door's own directory, entered before the configuration file is read, for hosts
  // that start a door in their own directory. Also set when the program was started through a
  // link in that directory (DoorCommandLine).
  std::optional<std::string> doorDirectory;
  // -D: the drop file's path, DOOR.SYS or DOOR32.SYS; %N in it is already the -N number.
  std::optional<std::string> dropFile;
  // -N, else the host's appended node: wins over the drop file and DUMMYLOK.DAT.
  std::optional<std::int16_t> node;
  Line line = Line::kFromDropFile;
  int socket = -1;                              // the descriptor, when line is kSocket
  std::optional<std::string> archiveDirectory;  // -A: replaces line 4 of the configuration
  bool telnet = true;                           // false with -NOTELNET
  Charset charset = Charset::kCp437;            // -CHARSET, -UTF8
  // -LOG: the file that gets one line per event of the session; %N in it is the node number,
  // replaced when a line is written (the node may come from the drop file).
  std::optional<std::string> logFile;
};

// A command line the door cannot run with. Start-up shows both lines and ends with exit code 0.
struct CommandLineError {
  // What was wrong, one line of printable ASCII; empty when the usage was asked for (--help).
  std::string problem;
  // The one-line usage message (the version line, when --version was asked for).
  std::string usage;
  // The line chosen is -STDIO (named by the arguments in any spelling, or kept in line 5 while
  // the arguments name no other line): the caller is on the door's standard streams and must
  // see the message too.
  bool stdio = false;
};

using CommandLine = std::variant<CommandLineOptions, CommandLineError>;

// The one-line usage message.
std::string_view CommandLineUsage();

// "tavrin <version>", what --version shows.
std::string_view VersionText();
// True when the arguments after the program's name are --version alone (any spelling the other
// options take): the door then only prints its version on standard output.
[[nodiscard]] bool AsksForVersion(int argc, const char* const* argv);
// text as a problem line shows it: printable ASCII, every word (blanks and quotes end one) past
// 64 characters and the line past 240 cut short with "...".
[[nodiscard]] std::string ProblemLine(std::string_view text);

// text with every "%N" replaced by the node number, so that one configuration or one command
// line serves every node ("/bbs/files/node%N").
[[nodiscard]] std::string WithNodeNumber(std::string_view text, int node);

// Parses the arguments after the program's name. Options are door-kit style single-dash words
// or letters in any case (-C, -D, -N, -A, -STDIO, -SOCKET, -LOCAL, -NOTELNET, -CHARSET, -UTF8,
// -DOORDIR, -DROPFILE, -NODE), or the long forms --door-dir, --drop-file, --node,
// --archive-dir, --stdio, --socket, --local, --no-telnet, --charset, --utf8, --help (also in
// any case, with one dash or two, hyphens optional). A value follows its option as the next
// argument, after "=" (words and long forms), or right after a single letter ("-N3"). "%N" in
// the drop file's path is replaced by the node number (-N, else the first whole-number word),
// and needs it.
[[nodiscard]] CommandLine ParseCommandLine(std::span<const std::string> args);
[[nodiscard]] CommandLine ParseCommandLine(int argc, const char* const* argv);

// The same with the options kept with the door (line 5 of the configuration file, as
// SplitOptionWords gives its words), for hosts that cannot pass any: they count as if given
// before the arguments, and the arguments win wherever both give one (-STDIO on the command line
// over -SOCKET in the file). The kept words hold options only: neither -C nor a loose word,
// since they are read from the file those name. A refusal of the kept words names line 5 of
// keptFrom (the file's path). A refusal is shown on the standard streams when the line chosen
// is -STDIO: the arguments', else the kept one.
[[nodiscard]] CommandLine ParseCommandLine(std::span<const std::string> args,
                                           std::span<const std::string> kept,
                                           std::string_view keptFrom = "the configuration file");

// A line of options split into words at blanks and tabs, as a shell splits plain words; no
// quoting, no expansion.
[[nodiscard]] std::vector<std::string> SplitOptionWords(std::string_view line);

}  // namespace tavrin

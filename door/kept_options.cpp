#include "door/kept_options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "door/text_file.h"
#include "drivers/file_io.h"

namespace tavrin {

namespace {

constexpr std::size_t kKeptOptionsLine = 5;

// Anything of that name, readable or not: a configuration file the sysop cannot read where the
// door is started must be reported there, not passed over for another.
bool Holds(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<std::string> LinkedDoorDirectory(const CommandLineOptions& options,
                                               std::string_view programPath) {
  const std::string& config = options.configPath;
  if (options.doorDirectory || config.empty() || config.front() == '/' || Holds(config))
    return std::nullopt;
  const std::size_t slash = programPath.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string directory = slash == 0 ? "/" : std::string(programPath.substr(0, slash));
  if (!Holds(directory + "/" + config)) return std::nullopt;
  return directory;
}

std::optional<std::string> KeptOptionsLine(const CommandLineOptions& options) {
  const std::string path = KeptOptionsFile(options);
  // One open for the test and the reading, non-blocking so that a FIFO or a device of that
  // name cannot hold the door up; anything but a regular file keeps no options.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // Up to the end of the fifth line (a CR may still be followed by its LF, which does not
  // matter for the line itself). A read error keeps no options: the configuration file's own
  // reading reports it.
  // Lines 1 to 4 of their longest and line 5 one byte past it are all that is read: a longer
  // line 5 shows as one, and nothing after it is looked at.
  constexpr std::size_t kMostRead = kKeptOptionsLine * (kMaxLineLength + 2);
  std::string text;
  char buffer[4096];
  std::size_t lineEnds = 0;
  bool afterCr = false;
  while (lineEnds < kKeptOptionsLine && text.size() < kMostRead) {
    const ssize_t n = ::read(fd.Get(), buffer, std::min(sizeof buffer, kMostRead - text.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    for (const char c : std::string_view(buffer, static_cast<std::size_t>(n))) {
      if ((c == '\r' || c == '\n') && !(c == '\n' && afterCr)) ++lineEnds;
      afterCr = c == '\r';
    }
  }
  const std::vector<std::string_view> lines = SplitLineViews(text);
  if (lines.size() < kKeptOptionsLine) return std::nullopt;
  return std::string(lines[kKeptOptionsLine - 1].substr(0, kMaxLineLength + 1));
}

std::string KeptOptionsFile(const CommandLineOptions& options) {
  const std::string& path = options.configPath;
  if (options.doorDirectory && !path.empty() && path.front() != '/')
    return *options.doorDirectory + "/" + path;
  return path;
}

CommandLine DoorCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  CommandLine parsed = ParseCommandLine(args);
  auto* options = std::get_if<CommandLineOptions>(&parsed);
  if (options == nullptr) return parsed;
  const std::optional<std::string> linked =
      argc > 0 && argv[0] != nullptr ? LinkedDoorDirectory(*options, argv[0]) : std::nullopt;
  if (linked) options->doorDirectory = linked;

  const std::optional<std::string> keptLine = KeptOptionsLine(*options);
  const std::vector<std::string> kept =
      keptLine ? SplitOptionWords(*keptLine) : std::vector<std::string>();
  // Only a line of options counts: before it was read, a fifth line was ignored, so a note a
  // sysop keeps there must not stop the door.
  if (kept.empty() || kept.front().front() != '-') return parsed;
  CommandLine merged = ParseCommandLine(args, kept, KeptOptionsFile(*options));
  if (keptLine->size() > kMaxLineLength) {
    // No option takes so much room: the line is refused, not read on. Where the caller is
    // still comes from what it starts with.
    const auto* error = std::get_if<CommandLineError>(&merged);
    const bool stdio = error != nullptr ? error->stdio
                                        : std::get<CommandLineOptions>(merged).line ==
                                              CommandLineOptions::Line::kStdio;
    return CommandLineError{
        ProblemLine("line 5 of " + KeptOptionsFile(*options) + " is longer than " +
                    std::to_string(kMaxLineLength) + " bytes"),
        std::string(CommandLineUsage()), stdio};
  }
  if (auto* mergedOptions = std::get_if<CommandLineOptions>(&merged); mergedOptions && linked)
    mergedOptions->doorDirectory = linked;
  return merged;
}

}  // namespace tavrin

#include "door/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <limits>
#include <vector>

#include "drivers/ascii.h"

namespace tavrin {

namespace {

constexpr std::string_view kUsage =
    "Usage: tavrin [-C door-directory] [-D drop-file] [-N node] [-STDIO | -SOCKET fd | -LOCAL] "
    "[-NOTELNET] [-A archive-directory] [-CHARSET cp437|utf8|auto | -UTF8] [-LOG file] "
    "[configuration-file]";
#ifndef TAVRIN_VERSION
#error "TAVRIN_VERSION must be defined by the build"
#endif
constexpr std::string_view kVersion = "tavrin " TAVRIN_VERSION;
constexpr std::string_view kDefaultConfig = "tavrin.cnf";
constexpr std::size_t kShortestConfigPath = 3;

using ascii::ToLower;

// An option word as it is compared: lower case, hyphens dropped ("No-Telnet" is "notelnet").
std::string CompactWord(std::string_view word) {
  std::string out;
  for (char c : word)
    if (c != '-') out.push_back(ToLower(c));
  return out;
}

// Every word the door takes, and the long option CLI11 knows it by.
struct Word {
  std::string_view compact;
  std::string_view option;
};
constexpr Word kWords[] = {
    {"doordir", "--door-dir"},       {"dropfile", "--drop-file"},  {"node", "--node"},
    {"archivedir", "--archive-dir"}, {"archive", "--archive-dir"}, {"stdio", "--stdio"},
    {"socket", "--socket"},          {"local", "--local"},         {"notelnet", "--no-telnet"},
    {"charset", "--charset"},        {"utf8", "--utf8"},           {"help", "--help"},
    {"log", "--log"},                {"version", "--version"},
};

// Single letters that take a value.
constexpr std::string_view kLetters = "cdna";

// Door-kit style arguments in the forms CLI11 reads: words with one dash or two, in any case,
// become the long option ("-NOTELNET" is "--no-telnet", "-SOCKET=5" is "--socket=5"); a
// single letter is lowered, its attached value kept as written ("-D/bbs/DOOR.SYS" is
// "-d/bbs/DOOR.SYS"); "-?" asks for help. Everything after "--" is left alone.
std::vector<std::string> Normalise(std::span<const std::string> args) {
  std::vector<std::string> out;
  bool optionsEnded = false;
  for (const std::string& arg : args) {
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      out.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      out.push_back(arg);
      continue;
    }
    if (arg == "-?") {
      out.emplace_back("--help");
      continue;
    }
    const std::size_t dashes = arg[1] == '-' ? 2 : 1;
    const std::size_t equals = arg.find('=');
    const std::string_view name = std::string_view(arg).substr(
        dashes, equals == std::string::npos ? std::string::npos : equals - dashes);
    const std::string compact = CompactWord(name);
    const auto word = std::find_if(std::begin(kWords), std::end(kWords),
                                   [&](const Word& w) { return w.compact == compact; });
    if (word != std::end(kWords)) {
      std::string option(word->option);
      if (equals != std::string::npos) option += arg.substr(equals);
      out.push_back(std::move(option));
    } else if (dashes == 1 && kLetters.find(ToLower(arg[1])) != std::string_view::npos) {
      out.push_back(std::string("-") + ToLower(arg[1]) + arg.substr(2));
    } else {
      out.push_back(arg);
    }
  }
  return out;
}

// Printable ASCII only: the problem text is shown on terminals and may quote what a host wrote.
// What it quotes is cut short, word by word and as a whole, so a word of megabytes costs a
// screen line, not megabytes of output.
std::string OneLine(std::string_view text) {
  constexpr std::size_t kLongestWord = 64;
  constexpr std::size_t kLongestLine = 240;
  constexpr std::string_view kCut = "...";
  std::string out;
  std::size_t word = 0;  // characters of the current word kept so far
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (out.size() >= kLongestLine) {
      out += kCut;
      break;
    }
    const auto u = static_cast<unsigned char>(text[i]);
    // Blanks and quotes end a word: a quoted word keeps its closing quote.
    const auto separator = [](char c) { return c == ' ' || c == '"'; };
    if (separator(text[i])) {
      word = 0;
      out.push_back(text[i]);
      continue;
    }
    if (word == kLongestWord) {
      out += kCut;
      while (i + 1 < text.size() && !separator(text[i + 1])) ++i;
      ++word;
      continue;
    }
    ++word;
    out.push_back(u >= 0x20 && u < 0x7F ? text[i] : '?');
  }
  return out;
}

// A whole decimal number in [lo, hi]: digits only, at most one leading '+'. CLI11's own
// integer reading takes "010" as octal, which no host means.
std::optional<long long> Decimal(std::string_view text, long long lo, long long hi) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.size() > 18) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < lo || value > hi) return std::nullopt;
  return value;
}

CLI::Validator DecimalIn(long long lo, long long hi, std::string what) {
  return CLI::Validator(
      [lo, hi, what](std::string& text) -> std::string {
        if (Decimal(text, lo, hi)) return {};
        return what + " must be a whole number from " + std::to_string(lo) + " to " +
               std::to_string(hi) + ", not \"" + text + "\"";
      },
      "");
}

CLI::Validator NotEmpty(std::string what) {
  return CLI::Validator(
      [what](std::string& text) -> std::string {
        return text.empty() ? what + " must not be empty" : std::string();
      },
      "");
}

bool WholeNumber(std::string_view word) {
  return !word.empty() && word.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string ConfigPathFrom(const std::vector<std::string>& words) {
  std::string tail;
  for (const std::string& w : words) {
    if (WholeNumber(w)) continue;
    if (!tail.empty()) tail += ' ';
    tail += w;
  }
  const std::size_t start = tail.find_first_not_of(' ');
  tail.erase(0, start == std::string::npos ? tail.size() : start);
  return tail.size() < kShortestConfigPath ? std::string(kDefaultConfig) : tail;
}

// True when the normalised arguments turn -STDIO on.
bool NamesStdio(const std::vector<std::string>& normalised) {
  for (const std::string& arg : normalised) {
    if (arg == "--") return false;
    if (arg == "--stdio") return true;
    if (arg.rfind("--stdio=", 0) == 0) {
      const std::string value = CompactWord(arg.substr(8));
      if (value != "0" && value != "false" && value != "off" && value != "no") return true;
    }
  }
  return false;
}

// True when the normalised arguments name a line other than the standard streams.
bool NamesOtherLine(const std::vector<std::string>& normalised) {
  for (const std::string& arg : normalised) {
    if (arg == "--") return false;
    for (std::string_view option : {"--local", "--socket"})
      if (arg == option || arg.starts_with(std::string(option) + "=")) return true;
  }
  return false;
}

CommandLineError Problem(std::string_view text, bool stdio) {
  return CommandLineError{OneLine(text), std::string(kUsage), stdio};
}

}  // namespace

std::string_view CommandLineUsage() {
  return kUsage;
}

std::string_view VersionText() {
  return kVersion;
}

bool AsksForVersion(int argc, const char* const* argv) {
  if (argc != 2 || argv[1] == nullptr) return false;
  const std::vector<std::string> normalised = Normalise(std::vector<std::string>{argv[1]});
  return normalised.size() == 1 && normalised.front() == "--version";
}

std::string ProblemLine(std::string_view text) {
  return OneLine(text);
}

std::string WithNodeNumber(std::string_view text, int node) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'N') {
      out += std::to_string(node);
      ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

namespace {

constexpr long long kNodeMax = std::numeric_limits<std::int16_t>::max();
constexpr long long kDescriptorMax = std::numeric_limits<int>::max();

// What one list of arguments gives: each field only where that list named it, so that the
// command line can win over the options kept in the configuration file field by field.
struct Given {
  std::optional<std::string> doorDirectory;
  std::optional<std::string> dropFile;  // %N still in it
  std::optional<std::int16_t> node;
  std::optional<CommandLineOptions::Line> line;
  int socket = -1;
  std::optional<std::string> archiveDirectory;
  std::optional<bool> telnet;
  std::optional<CommandLineOptions::Charset> charset;
  std::optional<std::string> logFile;
  std::vector<std::string> words;  // the loose words, "--" taken out
};

std::variant<Given, CommandLineError> ParseGiven(std::span<const std::string> args) {
  CLI::App app("tavrin", "tavrin");
  app.set_help_flag();
  // The loose words (the configuration file's path) are taken from what CLI11 leaves over, not
  // as one of its list options, which would read a word in brackets as a list and drop them.
  app.allow_extras(true);

  std::string doorDir, dropFile, node, socket, archive, charset, logFile;
  bool version = false;
  bool help = false, stdio = false, local = false, noTelnet = false, utf8 = false;
  auto* doorDirOption = app.add_option("-c,--door-dir", doorDir)
                            ->type_name("DIRECTORY")
                            ->check(NotEmpty("the door's directory"));
  auto* dropOption = app.add_option("-d,--drop-file", dropFile)
                         ->type_name("FILE")
                         ->check(NotEmpty("the drop file's path"));
  auto* nodeOption = app.add_option("-n,--node", node)
                         ->type_name("NUMBER")
                         ->check(DecimalIn(0, kNodeMax, "the node number"));
  auto* archiveOption = app.add_option("-a,--archive-dir", archive)
                            ->type_name("DIRECTORY")
                            ->check(NotEmpty("the archive directory"));
  auto* socketOption = app.add_option("--socket", socket)
                           ->type_name("FD")
                           ->check(DecimalIn(0, kDescriptorMax, "the socket descriptor"));
  auto* stdioFlag = app.add_flag("--stdio", stdio);
  auto* localFlag = app.add_flag("--local", local);
  auto* noTelnetFlag = app.add_flag("--no-telnet", noTelnet);
  auto* charsetOption = app.add_option("--charset", charset)
                            ->type_name("NAME")
                            ->transform(CLI::IsMember({"cp437", "utf8", "auto"}, CLI::ignore_case));
  auto* utf8Flag = app.add_flag("--utf8", utf8);
  app.add_flag("--help", help);
  app.add_flag("--version", version);
  auto* logOption = app.add_option("--log", logFile)
                        ->type_name("FILE")
                        ->check(NotEmpty("the log file's path"));
  logOption->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  stdioFlag->excludes(socketOption)->excludes(localFlag);
  localFlag->excludes(socketOption);
  for (CLI::Option* o :
       {doorDirOption, dropOption, nodeOption, archiveOption, socketOption, charsetOption})
    o->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  for (CLI::Option* o : {stdioFlag, localFlag, noTelnetFlag, utf8Flag})
    o->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);

  // CLI11 takes the arguments last to first.
  const std::vector<std::string> normalised = Normalise(args);
  const bool namesStdio = NamesStdio(normalised);
  auto problem = [&](std::string_view text) { return Problem(text, namesStdio); };
  std::vector<std::string> reversed(normalised.rbegin(), normalised.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::ParseError& e) {
    return problem(e.what());
  }
  if (help) return CommandLineError{"", std::string(kUsage), namesStdio};
  if (version) return CommandLineError{"", std::string(kVersion), namesStdio};
  Given given;
  bool optionsEnded = false;
  for (const std::string& word : app.remaining()) {
    if (!optionsEnded && word == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && word.size() >= 2 && word[0] == '-') {
      return problem("The following argument was not expected: " + word);
    } else {
      given.words.push_back(word);
    }
  }

  if (doorDirOption->count() > 0) given.doorDirectory = doorDir;
  if (dropOption->count() > 0) given.dropFile = dropFile;
  if (nodeOption->count() > 0) given.node = static_cast<std::int16_t>(*Decimal(node, 0, kNodeMax));
  if (archiveOption->count() > 0) given.archiveDirectory = archive;
  if (logOption->count() > 0) given.logFile = logFile;
  if (stdio) given.line = CommandLineOptions::Line::kStdio;
  if (local) given.line = CommandLineOptions::Line::kLocal;
  if (socketOption->count() > 0) {
    given.line = CommandLineOptions::Line::kSocket;
    given.socket = static_cast<int>(*Decimal(socket, 0, kDescriptorMax));
  }
  if (noTelnetFlag->count() > 0) given.telnet = !noTelnet;
  if (charsetOption->count() > 0) {
    if (utf8 && charset != "utf8") return problem("--utf8 and --charset " + charset + " disagree");
    given.charset = charset == "utf8"   ? CommandLineOptions::Charset::kUtf8
                    : charset == "auto" ? CommandLineOptions::Charset::kAuto
                                        : CommandLineOptions::Charset::kCp437;
  } else if (utf8) {
    given.charset = CommandLineOptions::Charset::kUtf8;
  }
  return given;
}

template <class T>
std::optional<T> First(const std::optional<T>& a, const std::optional<T>& b) {
  return a ? a : b;
}

}  // namespace

CommandLine ParseCommandLine(std::span<const std::string> args) {
  return ParseCommandLine(args, {});
}

CommandLine ParseCommandLine(std::span<const std::string> args, std::span<const std::string> kept,
                             std::string_view keptFrom) {
  const std::vector<std::string> normalisedArgs = Normalise(args);
  const bool keptStdio = NamesStdio(Normalise(kept));
  auto parsedArgs = ParseGiven(args);
  if (auto* error = std::get_if<CommandLineError>(&parsedArgs)) {
    // The kept -STDIO puts the caller on the standard streams unless the arguments name
    // another line.
    error->stdio = error->stdio || (keptStdio && !NamesOtherLine(normalisedArgs));
    return *error;
  }
  const Given& given = std::get<Given>(parsedArgs);
  // Where the caller is, as the line chosen below says it.
  const bool stdio = given.line ? *given.line == CommandLineOptions::Line::kStdio : keptStdio;
  auto problem = [&](std::string_view text) { return Problem(text, stdio); };
  const std::string where = "line 5 of " + std::string(keptFrom) + ": ";

  auto parsedKept = ParseGiven(kept);
  if (auto* error = std::get_if<CommandLineError>(&parsedKept)) {
    error->stdio = stdio;
    if (!error->problem.empty()) error->problem = OneLine(where) + error->problem;
    return *error;
  }
  const Given& fromFile = std::get<Given>(parsedKept);
  // The file's options are found in the door's directory, so they cannot name it or the file.
  if (fromFile.doorDirectory) return problem(where + "-C cannot be given there");
  if (!fromFile.words.empty())
    return problem(where + "options only, not \"" + fromFile.words.front() + "\"");

  CommandLineOptions options;
  options.configPath = ConfigPathFrom(given.words);
  options.doorDirectory = given.doorDirectory;
  // The node: -N, else the first whole number a host appended (Magicka, Envy and Talisman
  // append the node first; Magicka's socket after it is named by its drop file), else the file's.
  options.node = given.node;
  if (!options.node) {
    const auto number = std::find_if(given.words.begin(), given.words.end(), WholeNumber);
    if (number != given.words.end()) {
      const auto value = Decimal(*number, 0, kNodeMax);
      if (!value)
        return problem("the node number must be a whole number from 0 to " +
                       std::to_string(kNodeMax) + ", not \"" + *number + "\"");
      options.node = static_cast<std::int16_t>(*value);
    }
  }
  options.node = First(options.node, fromFile.node);
  if (const auto dropFile = First(given.dropFile, fromFile.dropFile)) {
    if (dropFile->find("%N") != std::string::npos && !options.node)
      return problem("the drop file's path holds %N, which needs the node number");
    options.dropFile = options.node ? WithNodeNumber(*dropFile, *options.node) : *dropFile;
  }
  options.archiveDirectory = First(given.archiveDirectory, fromFile.archiveDirectory);
  options.logFile = First(given.logFile, fromFile.logFile);
  const Given& lineFrom = given.line ? given : fromFile;
  if (lineFrom.line) {
    options.line = *lineFrom.line;
    options.socket = lineFrom.socket;
  }
  options.telnet = First(given.telnet, fromFile.telnet).value_or(true);
  options.charset =
      First(given.charset, fromFile.charset).value_or(CommandLineOptions::Charset::kCp437);
  return options;
}

std::vector<std::string> SplitOptionWords(std::string_view line) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t start = line.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
    words.emplace_back(line.substr(start, end - start));
    at = end;
  }
  return words;
}

CommandLine ParseCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  return ParseCommandLine(args);
}

}  // namespace tavrin

// The door's command line with any arguments (the input split at NUL bytes; after the first LF,
// the options kept in the configuration file's line 5): parsing never throws, a refusal carries
// one printable line and the usage, and options that were accepted say the same when written
// back in their long forms and parsed again, alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "door/command_line.h"
#include "fuzz_support.h"

namespace {

using namespace tavrin;
using fuzz::Expect;

// Caps the arguments taken from one input; whatever follows the 24th NUL is dropped.
constexpr std::size_t kMaxArgs = 24;

// LF and CR are below 0x20, so a problem text that runs over one line fails here too; an empty
// text passes.
bool Printable(std::string_view text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F) return false;
  }
  return true;
}

// Only settings that differ from the parser's defaults are written, so the second parse also
// checks those defaults. Node 3 on stdio with path "a.cnf" and the rest at default gives --node=3,
// --stdio, --, a.cnf. A new option needs a line here and in Same, or the round trip can't vouch
// for it.
std::vector<std::string> LongForms(const CommandLineOptions& o) {
  std::vector<std::string> args;
  if (o.doorDirectory) args.push_back("--door-dir=" + *o.doorDirectory);
  if (o.dropFile) args.push_back("--drop-file=" + *o.dropFile);
  if (o.node) args.push_back("--node=" + std::to_string(*o.node));
  if (o.archiveDirectory) args.push_back("--archive-dir=" + *o.archiveDirectory);
  switch (o.line) {
    case CommandLineOptions::Line::kFromDropFile:
      break;
    case CommandLineOptions::Line::kStdio:
      args.emplace_back("--stdio");
      break;
    case CommandLineOptions::Line::kLocal:
      args.emplace_back("--local");
      break;
    case CommandLineOptions::Line::kSocket:
      args.push_back("--socket=" + std::to_string(o.socket));
      break;
  }
  if (!o.telnet) args.emplace_back("--no-telnet");
  if (o.charset == CommandLineOptions::Charset::kUtf8) args.emplace_back("--charset=utf8");
  if (o.charset == CommandLineOptions::Charset::kAuto) args.emplace_back("--charset=auto");
  // The path may start with a dash, so it goes after the end-of-options mark.
  args.emplace_back("--");
  args.push_back(o.configPath);
  return args;
}

// Optionals are compared as a whole, so an absent node differs from node 0.
bool Same(const CommandLineOptions& a, const CommandLineOptions& b) {
  return a.configPath == b.configPath && a.doorDirectory == b.doorDirectory &&
         a.dropFile == b.dropFile && a.node == b.node && a.line == b.line && a.socket == b.socket &&
         a.archiveDirectory == b.archiveDirectory && a.telnet == b.telnet && a.charset == b.charset;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> kept;
  if (const std::size_t lf = text.find('\n'); lf != std::string_view::npos) {
    // The kept words must be taken before text is cut at the LF.
    kept = SplitOptionWords(text.substr(lf + 1));
    text = text.substr(0, lf);
  }
  std::vector<std::string> args;
  // Empty text gives no arguments at all, not one empty one. A trailing NUL does add an empty one:
  // "a", NUL gives "a" and "".
  if (!text.empty()) {
    std::size_t start = 0;
    while (args.size() < kMaxArgs) {
      const std::size_t end = text.find('\0', start);
      args.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }

  const CommandLine parsed = kept.empty() ? ParseCommandLine(args) : ParseCommandLine(args, kept);
  if (const auto* error = std::get_if<CommandLineError>(&parsed)) {
    Expect(Printable(error->problem));
    Expect(error->usage == CommandLineUsage());
    return 0;
  }
  const auto& options = std::get<CommandLineOptions>(parsed);
  Expect(options.configPath.size() >= 3 && options.configPath.front() != ' ');
  Expect(!options.dropFile || !options.dropFile->empty());
  Expect(!options.dropFile || options.dropFile->find("%N") == std::string::npos);
  Expect(!options.doorDirectory || !options.doorDirectory->empty());
  Expect(!options.archiveDirectory || !options.archiveDirectory->empty());
  Expect(!options.node || *options.node >= 0);
  // Holds both ways: every other line kind must leave socket negative. LongForms drops the number
  // for those kinds, yet Same still compares it.
  Expect((options.line == CommandLineOptions::Line::kSocket) == (options.socket >= 0));

  // The kept words are not passed again, so whatever they set must come through LongForms. The
  // result needs a name because reparsed points into it.
  const CommandLine again = ParseCommandLine(LongForms(options));
  const auto* reparsed = std::get_if<CommandLineOptions>(&again);
  Expect(reparsed != nullptr && Same(*reparsed, options));
  return 0;
}

#include "sysop/cli.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "directory/data_file.h"
#include "drivers/ascii.h"
#include "drivers/failure.h"
#include "sysop/commands.h"
#include "sysop/export.h"
#include "sysop/failure.h"
#include "sysop/import.h"
#include "sysop/init.h"
#include "sysop/text.h"

namespace tavrin::sysop {

namespace {

constexpr const char* kUsage =
    "usage: tavrin-sysop [-C <directory>] <command> [<arguments>]\n"
    "  list                            every entry, one line each\n"
    "  show <n>                        one entry in full with its description\n"
    "  check                           every problem with the files (exit 1 if any)\n"
    "  repair                          fix what can be fixed without losing an entry\n"
    "  remove <n>...                   remove entries; later ones are renumbered\n"
    "  edit <n> [--name <text>] [--city <text>] [--state <xx>] [--phone <number>]\n"
    "           [--speed <code>] [--software <code>] [--entered-by <text>]\n"
    "           [--date <mm/dd/yy>] [--description <line>]...\n"
    "  export --format csv|json|syncterm|html [-o <file>] [--title <text>]\n"
    "  import <file> [--dry-run] [--update]\n"
    "  init <directory> [--nodes <n>] [--bbs-name <text>] [--host <host>] [--host-dir <dir>]\n"
    "tavrin-sysop --help tells more.\n";

// A message as written to the terminal: an argument it quotes (a word given on the command line,
// a file's name) may hold controls or be of any length, so they are blanked and it is cut short
// after 1000 characters, more than any message of the tool's own takes.
std::string Said(const std::string& message) {
  const std::string shown = ShownValue(message, 1000);
  return shown.substr(1, shown.size() - 2);
}

// A usage error (a command, option or argument missing or not known) gets the usage after its
// line; a value error (a value the command cannot take) only its line. Both exit with 2.
int UsageFailure(std::ostream& err, const std::string& message) {
  err << "tavrin-sysop: " << Said(message) << '\n' << kUsage;
  return 2;
}

int ValueFailure(std::ostream& err, const std::string& message) {
  err << "tavrin-sysop: " << Said(message) << '\n';
  return 2;
}

// A choice of a fixed set, given in any letter case: its place in the set.
std::size_t Choice(const std::string& given, const char* option,
                   std::initializer_list<const char*> choices) {
  std::string lower = given;
  for (char& c : lower) c = ascii::ToLower(c);
  std::size_t at = 0;
  std::string all;
  for (const char* choice : choices) {
    if (lower == choice) return at;
    all += (all.empty() ? "" : ", ") + std::string(choice);
    ++at;
  }
  throw UsageError{ShownValue(given) + " is not a choice of " + option + " (" + all + ")"};
}

// Every command but import (and init, which lays a directory out) works on a directory that is
// there: a wrong -C, or a run in the wrong directory, is told as such and never looks like an
// empty directory.
void RequireDirectoryFile() {
  struct stat status {};
  if (::lstat(kDataFileName, &status) == 0) return;
  const int error = errno;
  const std::string here = std::filesystem::current_path().string();
  if (error == ENOENT)
    throw CommandFailure{"no " + std::string(kDataFileName) + " in " + here +
                         ": that is not a door's directory (name the door's directory with -C)"};
  throw CommandFailure{"cannot use " + here + "/" + kDataFileName + ": " + std::strerror(error)};
}

}  // namespace

int RunSysop(int argc, char** argv, std::ostream& out, std::ostream& err) {
  CLI::App app{
      "Looks after the directory of the Tavrin door: tavrin.dat and longdesc.dat. Every "
      "change takes the door's locks, so doors may run meanwhile; a rewrite keeps the "
      "previous files as tavrin.dat.bak and longdesc.dat.bak.",
      "tavrin-sysop"};
  std::string directory;
  app.add_option("-C", directory, "Work on the files in this directory (default: the current one)")
      ->type_name("<directory>");
  app.require_subcommand(1);
  app.set_version_flag("--version", "tavrin-sysop " TAVRIN_VERSION, "Show the version and end");

  app.add_subcommand("list", "Every entry, one line each");
  CLI::App* show = app.add_subcommand("show", "One entry in full with its description");
  std::int32_t showNumber = 0;
  show->add_option("n", showNumber, "The entry's number")->required();
  app.add_subcommand("check", "Report every problem with the files; exit 1 when there is one");
  app.add_subcommand("repair",
                     "Make check pass without losing a whole entry; says what it changed");
  CLI::App* remove = app.add_subcommand("remove", "Remove entries and their descriptions");
  std::vector<std::int32_t> removeNumbers;
  remove->add_option("n", removeNumbers, "The entries' numbers")->required();
  CLI::App* edit = app.add_subcommand("edit", "Change fields of an entry, by the add form's rules");
  std::int32_t editNumber = 0;
  edit->add_option("n", editNumber, "The entry's number")->required();
  // One option for each field of the table, in its order.
  std::array<std::string, kEntryFieldCount> fieldValues;
  std::array<CLI::Option*, kEntryFieldCount> fieldOptions{};
  std::vector<std::string> description;
  for (std::size_t i = 0; i < kEntryFieldCount; ++i) {
    const EntryField& f = kEntryFields[i];
    fieldOptions[i] = edit->add_option(std::string("--") + f.option, fieldValues[i], f.help);
    if (*f.valueName != '\0') fieldOptions[i]->type_name(f.valueName);
  }
  CLI::Option* descriptionOption =
      edit->add_option("--description", description,
                       "A line of the description (up to 71 characters); up to three, each "
                       "given again, or one text with line breaks; lines not given are blank")
          ->type_name("<line>")
          ->expected(1)
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  CLI::App* exporter = app.add_subcommand("export", "The whole directory in another format");
  std::string format;
  exporter->add_option("--format", format, "csv, json, syncterm or html, in any letter case")
      ->required();
  std::string output;
  CLI::Option* outputOption =
      exporter->add_option("-o", output, "Write to this file (default: standard output)")
          ->type_name("<file>");
  std::string title;
  CLI::Option* titleOption =
      exporter
          ->add_option("--title", title,
                       "The web page's title (default: the board's name, tavrin.cnf line 2)")
          ->type_name("<text>");
  CLI::App* importer = app.add_subcommand("import", "Add the boards of a CSV or JSON export");
  std::string importPath;
  importer->add_option("file", importPath, "The CSV or JSON file")->required();
  ImportOptions importOptions;
  importer->add_flag("--dry-run", importOptions.dryRun,
                     "Only report what would go in and what not");
  importer->add_flag("--update", importOptions.update,
                     "Change the boards whose phone is on file instead of refusing them");

  CLI::App* init = app.add_subcommand(
      "init", "Lay out a new door directory for a host and print the host's door setting");
  std::string initDirectory, initBbsName = "My BBS", initHost, initHostDir;
  int initNodes = 1;
  init->add_option("directory", initDirectory, "The door's directory (made when missing)")
      ->required();
  init->add_option("--nodes", initNodes, "How many nodes run the door (one archive directory each)")
      ->type_name("<n>");
  init->add_option("--bbs-name", initBbsName, "The BBS's name, line 2 of tavrin.cnf")
      ->type_name("<text>");
  init->add_option("--host", initHost,
                   "synchronet, enigma, wwiv, mystic, magicka, envy, talisman or x84")
      ->type_name("<host>")
      ->check(CLI::Validator(
          [](std::string& name) -> std::string {
            return HostNamed(name) ? "" : "no host called \"" + name + "\"";
          },
          ""));
  init->add_option("--host-dir", initHostDir,
                   "Where the host keeps its files, for its drop files' paths")
      ->type_name("<dir>");

  // CLI11 reports an unknown command as a missing one; name it instead.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-C") {
      ++i;
      continue;
    }
    if (arg.empty() || arg[0] == '-') continue;
    bool known = false;
    for (const CLI::App* sub : app.get_subcommands({})) known = known || sub->get_name() == arg;
    if (!known) return UsageFailure(err, "unknown command " + ShownValue(arg));
    break;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ConversionError& e) {
    return ValueFailure(err, e.what());
  } catch (const CLI::ValidationError& e) {
    return ValueFailure(err, e.what());
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e, out, err);
    return UsageFailure(err, e.what());
  }

  if (init->parsed()) {
    // The directory is where the sysop is, not in -C's.
    try {
      InitRequest request;
      request.directory = std::filesystem::absolute(initDirectory).lexically_normal();
      request.nodes = initNodes;
      request.bbsName = initBbsName;
      request.host = initHost.empty() ? Host::kNone : *HostNamed(initHost);
      if (!initHostDir.empty())
        request.hostDirectory = std::filesystem::absolute(initHostDir).lexically_normal();
      std::error_code ec;
      std::filesystem::path tool = std::filesystem::read_symlink("/proc/self/exe", ec);
      if (ec) tool = std::filesystem::absolute(argv[0]);
      request.program = tool.parent_path() / "tavrin";
      request.share = DoorFilesFor(tool);
      return InitCommand(request, out);
    } catch (const UsageError& e) {
      return UsageFailure(err, e.message);
    } catch (const CommandFailure& e) {
      err << "tavrin-sysop: " << e.message << '\n';
    } catch (const std::exception& e) {
      err << "tavrin-sysop: " << e.what() << '\n';
    }
    return 1;
  }

  try {
    // A file the command line names (an import, an export's output) is where the sysop is, as a
    // relative -D is the host's for the door's own -C.
    for (std::string* path : {&importPath, &output})
      if (!path->empty()) *path = std::filesystem::absolute(*path).string();
    CLI::App* command = app.get_subcommands().front();
    const std::string which = command->get_name();
    // Every value is looked at before the directory is.
    const std::size_t exportFormat =
        which == "export" ? Choice(format, "--format", {"csv", "json", "syncterm", "html"}) : 0;
    std::size_t givenFields = descriptionOption->count();
    for (const CLI::Option* o : fieldOptions) givenFields += o->count();
    if (which == "edit" && givenFields == 0)
      return UsageFailure(err, "edit needs at least one field to change");
    if (!directory.empty() && ::chdir(directory.c_str()) != 0)
      throw CommandFailure{"cannot work in " + directory + ": " + std::strerror(errno)};
    if (which != "import" && which != "init") RequireDirectoryFile();
    if (which == "list") return ListCommand(out);
    if (which == "show") return ShowCommand(showNumber, out);
    if (which == "check") return CheckCommand(out);
    if (which == "repair") return RepairCommand(out);
    if (which == "remove") return RemoveCommand(removeNumbers, out);
    if (which == "edit") {
      EntryChanges changes;
      auto given = [](const CLI::Option* o, const std::string& v) {
        return o->count() != 0 ? std::optional<std::string>(v) : std::nullopt;
      };
      for (std::size_t i = 0; i < kEntryFieldCount; ++i)
        changes.fields[i] = given(fieldOptions[i], fieldValues[i]);
      if (descriptionOption->count() != 0) changes.description = description;
      return EditCommand(editNumber, changes, out);
    }
    if (which == "export") {
      constexpr ExportFormat kFormats[] = {ExportFormat::kCsv, ExportFormat::kJson,
                                           ExportFormat::kSyncterm, ExportFormat::kHtml};
      const ExportFormat f = kFormats[exportFormat];
      if (titleOption->count() != 0 && f != ExportFormat::kHtml)
        throw UsageError{"--title is for --format html only"};
      if (titleOption->count() != 0 && title.empty()) throw UsageError{"--title is empty"};
      return ExportCommand(f, outputOption->count() != 0 ? std::optional(output) : std::nullopt,
                           out, titleOption->count() != 0 ? std::optional(title) : std::nullopt);
    }
    return ImportCommand(importPath, importOptions, out);
  } catch (const UsageError& e) {
    return ValueFailure(err, e.message);
  } catch (const CommandFailure& e) {
    err << "tavrin-sysop: " << Said(e.message) << '\n';
  } catch (const RuntimeFailure& e) {
    err << "tavrin-sysop: " << DescribeDoorFailure(e.code) << '\n';
  } catch (const std::exception& e) {
    err << "tavrin-sysop: " << Said(e.what()) << '\n';
  }
  return 1;
}

}  // namespace tavrin::sysop

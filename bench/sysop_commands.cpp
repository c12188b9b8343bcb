// Times the sysop tool's check, export and import of a full directory (32,767 entries, each
// with its description) against reading both files whole, in the same run. Check and export
// read the files once under their locks and then work in memory; import parses its file and
// appends every entry and description under one hold of the locks, in large writes. Each should stay within a
// fixed multiple of that one read, whatever the directory's size. The same commands are also
// timed as whole processes of the built tool, against `cat` of both files as a process, so that
// the tool's own start-up and its writes to the disk count too.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "directory/data_file.h"
#include "directory/records.h"
#include "directory_bench.h"
#include "sysop/commands.h"
#include "sysop/export.h"
#include "sysop/import.h"

namespace {

using tavrin::BbsRecord;
using tavrin::LongDescRecord;
using tavrin::bench::Clock;
using tavrin::bench::Median;
using tavrin::bench::Ms;

constexpr int kEntries = tavrin::bench::kFullDirectory;
constexpr int kRepeats = 5;

struct Directory {
  std::string entries;
  std::string descriptions;
};

// A full directory that check finds nothing wrong with: distinct phones, menu codes, a
// description of two lines for every entry at its own slot.
Directory MakeDirectory() {
  Directory d;
  for (int n = 1; n <= kEntries; ++n) {
    const BbsRecord r = tavrin::bench::Board(n);
    const auto e = tavrin::EncodeBbsRecord(r);
    d.entries.append(e.begin(), e.end());
    LongDescRecord desc;
    desc.refNumber = r.refNumber;
    desc.lines = {tavrin::FitField("Files, mail and doors on board " + std::to_string(n) + ".", 71),
                  tavrin::FitField("Open all night, every night, for callers at any speed.", 71),
                  tavrin::FitField("", 71)};
    const auto b = tavrin::EncodeLongDesc(desc);
    d.descriptions.append(b.begin(), b.end());
  }
  return d;
}

void WriteDirectory(const Directory& d) {
  tavrin::bench::WriteFile(tavrin::kDataFileName, d.entries);
  tavrin::bench::WriteFile(tavrin::kLongDescFileName, d.descriptions);
}

std::string ReadFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double TimeWholeRead() {
  return tavrin::bench::TimeWholeRead(
      {tavrin::kDataFileName, tavrin::kLongDescFileName},
      static_cast<std::size_t>(kEntries) * (BbsRecord::kSize + LongDescRecord::kSize));
}

// An output stream that keeps only a count of what it was given, as a pipe to a file would take
// it, so the figure is the command's own work.
class CountingBuffer : public std::streambuf {
 public:
  std::size_t written = 0;

 protected:
  std::streamsize xsputn(const char*, std::streamsize n) override {
    written += static_cast<std::size_t>(n);
    return n;
  }
  int_type overflow(int_type c) override {
    ++written;
    return c;
  }
};

template <class F>
double Time(F f) {
  const auto start = Clock::now();
  f();
  return Ms(Clock::now() - start);
}

// The directory's first n entries with their descriptions.
Directory FirstEntries(const Directory& d, int n) {
  return {d.entries.substr(0, static_cast<std::size_t>(n) * BbsRecord::kSize),
          d.descriptions.substr(0, static_cast<std::size_t>(n) * LongDescRecord::kSize)};
}

// The CSV export of d imported into an empty directory beside the one the other commands read,
// which must then hold d's files byte for byte.
double TimeImport(const Directory& d, const std::string& exportFile) {
  const std::filesystem::path directory = "imported";
  std::filesystem::remove_all(directory);
  std::filesystem::create_directory(directory);
  std::filesystem::current_path(directory);
  std::ostringstream out;
  const double ms = Time([&] { (void)tavrin::sysop::ImportCommand(exportFile, {}, out); });
  if (ReadFile(tavrin::kDataFileName) != d.entries ||
      ReadFile(tavrin::kLongDescFileName) != d.descriptions) {
    std::fprintf(stderr, "import did not give the directory back: %s\n",
                 out.str().substr(0, 200).c_str());
    std::exit(1);
  }
  std::filesystem::current_path("..");
  return ms;
}

// The tool to time as a process: TAVRIN_SYSOP in the environment when set (another build of it,
// to compare on the same run), else the one built beside this benchmark.
const char* SysopTool() {
  const char* chosen = std::getenv("TAVRIN_SYSOP");
  return chosen != nullptr && *chosen != '\0' ? chosen : TAVRIN_SYSOP_BINARY;
}

extern "C" char** environ;

// Runs a program to its end with its output thrown away, in the working directory; the time from
// its start to its exit. Exits when it fails (unless its exit code is expected).
double TimeProcess(std::vector<std::string> args, int expectedExit = 0) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    std::exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double ms = Ms(Clock::now() - start);
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != expectedExit) {
    std::fprintf(stderr, "%s %s ended with status %d\n", args[0].c_str(), args[1].c_str(),
                 status);
    std::exit(1);
  }
  return ms;
}

// A figure, its ratio to the read and the goal for that ratio; a goal missed says so.
void Report(const char* what, double ms, double read, double goal, const char* of = "the read") {
  const double ratio = ms / read;
  std::printf("  %-16s %8.2f ms   %6.1f x %s   goal within %.0f x%s\n", what, ms, ratio, of, goal,
              ratio <= goal ? "" : "   GOAL MISSED");
}

}  // namespace

int main() {
  const tavrin::bench::ScratchDirectory scratch;
  const Directory directory = MakeDirectory();
  WriteDirectory(directory);

  using tavrin::sysop::ExportFormat;
  struct Export {
    const char* name;
    ExportFormat format;
    double goal;
  };
  // Goals, as multiples of one read of both files: check looks at every record's bytes and
  // keeps a set of the phones (10). Import parses its CSV,
  // converts and checks every field as the add form would and writes the entries and
  // descriptions a megabyte at a time (250). On the development machine each of them takes from a few tens of
  // milliseconds to a few hundred for the largest directory there can be.
  constexpr double kCheckGoal = 10;
  constexpr double kImportGoal = 250;
  // As whole processes against cat of both files: the tool starts, takes its locks, reads (and
  // for import parses and writes) about what cat reads.
  constexpr double kProcessCheckGoal = 3;
  constexpr double kProcessImportGoal = 15;
  // An import's cost grows with its entries alone, not with what is on file: an entry of the
  // full import costs no more than one of an import an eighth that size, give or take.
  constexpr int kEighth = kEntries / 8;
  constexpr double kPerEntryGoal = 1.5;
  // Every export within 10 x of the read: it is one pass over the bytes read, converting each
  // field once into text of about the files' size.
  const Export exports[] = {{"export csv", ExportFormat::kCsv, 10},
                            {"export json", ExportFormat::kJson, 10},
                            {"export syncterm", ExportFormat::kSyncterm, 10},
                            {"export html", ExportFormat::kHtml, 10}};
  // The exports to import, written once; an import runs in a directory of its own.
  const std::string exportFile = std::filesystem::absolute("export.csv");
  const std::string eighthFile = std::filesystem::absolute("export-eighth.csv");
  const Directory eighth = FirstEntries(directory, kEighth);
  {
    std::ostringstream csv;
    (void)tavrin::sysop::ExportCommand(ExportFormat::kCsv, std::nullopt, csv);
    const std::string text = csv.str();
    std::ofstream(exportFile, std::ios::binary) << text;
    // The header line and the first entries' lines (the generated fields hold no line break).
    std::size_t end = 0;
    for (int line = 0; line <= kEighth; ++line) end = text.find('\n', end) + 1;
    std::ofstream(eighthFile, std::ios::binary) << text.substr(0, end);
  }
  std::vector<double> reads, checks, imports, eighthImports;
  std::vector<std::vector<double>> exported(std::size(exports));
  TimeWholeRead();  // warms the page cache
  for (int i = 0; i < kRepeats; ++i) {
    reads.push_back(TimeWholeRead());
    checks.push_back(Time([] {
      std::ostringstream out;
      if (tavrin::sysop::CheckCommand(out) != 0 || out.str() != "no problems\n") {
        std::fprintf(stderr, "check found problems: %s\n", out.str().substr(0, 200).c_str());
        std::exit(1);
      }
    }));
    for (std::size_t e = 0; e < std::size(exports); ++e) {
      exported[e].push_back(Time([&] {
        CountingBuffer buffer;
        std::ostream out(&buffer);
        if (tavrin::sysop::ExportCommand(exports[e].format, std::nullopt, out) != 0 ||
            buffer.written < static_cast<std::size_t>(kEntries) * 60) {
          std::fprintf(stderr, "%s wrote too little\n", exports[e].name);
          std::exit(1);
        }
      }));
    }
    imports.push_back(TimeImport(directory, exportFile));
    eighthImports.push_back(TimeImport(eighth, eighthFile));
  }

  // Whole processes: cat of both files, then check in the full directory and import of the CSV
  // export into an empty one, each run anew.
  const std::string tool = SysopTool();
  std::vector<double> cats, processChecks, processImports;
  for (int i = 0; i < kRepeats; ++i) {
    cats.push_back(
        TimeProcess({"/bin/cat", tavrin::kDataFileName, tavrin::kLongDescFileName}));
    processChecks.push_back(TimeProcess({tool, "check"}));
    std::filesystem::remove_all("imported");
    std::filesystem::create_directory("imported");
    processImports.push_back(TimeProcess({tool, "-C", "imported", "import", exportFile}));
    if (ReadFile("imported/tavrin.dat") != directory.entries ||
        ReadFile("imported/longdesc.dat") != directory.descriptions) {
      std::fprintf(stderr, "the tool's import did not give the directory back\n");
      std::exit(1);
    }
  }

  const double read = Median(reads);
  std::printf("sysop_commands: %d entries with descriptions, median of %d runs\n", kEntries,
              kRepeats);
  std::printf("  %-16s %8.2f ms\n", "read both files", read);
  Report("check", Median(checks), read, kCheckGoal);
  for (std::size_t e = 0; e < std::size(exports); ++e)
    Report(exports[e].name, Median(exported[e]), read, exports[e].goal);
  Report("import csv", Median(imports), read, kImportGoal);
  const double perEntry = Median(imports) / kEntries;
  const double perEntryEighth = Median(eighthImports) / kEighth;
  const double growth = perEntry / perEntryEighth;
  std::printf(
      "  %-16s %8.2f ms   per entry %.1f us, %.1f us in an import of %d: %.2f x   goal "
      "within %.1f x%s\n",
      "import eighth", Median(eighthImports), perEntry * 1000, perEntryEighth * 1000, kEighth,
      growth, kPerEntryGoal, growth <= kPerEntryGoal ? "" : "   GOAL MISSED");
  const double cat = Median(cats);
  std::printf("  as whole processes of %s:\n", tool.c_str());
  std::printf("  %-16s %8.2f ms\n", "cat both files", cat);
  Report("check", Median(processChecks), cat, kProcessCheckGoal, "cat");
  Report("import csv", Median(processImports), cat, kProcessImportGoal, "cat");
  return 0;
}

// Times reading the public 720-board list in each terminal's format (the file read, its format
// told, every entry checked and the boards gathered), and writing the boards back in each, the
// median of several runs printed beside its goal of 50 ms.

#include <cstdio>
#include <string>
#include <vector>

#include "directory_bench.h"
#include "support/phonebook_data.h"
#include "sysop/phonebook.h"

namespace {

using tavrin::bench::Clock;
using tavrin::bench::Median;
using tavrin::bench::Ms;
using namespace tavrin::sysop;

constexpr int kRepeats = 15;
constexpr double kGoalMs = 50;

struct File {
  const char* name;
  PhonebookFormat format;
};
constexpr File kFiles[] = {
    {"internet-bbs-list.syncterm.lst", PhonebookFormat::kSyncterm},
    {"internet-bbs-list.qodem.ini", PhonebookFormat::kQodem},
    {"internet-bbs-list.magiterm.ini", PhonebookFormat::kMagiterm},
    {"internet-bbs-list.etherterm.xml", PhonebookFormat::kEtherterm},
};

void Report(const char* what, std::string_view format, double ms) {
  std::printf("  %-6s %-10s %8.2f ms   goal within %.0f ms%s\n", what, std::string(format).c_str(),
              ms, kGoalMs, ms <= kGoalMs ? "" : "   GOAL MISSED");
}

}  // namespace

int main() {
  const auto dir = tavrin::test::PhonebookDataDir(TAVRIN_SOURCE_DIR);
  if (dir.empty()) {
    std::printf("phonebook_import: the shared BBS list is not beside the source tree; skipped\n");
    return 0;
  }
  std::printf("phonebook_import: the 720-board public list, median of %d runs\n", kRepeats);
  std::vector<PhonebookBoard> boards;
  for (const File& f : kFiles) {
    std::vector<double> runs;
    for (int i = 0; i < kRepeats; ++i) {
      const auto start = Clock::now();
      const PhonebookReadResult r = ReadPhonebookFile((dir / f.name).string());
      runs.push_back(Ms(Clock::now() - start));
      if (!r.read || r.read->format != f.format || r.read->boards.size() < 600) {
        std::fprintf(stderr, "%s was not read as %s: %s\n", f.name,
                     std::string(FormatName(f.format)).c_str(), r.problem.c_str());
        return 1;
      }
      if (boards.empty()) boards = r.read->boards;
    }
    Report("read", FormatName(f.format), Median(runs));
  }
  for (const File& f : kFiles) {
    std::vector<double> runs;
    for (int i = 0; i < kRepeats; ++i) {
      const auto start = Clock::now();
      const PhonebookWrite w = WritePhonebook(boards, f.format);
      runs.push_back(Ms(Clock::now() - start));
      if (w.text.size() < boards.size() * 20) {
        std::fprintf(stderr, "%s wrote too little\n", std::string(FormatName(f.format)).c_str());
        return 1;
      }
    }
    Report("write", FormatName(f.format), Median(runs));
  }
  return 0;
}

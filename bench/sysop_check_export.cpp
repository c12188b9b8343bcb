// Times the sysop tool's check and export of a full directory (32,767 entries, each with its
// description) against reading both files whole, in the same run. Both commands read the files
// once under their locks and then work in memory, so their cost should stay within a small
// factor of that one read.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/data_file.h"
#include "app/records.h"
#include "sysop/commands.h"
#include "sysop/export.h"

namespace {

using tavrin::BbsRecord;
using tavrin::LongDescRecord;
using Clock = std::chrono::steady_clock;

constexpr int kEntries = 32767;
constexpr int kRepeats = 5;

void WriteFile(const char* name, const std::string& bytes) {
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::perror(name);
    std::exit(1);
  }
  std::fclose(f);
}

// A full directory that check finds nothing wrong with: distinct phones, menu codes, a
// description of two lines for every entry at its own slot.
void WriteDirectory() {
  const char* bauds[] = {"300", "1200", "2400", "9600", "19200", "V32"};
  const char* types[] = {"GAP", "WCAT", "PCB", "RBBS", "QBBS", "WWIV", "OTHER"};
  std::string entries;
  std::string descriptions;
  for (int n = 1; n <= kEntries; ++n) {
    BbsRecord r;
    r.refNumber = static_cast<std::int16_t>(n);
    r.name = tavrin::FitField("Board number " + std::to_string(n), 20);
    r.city = tavrin::FitField("City " + std::to_string(n % 500), 15);
    r.state = "TX";
    r.maxBaud = tavrin::FitField(bauds[n % 6], 5);
    char phone[11];
    std::snprintf(phone, sizeof phone, "%03u555%04u", 200u + static_cast<unsigned>(n) / 10000u,
                  static_cast<unsigned>(n) % 10000u);
    r.phone = phone;
    r.bbsType = tavrin::FitField(types[n % 7], 5);
    r.enteredBy = tavrin::FitField("A. Caller", 32);
    r.dateEntered = tavrin::FitField("103089", 10);
    const auto e = tavrin::EncodeBbsRecord(r);
    entries.append(e.begin(), e.end());
    LongDescRecord d;
    d.refNumber = r.refNumber;
    d.lines = {tavrin::FitField("Files, mail and doors on board " + std::to_string(n) + ".", 71),
               tavrin::FitField("Open all night, every night, for callers at any speed.", 71),
               tavrin::FitField("", 71)};
    const auto b = tavrin::EncodeLongDesc(d);
    descriptions.append(b.begin(), b.end());
  }
  WriteFile(tavrin::kDataFileName, entries);
  WriteFile(tavrin::kLongDescFileName, descriptions);
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Both files read whole with read() into buffers.
double TimeWholeRead() {
  const std::size_t expected = static_cast<std::size_t>(kEntries) * BbsRecord::kSize +
                               static_cast<std::size_t>(kEntries) * LongDescRecord::kSize;
  std::vector<char> buffer(expected + 4096);
  const auto start = Clock::now();
  std::size_t total = 0;
  for (const char* name : {tavrin::kDataFileName, tavrin::kLongDescFileName}) {
    const int fd = open(name, O_RDONLY);
    for (;;) {
      const ssize_t got = read(fd, buffer.data() + total, buffer.size() - total);
      if (got <= 0) break;
      total += static_cast<std::size_t>(got);
    }
    close(fd);
  }
  const auto elapsed = Clock::now() - start;
  if (total != expected) {
    std::fprintf(stderr, "short read: %zu bytes\n", total);
    std::exit(1);
  }
  return Ms(elapsed);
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

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A figure, its ratio to the read and the goal for that ratio; a goal missed says so.
void Report(const char* what, double ms, double read, double goal) {
  const double ratio = ms / read;
  std::printf("  %-16s %8.2f ms   %6.1f x the read   goal within %.0f x%s\n", what, ms, ratio, goal,
              ratio <= goal ? "" : "   GOAL MISSED");
}

}  // namespace

int main() {
  const auto home = std::filesystem::current_path();
  std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-bench-XXXXXX");
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::filesystem::current_path(pattern);
  WriteDirectory();

  using tavrin::sysop::ExportFormat;
  struct Export {
    const char* name;
    ExportFormat format;
    double goal;
  };
  // Goals, as multiples of one read of both files: check looks at every record's bytes and
  // keeps a set of the phones (10); an export converts every field to UTF-8 and writes text of
  // about the files' size with its own markup (25, HTML 30); JSON goes through nlohmann-json's
  // object and serializer for every entry (60). On the development machine each of them is a
  // few tens of milliseconds for the largest directory the format allows.
  constexpr double kCheckGoal = 10;
  const Export exports[] = {{"export csv", ExportFormat::kCsv, 25},
                            {"export json", ExportFormat::kJson, 60},
                            {"export syncterm", ExportFormat::kSyncterm, 25},
                            {"export html", ExportFormat::kHtml, 30}};
  std::vector<double> reads, checks;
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
  }

  const double read = Median(reads);
  std::printf("sysop_check_export: %d entries with descriptions, median of %d runs\n", kEntries,
              kRepeats);
  std::printf("  %-16s %8.2f ms\n", "read both files", read);
  Report("check", Median(checks), read, kCheckGoal);
  for (std::size_t e = 0; e < std::size(exports); ++e)
    Report(exports[e].name, Median(exported[e]), read, exports[e].goal);

  std::filesystem::current_path(home);
  std::filesystem::remove_all(pattern);
  return 0;
}

// Times a search that matches nothing over a full directory of 32,767 entries against reading
// tavrin.dat whole, in the same run. A search reads every record in order, so its cost should
// stay within a small factor of one pass over the file's bytes.

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "app/bbs_app.h"
#include "directory/data_file.h"
#include "directory/records.h"
#include "directory_bench.h"
#include "door/door.h"
#include "support/app_access.h"
#include "support/fakes.h"

namespace {

using tavrin::BbsRecord;
using tavrin::bench::Clock;
using tavrin::bench::Median;
using tavrin::bench::Ms;

constexpr int kEntries = tavrin::bench::kFullDirectory;
constexpr int kRepeats = 7;

void WriteDirectory() {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(kEntries) * BbsRecord::kSize);
  for (int n = 1; n <= kEntries; ++n) {
    auto record = tavrin::EncodeBbsRecord(tavrin::bench::Board(n));
    bytes.append(record.begin(), record.end());
  }
  tavrin::bench::WriteFile(tavrin::kDataFileName, bytes);
}

// One pass over the file's bytes with read() into a buffer.
double TimeWholeRead() {
  return tavrin::bench::TimeWholeRead({tavrin::kDataFileName},
                                      static_cast<std::size_t>(kEntries) * BbsRecord::kSize);
}

// The searches' own loop: every record read and tested, nothing shown.
// Kept out of line so that a profile can tell its cost apart.
[[gnu::noinline]] double TimeBareScan() {
  tavrin::DataFile data;
  auto start = Clock::now();
  const std::int32_t count = data.OpenDataFile();
  int matches = 0;
  for (std::int32_t n = 1; n <= count;) {
    const std::span<const std::uint8_t> block = data.EntriesFrom(n);
    for (std::size_t at = 0; at < block.size(); at += BbsRecord::kSize, ++n) {
      const std::span<const std::uint8_t, BbsRecord::kSize> entry(block.data() + at,
                                                                  BbsRecord::kSize);
      if (tavrin::ViewBbsRecord(entry).phone.substr(0, 3) == "999") ++matches;
    }
  }
  data.Close();
  auto elapsed = Clock::now() - start;
  if (count != kEntries || matches != 0) {
    std::fprintf(stderr, "unexpected scan: %d records, %d matches\n", count, matches);
    std::exit(1);
  }
  return Ms(elapsed);
}

// A whole area-code search through the door on fakes: a local caller in plain mode types 999,
// nothing matches, and a key ends the "Sorry, No Matches Found." pause.
struct FakeDoor {
  tavrin::test::FakeClock clock;
  tavrin::test::FakeKeyboard keyboard;
  tavrin::test::FakeView view;
  tavrin::LocalConsole console{keyboard, &view};
  tavrin::test::FakeLineOpener opener;
  tavrin::SerialPort serial{opener, clock};
  tavrin::test::FakeRunner runner;
  tavrin::Door door{tavrin::DoorServices{clock, console, serial, runner}};

  FakeDoor() {
    door.caller.callerName = "A. CALLER";
    door.caller.minutesAtEntry = 600;
    door.caller.pageLength = 23;
    tavrin::SessionState& i = door.info;
    i.bbsName = "Bench BBS";
    i.localMode = 1;
    door.PrepareFixedTexts();
    i.doorStartTime = i.timeOfLastCheck = door.DoorClock();
    i.lastActivityTime = i.doorStartTime;
  }
};

double TimeSearch(FakeDoor& fake, tavrin::BbsApp& app) {
  fake.keyboard.Type("999\r ");
  tavrin::test::Data(app).OpenDataFile();
  auto start = Clock::now();
  app.SearchByAreaCode();
  auto elapsed = Clock::now() - start;
  tavrin::test::Data(app).Close();
  if (tavrin::test::Listing(app).matchesShown != 0 || !fake.keyboard.keys.empty()) {
    std::fprintf(stderr, "the search did not run as expected\n");
    std::exit(1);
  }
  return Ms(elapsed);
}

}  // namespace

int main() {
  const tavrin::bench::ScratchDirectory scratch;
  WriteDirectory();

  FakeDoor fake;
  tavrin::BbsApp app(fake.door);
  std::vector<double> reads, scans, searches;
  TimeWholeRead();  // warms the page cache
  for (int i = 0; i < kRepeats; ++i) {
    reads.push_back(TimeWholeRead());
    scans.push_back(TimeBareScan());
    searches.push_back(TimeSearch(fake, app));
  }

  const double read = Median(reads);
  const double scan = Median(scans);
  const double search = Median(searches);
  std::printf("search_scan: %d entries, %zu bytes, median of %d runs\n", kEntries,
              static_cast<std::size_t>(kEntries) * BbsRecord::kSize, kRepeats);
  // A search reads every record once, as the read does; what it adds, a look at the field it
  // tests, should not cost half as much again.
  constexpr double kGoal = 1.5;
  auto goal = [&](double ratio) { return ratio <= kGoal ? "" : "   GOAL MISSED"; };
  std::printf("  read whole file     %8.3f ms\n", read);
  std::printf("  scan (stored bytes) %8.3f ms   ratio scan/read   %.2f   goal within %.1f x%s\n",
              scan, scan / read, kGoal, goal(scan / read));
  std::printf("  SearchByAreaCode    %8.3f ms   ratio search/read %.2f   goal within %.1f x%s\n",
              search, search / read, kGoal, goal(search / read));
  return 0;
}

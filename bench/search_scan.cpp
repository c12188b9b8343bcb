// Times a search that matches nothing over a full directory of 32,767 entries against reading
// tavrin.dat whole, in the same run. A search reads every record in order, so its cost should
// stay within a small factor of one pass over the file's bytes.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "app/bbs_app.h"
#include "app/data_file.h"
#include "app/records.h"
#include "door/door.h"
#include "support/fakes.h"

namespace {

using tavrin::BbsRecord;
using Clock = std::chrono::steady_clock;

constexpr int kEntries = 32767;
constexpr int kRepeats = 7;

void WriteDirectory() {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(kEntries) * BbsRecord::kSize);
  const char* bauds[] = {"300", "1200", "2400", "9600", "19200", "V32"};
  const char* types[] = {"GAP", "WCAT", "PCB", "RBBS", "QBBS", "WWIV", "OTHER"};
  for (int n = 1; n <= kEntries; ++n) {
    BbsRecord r;
    r.refNumber = static_cast<std::int16_t>(n);
    r.name = tavrin::FitField("Board number " + std::to_string(n), 20);
    r.city = tavrin::FitField("City " + std::to_string(n % 500), 15);
    r.state = "TX";
    r.maxBaud = tavrin::FitField(bauds[n % 6], 5);
    char phone[11];
    std::snprintf(phone, sizeof phone, "%03u555%04u", 200u + static_cast<unsigned>(n) % 700u,
                  static_cast<unsigned>(n) % 10000u);
    r.phone = phone;
    r.bbsType = tavrin::FitField(types[n % 7], 5);
    r.enteredBy = tavrin::FitField("A. Caller", 32);
    r.dateEntered = tavrin::FitField("103089", 10);
    auto record = tavrin::EncodeBbsRecord(r);
    bytes.insert(bytes.end(), record.begin(), record.end());
  }
  std::FILE* f = std::fopen(tavrin::kDataFileName, "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::perror("writing tavrin.dat");
    std::exit(1);
  }
  std::fclose(f);
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// One pass over the file's bytes with read() into a buffer.
double TimeWholeRead() {
  std::vector<char> buffer(static_cast<std::size_t>(kEntries) * BbsRecord::kSize + 4096);
  auto start = Clock::now();
  int fd = open(tavrin::kDataFileName, O_RDONLY);
  std::size_t total = 0;
  for (;;) {
    ssize_t got = read(fd, buffer.data() + total, buffer.size() - total);
    if (got <= 0) break;
    total += static_cast<std::size_t>(got);
  }
  close(fd);
  auto elapsed = Clock::now() - start;
  if (total != static_cast<std::size_t>(kEntries) * BbsRecord::kSize) {
    std::fprintf(stderr, "short read: %zu bytes\n", total);
    std::exit(1);
  }
  return Ms(elapsed);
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
  app.data.OpenDataFile();
  auto start = Clock::now();
  app.SearchByAreaCode();
  auto elapsed = Clock::now() - start;
  app.data.Close();
  if (app.listing.matchesShown != 0 || !fake.keyboard.keys.empty()) {
    std::fprintf(stderr, "the search did not run as expected\n");
    std::exit(1);
  }
  return Ms(elapsed);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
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

  std::filesystem::current_path(home);
  std::filesystem::remove_all(pattern);
  return 0;
}

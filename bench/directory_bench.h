#pragma once

// What the benchmarks over a full directory share: a scratch directory to work in, the
// directory's files written and read whole, and the median of repeated runs.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "directory/records.h"

namespace tavrin::bench {

using Clock = std::chrono::steady_clock;

// The largest directory the reference numbers allow.
inline constexpr int kFullDirectory = 32767;

// Board n of a full directory: distinct phones (none in area code 999), codes of the menus, and
// reference number n.
inline BbsRecord Board(int n) {
  static const char* const bauds[] = {"300", "1200", "2400", "9600", "19200", "V32"};
  static const char* const types[] = {"GAP", "WCAT", "PCB", "RBBS", "QBBS", "WWIV", "OTHER"};
  BbsRecord r;
  r.refNumber = static_cast<std::int16_t>(n);
  r.name = FitField("Board number " + std::to_string(n), BbsRecord::kNameWidth);
  r.city = FitField("City " + std::to_string(n % 500), BbsRecord::kCityWidth);
  r.state = "TX";
  r.maxBaud = FitField(bauds[n % 6], BbsRecord::kMaxBaudWidth);
  char phone[16];
  std::snprintf(phone, sizeof phone, "%03u555%04u", 200u + static_cast<unsigned>(n) / 10000u,
                static_cast<unsigned>(n) % 10000u);
  r.phone = phone;
  r.bbsType = FitField(types[n % 7], BbsRecord::kBbsTypeWidth);
  r.enteredBy = FitField("A. Caller", BbsRecord::kEnteredByWidth);
  r.dateEntered = FitField("103089", BbsRecord::kDateWidth);
  return r;
}

inline double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A new directory under the system's temporary directory, the working directory for as long as
// this object lives; removed with everything in it afterwards.
class ScratchDirectory {
 public:
  ScratchDirectory() : home_(std::filesystem::current_path()) {
    path_ = (std::filesystem::temp_directory_path() / "tavrin-bench-XXXXXX").string();
    if (::mkdtemp(path_.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(path_);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

 private:
  std::filesystem::path home_;
  std::string path_;
};

inline void WriteFile(const char* name, const std::string& bytes) {
  std::FILE* f = std::fopen(name, "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    std::perror(name);
    std::exit(1);
  }
  std::fclose(f);
}

// The files read whole, one after the other, with read() into one buffer: the least any command
// that looks at every record must do. Exits when they do not hold expected bytes together.
inline double TimeWholeRead(std::initializer_list<const char*> names, std::size_t expected) {
  std::vector<char> buffer(expected + 4096);
  const auto start = Clock::now();
  std::size_t total = 0;
  for (const char* name : names) {
    const int fd = ::open(name, O_RDONLY);
    for (;;) {
      const ssize_t got = ::read(fd, buffer.data() + total, buffer.size() - total);
      if (got <= 0) break;
      total += static_cast<std::size_t>(got);
    }
    ::close(fd);
  }
  const auto elapsed = Clock::now() - start;
  if (total != expected) {
    std::fprintf(stderr, "short read: %zu bytes\n", total);
    std::exit(1);
  }
  return Ms(elapsed);
}

}  // namespace tavrin::bench

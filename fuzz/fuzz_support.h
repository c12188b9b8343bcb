#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "door/door.h"
#include "support/failure_code.h"
#include "support/fakes.h"

namespace tavrin::fuzz {

// A door on the test fakes: a fake clock, keyboard, screen view, caller line and program
// runner. Nothing is read from or drawn on a real terminal.
struct DoorOnFakes {
  test::FakeClock clock;
  test::FakeKeyboard keyboard;
  test::FakeView view;
  LocalConsole console{keyboard, &view};
  test::FakeLineOpener opener;
  SerialPort serial{opener, clock};
  test::FakeRunner runner;
  Door door{DoorServices{clock, console, serial, runner}};

  // The caller's line the port opened last.
  test::FakeLine& Line() { return *opener.line; }
};

// One scratch directory for the whole fuzzing process, removed when the process ends normally.
// The targets write files on every run, so a RAM-backed /dev/shm is taken when there is one.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::error_code ec;
    const std::filesystem::path base =
        std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0
            ? std::filesystem::path("/dev/shm")
            : std::filesystem::temp_directory_path();
    std::string pattern = (base / "tavrin-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

  // Writes bytes exactly as given to name in the directory, replacing it; returns its path.
  std::string Write(std::string_view name, std::string_view bytes) const {
    const std::string path = File(name);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    if (std::fclose(f) != 0) std::abort();
    return path;
  }

 private:
  std::string path_;
};

inline const ScratchDirectory& Scratch() {
  static const ScratchDirectory dir;
  return dir;
}

// Makes the scratch directory the working directory for one run, for code that opens its files
// by name as the door does, and goes back afterwards so libFuzzer's relative paths still work.
class InScratch {
 public:
  InScratch() : previous_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (previous_ < 0 || ::chdir(Scratch().Path().c_str()) != 0) std::abort();
  }
  ~InScratch() {
    if (::fchdir(previous_) != 0) std::abort();
    ::close(previous_);
  }
  InScratch(const InScratch&) = delete;
  InScratch& operator=(const InScratch&) = delete;

 private:
  int previous_;
};

// Stops the run at a broken invariant, so libFuzzer keeps the input that broke it.
inline void Expect(bool holds) {
  if (!holds) __builtin_trap();
}

// An input that says how its bytes are to be cut: one byte n, then n % 16 + 1 chunk bytes, then
// the bytes. A chunk byte's low nibble is the length of its piece (0 to 15), its high nibble the
// gap in time before it for a target that keeps time; the chunk bytes are used in turn until the
// bytes run out, and when every length is 0 the bytes go one by one.
class ChunkedInput {
 public:
  // nullopt for an input too short to hold its chunk bytes.
  static std::optional<ChunkedInput> Parse(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return std::nullopt;
    const std::size_t chunkCount = data[0] % 16 + 1;
    if (size < 1 + chunkCount) return std::nullopt;
    return ChunkedInput(std::span(data + 1, chunkCount),
                        std::string_view(reinterpret_cast<const char*>(data + 1 + chunkCount),
                                         size - 1 - chunkCount));
  }

  std::string_view Bytes() const { return bytes_; }

  // Calls feed(piece, chunk) for every piece in order, the empty ones included.
  template <class F>
  void ForEachPiece(F feed) const {
    for (std::size_t i = 0, at = 0; at < bytes_.size(); ++i) {
      const std::uint8_t chunk = chunks_[i % chunks_.size()];
      const std::string_view piece = bytes_.substr(at, anyLength_ ? chunk & 0x0F : 1);
      at += piece.size();
      feed(piece, chunk);
    }
  }

  struct Timing {
    std::int64_t endMs;     // the time of the last piece
    bool allWithinTimeout;  // every piece came less than timeoutMs after the one before
  };
  // Calls feed(piece, nowMs) for every piece, the clock moved on before each by its chunk's
  // gap in steps of stepMs from 0.
  template <class F>
  Timing FeedAtTimes(std::int64_t stepMs, std::int64_t timeoutMs, F feed) const {
    Timing timing{0, true};
    std::int64_t lastFeedMs = -1;
    ForEachPiece([&](std::string_view piece, std::uint8_t chunk) {
      timing.endMs += (chunk >> 4) * stepMs;
      if (!piece.empty()) {
        if (lastFeedMs >= 0 && timing.endMs - lastFeedMs >= timeoutMs)
          timing.allWithinTimeout = false;
        lastFeedMs = timing.endMs;
      }
      feed(piece, timing.endMs);
    });
    return timing;
  }

 private:
  ChunkedInput(std::span<const std::uint8_t> chunks, std::string_view bytes)
      : chunks_(chunks), bytes_(bytes) {
    for (const std::uint8_t chunk : chunks_) anyLength_ = anyLength_ || (chunk & 0x0F) != 0;
  }

  std::span<const std::uint8_t> chunks_;
  std::string_view bytes_;
  bool anyLength_ = false;  // some chunk byte gives a length other than 0
};

// Draws the three status pages from whatever the host's files put into the door state: they
// stay on the two status rows, and the caller's rows and cursor are left as they were.
inline void CheckStatusPages(DoorOnFakes& d) {
  d.console.WriteLocal("Caller text on the first row.\r\n\r\nAnd on the third, ");
  std::string before;
  for (int row = 0; row < ScreenGrid::kCallerRows; ++row) before += d.console.Grid().RowText(row);
  const std::uint16_t cursor = d.console.GetCursor();
  for (const StatusPage page :
       {StatusPage::kCaller, StatusPage::kKeys, StatusPage::kCallerDetails}) {
    d.door.DrawStatus(page);
    std::string after;
    for (int row = 0; row < ScreenGrid::kCallerRows; ++row) after += d.console.Grid().RowText(row);
    Expect(after == before && d.console.GetCursor() == cursor);
  }
}

// Anything FailureCode's f throws other than a run-time failure, a DoorExit included, ends the
// run as a finding.
using test::FailureCode;

}  // namespace tavrin::fuzz

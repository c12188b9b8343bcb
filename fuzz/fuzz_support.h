#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "door/door.h"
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

// Draws the three status pages from whatever the host's files put into the door state: they
// stay on the two status rows, and the caller's rows and cursor are left as they were.
inline void CheckStatusPages(DoorOnFakes& d) {
  d.console.WriteLocal("Caller text on the first row.\r\n\r\nAnd on the third, ");
  std::string before;
  for (int row = 0; row < ScreenGrid::kCallerRows; ++row) before += d.console.Grid().RowText(row);
  const std::uint16_t cursor = d.console.GetCursor();
  for (std::int16_t page : {0, 2, 4}) {
    d.door.DrawStatus(page);
    std::string after;
    for (int row = 0; row < ScreenGrid::kCallerRows; ++row) after += d.console.Grid().RowText(row);
    Expect(after == before && d.console.GetCursor() == cursor);
  }
}

// Runs f and gives the code of the run-time failure it raised, or 0. Anything else it throws,
// a DoorExit included, is left to end the run as a finding.
template <class F>
int FailureCode(F f) {
  try {
    f();
  } catch (const RuntimeFailure& failure) {
    return failure.code;
  }
  return 0;
}

}  // namespace tavrin::fuzz

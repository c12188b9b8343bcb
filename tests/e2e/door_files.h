#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::test {

inline std::string ReadWholeFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteWholeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What the caller receives of the opening screen of dir: one new line, the normal colour in
// colour mode, the file as stored with a first-byte marker sent as byte 0 and a screen clear in
// its first line followed by a cursor home, and one new line after.
inline std::string ExpectedOpening(const std::filesystem::path& dir, bool colour) {
  std::filesystem::path file = dir / "tavrin";
  if (colour && std::filesystem::exists(dir / "tavrinG")) file = dir / "tavrinG";
  if (!std::filesystem::exists(file)) return "";
  std::string body = ReadWholeFile(file);
  if (!body.empty() && (body[0] == '{' || body[0] == '@')) body[0] = '\0';
  const std::size_t clear = body.substr(0, body.find('\n')).find("\x1b[2J");
  if (clear != std::string::npos) body.insert(clear + 4, "\x1b[H");
  return "\r\n" + std::string(colour ? "\x1b[0;1;33m" : "") + body + "\r\n";
}

// The lines of a CR LF text file, each without its line end (a lone LF ends a line too).
inline std::vector<std::string> ReadCrLfLines(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Writes the lines to p, each ended by CR LF, replacing what it held.
inline void WriteCrLfLines(const std::filesystem::path& p, const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  WriteWholeFile(p, bytes);
}

// What a door directory holds, as found on disk.
struct DirectoryCounts {
  std::size_t entries = 0;
  std::size_t descriptions = 0;
};

// The directory files as every writer must leave them, whatever ended the run: tavrin.dat and
// longdesc.dat hold whole records only (101 and 215 bytes), entry n carries reference number n
// (little-endian int16 at offset 99), no two entries share a phone number (offset 42, 10
// bytes), and every description (reference number at offset 0) stands at its own entry's
// slot: description n carries number n, so it names an existing entry and no entry has two.
inline ::testing::AssertionResult WholeAndNumbered(const std::filesystem::path& dir,
                                                   DirectoryCounts* counts = nullptr) {
  constexpr std::size_t kEntrySize = 101;
  constexpr std::size_t kDescSize = 215;
  const std::string dat = ReadWholeFile(dir / "tavrin.dat");
  const std::string desc = ReadWholeFile(dir / "longdesc.dat");
  if (dat.size() % kEntrySize != 0)
    return ::testing::AssertionFailure() << "tavrin.dat is " << dat.size() << " bytes";
  if (desc.size() % kDescSize != 0)
    return ::testing::AssertionFailure() << "longdesc.dat is " << desc.size() << " bytes";
  auto int16At = [](const std::string& bytes, std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                     (static_cast<std::uint8_t>(bytes[at + 1]) << 8));
  };
  const std::size_t entries = dat.size() / kEntrySize;
  std::set<std::string> phones;
  for (std::size_t i = 0; i < entries; ++i) {
    const std::int16_t ref = int16At(dat, i * kEntrySize + 99);
    if (ref != static_cast<std::int16_t>(i + 1))
      return ::testing::AssertionFailure() << "entry " << i + 1 << " carries number " << ref;
    const std::string phone = dat.substr(i * kEntrySize + 42, 10);
    if (!phones.insert(phone).second)
      return ::testing::AssertionFailure() << "phone " << phone << " is stored twice";
  }
  const std::size_t descriptions = desc.size() / kDescSize;
  std::set<std::int16_t> described;
  for (std::size_t i = 0; i < descriptions; ++i) {
    const std::int16_t ref = int16At(desc, i * kDescSize);
    if (ref < 1 || static_cast<std::size_t>(ref) > entries)
      return ::testing::AssertionFailure()
             << "description " << i + 1 << " carries number " << ref << " of " << entries;
    if (!described.insert(ref).second)
      return ::testing::AssertionFailure() << "entry " << ref << " has two descriptions";
    if (ref != static_cast<std::int16_t>(i + 1))
      return ::testing::AssertionFailure() << "description " << i + 1 << " carries number " << ref;
  }
  if (counts != nullptr) *counts = {entries, descriptions};
  return ::testing::AssertionSuccess();
}

// Runs run(0) ... run(n - 1) on at most maxAtOnce threads at a time. Each door run spends most
// of its time waiting (for the door's output, for its one-second goodbye), so many of them
// share the machine well. run must report through EXPECT_/ASSERT_ (thread-safe in GoogleTest).
template <class Run>
void RunConcurrently(std::size_t n, std::size_t maxAtOnce, Run run) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  const std::size_t count = std::min(n, maxAtOnce);
  threads.reserve(count);
  for (std::size_t t = 0; t < count; ++t) {
    threads.emplace_back([&] {
      for (std::size_t i = next++; i < n; i = next++) run(i);
    });
  }
  for (std::thread& t : threads) t.join();
}

}  // namespace tavrin::test

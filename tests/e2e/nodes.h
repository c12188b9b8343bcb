#pragma once

#include <barrier>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

#include "e2e/door_files.h"

namespace tavrin::test {

inline constexpr std::size_t kDemoDropFileNameLine = 9;  // 0-based: line 10 holds the caller's name

// A seat at a barrier that every node passes at the same points of its dialogue. A node that
// fails gives up its seat on the way out, so the others are not left waiting for it.
class Seat {
 public:
  explicit Seat(std::barrier<>& barrier) : barrier_(barrier) {}
  ~Seat() { barrier_.arrive_and_drop(); }
  Seat(const Seat&) = delete;
  Seat& operator=(const Seat&) = delete;
  void Wait() { barrier_.arrive_and_wait(); }

 private:
  std::barrier<>& barrier_;
};

inline std::string CallerName(std::size_t node) {
  return "Node " + std::to_string(node) + " Caller";
}

// Gives node its own drop-file directory (a copy of the demo's DOOR.SYS naming its own caller)
// and its own configuration file naming it, with that directory as the node's archive
// directory too (the host's per-node download area); the door directory and its files are
// shared.
inline void AddNode(const std::filesystem::path& dir, std::size_t node) {
  const std::filesystem::path dropDir = dir / ("node" + std::to_string(node));
  std::filesystem::create_directory(dropDir);
  std::ifstream in(dir / "DOOR.SYS", std::ios::binary);
  std::string sys;
  std::string line;
  for (std::size_t n = 0; std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    sys += (n == kDemoDropFileNameLine ? CallerName(node) : line) + "\r\n";
  }
  WriteWholeFile(dropDir / "DOOR.SYS", sys);
  WriteWholeFile(dir / ("node" + std::to_string(node) + ".cnf"),
                 dropDir.string() + "\r\nLone Cypress BBS\r\n0\r\n" + dropDir.string() + "\r\n");
}

}  // namespace tavrin::test

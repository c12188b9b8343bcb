#pragma once

#include <array>
#include <barrier>
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/dialogue.h"
#include "e2e/door_files.h"
#include "support/expected_text.h"

namespace tavrin::test {

inline constexpr std::size_t kDemoDropFileNameLine = 9;  // 0-based: line 10 holds the caller's name

// A seat at a barrier that every node passes at the same points of its dialogue. A node that
// fails gives up its seat on the way out, so the others are not left waiting for it.
template <class Barrier = std::barrier<>>
class Seat {
 public:
  explicit Seat(Barrier& barrier) : barrier_(barrier) {}
  ~Seat() { barrier_.arrive_and_drop(); }
  Seat(const Seat&) = delete;
  Seat& operator=(const Seat&) = delete;
  void Wait() { barrier_.arrive_and_wait(); }

 private:
  Barrier& barrier_;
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
  std::vector<std::string> lines = ReadCrLfLines(dir / "DOOR.SYS");
  if (lines.size() > kDemoDropFileNameLine) lines[kDemoDropFileNameLine] = CallerName(node);
  WriteCrLfLines(dropDir / "DOOR.SYS", lines);
  WriteWholeFile(dir / ("node" + std::to_string(node) + ".cnf"),
                 dropDir.string() + "\r\nLone Cypress BBS\r\n0\r\n" + dropDir.string() + "\r\n");
}

// What a node types into the add form for one of its boards, from the main menu up to the save
// question: the board's phone, a name made of node and board, Concord NH, and the last speed
// and software on their menus. The steps point into the form, so it outlives their playing.
class BoardForm {
 public:
  BoardForm(std::string phone, std::size_t node, std::size_t board)
      : phone_(std::move(phone)),
        lastDigits_(phone_.substr(6)),
        name_("N" + std::to_string(node) + " B" + std::to_string(board) + "\r") {}
  BoardForm(const BoardForm&) = delete;
  BoardForm& operator=(const BoardForm&) = delete;

  std::array<DialogueStep, 9> Steps() const {
    return {{
        {"main menu", kMainPrompt, "a\r"},
        {"add confirmation", kAddConfirmation, "\r"},
        {"phone number", kPhonePrompt, phone_},
        {"phone number, all ten in", lastDigits_, "\r"},
        {"name", kEnterName, name_},
        {"city", kEnterCity, "Concord\r"},
        {"state", kEnterState, "nh\r"},
        {"speed menu", kSelectionPrompt, "e\r"},
        {"software menu", kSelectionPrompt, "f\r"},
    }};
  }

 private:
  std::string phone_;
  std::string lastDigits_;
  std::string name_;
};

}  // namespace tavrin::test

#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sysop/address.h"

namespace tavrin::sysop {

// The dialing directories of the terminals callers use today.
enum class PhonebookFormat { kSyncterm, kQodem, kMagiterm, kEtherterm };

// "SyncTERM", "Qodem", "MagiTerm", "EtherTerm".
std::string_view FormatName(PhonebookFormat format);

// A board as the phonebooks know it, whatever the terminal: its name (UTF-8), its internet
// services, and the phone number and comment where the format keeps them.
struct PhonebookBoard {
  std::string name;
  std::vector<ServiceAddress> services;
  std::string phone;    // empty: no modem entry
  std::string comment;  // empty: none

  friend bool operator==(const PhonebookBoard&, const PhonebookBoard&) = default;
};

// An entry of a phonebook that was not taken, by its name and why.
struct RefusedEntry {
  std::string name;
  std::string reason;
};

struct PhonebookRead {
  PhonebookFormat format = PhonebookFormat::kSyncterm;
  std::vector<PhonebookBoard> boards;
  std::vector<RefusedEntry> refused;
};

// The phonebook read, or the reason no entry of it can be read.
struct PhonebookReadResult {
  std::optional<PhonebookRead> read;
  std::string problem;  // when read is empty
};

// The format of a phonebook told by what it holds (never by the file's name), or empty when
// it is none of the four.
std::optional<PhonebookFormat> DetectPhonebookFormat(std::string_view text);

// Reads a phonebook of any of the four formats. An entry that does not make a service or a
// phone is refused with its reason, and the rest are read. Entries named "Name" and
// "Name (SSH)" (or "(RLogin)", "(Telnet 2)", "(Modem)") on the same host make one board of
// several services; "Name (SSH)" alone makes the board "Name". Each service is kept once.
PhonebookReadResult ParsePhonebook(std::string_view text);

// The largest phonebook file read: far above any real list (the 720-board list is 333 KB in
// its largest format), small enough that a wrong file cannot take the machine's memory.
inline constexpr std::size_t kMaxPhonebookBytes = 16u << 20;

// Reads a phonebook file: a regular file (never a FIFO or device, opened without waiting) of at
// most maxBytes.
PhonebookReadResult ReadPhonebookFile(const std::string& path,
                                      std::size_t maxBytes = kMaxPhonebookBytes);

// A phonebook written for a terminal, and what of the boards it could not hold (a phone in a
// format without modem entries, an RLogin service where the terminal has none, a comment), one
// line each, naming the board.
struct PhonebookWrite {
  std::string text;
  std::vector<std::string> leftOut;
};

// One entry per service and one modem entry for a phone where the format has them. The first
// telnet service takes the board's name; the others are named as reading takes them back:
// "Name (SSH)", "Name (RLogin)", "Name (Telnet 2)", "Name (Modem)". Where the terminal keys its
// entries by name (SyncTERM, MagiTerm) a name already taken, in any letter case, gets a number;
// MagiTerm's names take parentheses for brackets, at which an INI reader may end a name.
PhonebookWrite WritePhonebook(std::span<const PhonebookBoard> boards, PhonebookFormat format);

}  // namespace tavrin::sysop

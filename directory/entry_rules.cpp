/*
 * Matches typed letters and stored codes against a menu's choices, checks phone digits and builds
 * the stored date. The menu lookups walk the choices in order and stop at the first match. None of
 * the functions keeps any state.
 */
#include "directory/entry_rules.h"

#include <cstdio>

namespace tavrin {

namespace {

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

// The letter is compared as typed, so 'a' does not pick choice 'A'.
std::string_view CodeOfAnswer(std::span<const MenuChoice> choices, std::string_view answer) {
  if (answer.size() != 1) return {};
  for (const MenuChoice& c : choices)
    if (c.letter == answer[0]) return c.code;
  return {};
}

const MenuChoice* ChoiceOfCode(std::span<const MenuChoice> choices, std::string_view code) {
  while (!code.empty() && code.back() == ' ') code.remove_suffix(1);
  // A blank field trims to nothing and would otherwise match an empty slot, such as G of the
  // software menu.
  if (code.empty()) return nullptr;
  for (const MenuChoice& c : choices) {
    if (c.code.size() != code.size()) continue;
    bool same = true;
    // Only the given code is raised, so the menu's own codes must be in capitals.
    for (std::size_t i = 0; i < code.size() && same; ++i) same = Upper(code[i]) == c.code[i];
    if (same) return &c;
  }
  return nullptr;
}

bool IsMenuCode(std::span<const MenuChoice> choices, std::string_view field) {
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  if (field.empty()) return false;
  // Compared byte by byte: the codes are a few bytes long, and check asks this of every entry.
  for (const MenuChoice& c : choices) {
    if (c.code.size() != field.size()) continue;
    std::size_t i = 0;
    while (i < field.size() && c.code[i] == field[i]) ++i;
    if (i == field.size()) return true;
  }
  return false;
}

bool IsPhoneNumber(std::string_view digits) {
  if (digits.size() != kPhoneDigits) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string DateEnteredField(int year, int month, int day) {
  char date[16];
  // 5 March 2024 becomes 030524 and four blanks.
  std::snprintf(date, sizeof date, "%02d%02d%02d    ", month % 100, day % 100, year % 100);
  return date;
}

}  // namespace tavrin

#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "directory/records.h"

namespace tavrin {

// The rules a directory entry is made by: what the add form asks for and accepts. The form and
// the sysop's tool both use them, so an entry the sysop edits or imports meets the same rules
// as one a caller adds.

// The longest texts the form takes (its line input stops there); a longer text is cut.
inline constexpr std::size_t kNameLength = BbsRecord::kNameWidth;
inline constexpr std::size_t kCityLength = BbsRecord::kCityWidth;
// The state is asked again until this many characters are typed; its letters are raised.
inline constexpr std::size_t kStateLength = BbsRecord::kStateWidth;
inline constexpr std::size_t kPhoneDigits = BbsRecord::kPhoneWidth;

// The characters the form's line input takes into a name, a city or a state: printable ASCII
// and the code page 437 letters 128 to 254 (door/input.cpp; a test holds the two together).
constexpr bool IsLineInputCharacter(unsigned char c) {
  return (c >= 32 && c <= 126) || (c >= 128 && c <= 254);
}

// One choice of the speed or the software menu: the letter typed, the code stored ("" for an
// empty slot of the menu) and the name the menu shows beside the letter.
struct MenuChoice {
  char letter;
  std::string_view code;
  std::string_view shown;
};

// F is 19200 and G 14400, in that order; the stored code is what the menu shows.
inline constexpr MenuChoice kSpeedChoices[] = {
    {'A', "300", "300"},     {'B', "1200", "1200"},   {'C', "2400", "2400"},
    {'D', "4800", "4800"},   {'E', "9600", "9600"},   {'F', "19200", "19200"},
    {'G', "14400", "14400"}, {'H', "38400", "38400"}, {'I', "V32", "V32"}};
inline constexpr MenuChoice kSoftwareChoices[] = {
    {'A', "GAP", "GAP BBS"}, {'B', "WCAT", "WildCat!"},
    {'C', "PCB", "PCBoard"}, {'D', "RBBS", "RBBS"},
    {'E', "QBBS", "QBBS"},   {'F', "WWIV", "WWIV"},
    {'G', "", ""},           {'H', "", ""},
    {'I', "OTHER", "Other"}};

// The code a one-letter answer picks from the menu; empty for an answer that names no choice.
std::string_view CodeOfAnswer(std::span<const MenuChoice> choices, std::string_view answer);
// The choice whose code is code, compared regardless of letter case and trailing blanks (a
// stored field is blank-filled); nullptr when the menu offers no such code.
const MenuChoice* ChoiceOfCode(std::span<const MenuChoice> choices, std::string_view code);
// True when a stored, blank-filled field holds a code the menu offers, exactly as the form
// stores it.
bool IsMenuCode(std::span<const MenuChoice> choices, std::string_view field);
// True for exactly ten decimal digits, what the phone entry takes.
bool IsPhoneNumber(std::string_view digits);
// The stored date of an entry added on that day: mmddyy and four blanks.
std::string DateEnteredField(int year, int month, int day);

}  // namespace tavrin

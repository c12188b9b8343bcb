#pragma once

#include <cstdint>
#include <string_view>

#include "drivers/escape_tokenizer.h"
#include "drivers/screen_grid.h"

namespace tavrin {

// How many leading bytes of text are printable (0x20 or above).
std::size_t PrintableRun(std::string_view text);

// The local console's ANSI driver: reads the tokens of an EscapeTokenizer (its screen grammar)
// into a grid. Covers SGR (0, 1, 5, 7, 30-37, 40-47), CUP/HVP, CUU, CUD, CUF, CUB, ED, EL, save
// and restore cursor, CR, LF, BS, TAB, BEL and the wrap at column 80. Unknown or broken
// sequences are consumed, never shown. It never fails.
class AnsiInterpreter {
 public:
  explicit AnsiInterpreter(ScreenGrid& grid) : grid_(grid) {}

  // Interprets one byte. Scrolling at the bottom of the whole screen (row 24) scrolls all 25
  // rows; the console writer keeps the cursor out of the status rows before each byte.
  void Feed(std::uint8_t byte);
  // Prints the leading run of plain characters of text at once, the same as feeding them one
  // by one, stopping before the last column of the row (where the wrap needs Feed) and at
  // any control byte. Returns how many bytes it took; 0 inside a sequence.
  std::size_t PrintRun(std::string_view text);

  // True between sequences: the next byte is not part of one.
  bool BetweenSequences() const { return tokenizer_.InGround(); }

  // The attribute that printed characters get.
  std::uint8_t Attribute() const { return attr_; }
  void SetAttribute(std::uint8_t attr) { attr_ = attr; }

 private:
  void Act(const EscapeToken& token);

  ScreenGrid& grid_;
  std::uint8_t attr_ = 0x07;
  EscapeTokenizer tokenizer_{EscapeGrammar::kScreen};
  int savedRow_ = 0;
  int savedCol_ = 0;
};

}  // namespace tavrin

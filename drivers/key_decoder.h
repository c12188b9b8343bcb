#pragma once

#include <cstdint>
#include <string_view>

#include "drivers/escape_tokenizer.h"
#include "drivers/key_codes.h"

namespace tavrin {

// Turns the bytes a terminal sends for the sysop's keys into PC key words (scan * 256 + char).
// Knows the sequences of the xterm family, tmux/screen, rxvt and the Linux console, framed by
// the escape tokenizer's keys grammar. Pure: the caller passes the time, in milliseconds of any
// monotonic clock, with every call.
//
// Plain bytes become their character with scan 0, except Enter (CR or LF: char 13, scan 28),
// Backspace (DEL or BS: char 8, scan 14), Tab (char 9, scan 15) and Escape (char 27, scan 1).
// A byte 0 is dropped. An escape sequence not in the table is consumed whole and yields nothing;
// one that runs past kMaxSequence bytes is dropped there, and the bytes after are read as keys.
// Input is taken as UTF-8: a character that code page 437 has in its upper half (0x80..0xFF)
// becomes that byte; any other non-ASCII character, and any malformed UTF-8, is dropped.
class KeyDecoder {
 public:
  // How long a lone ESC waits for the rest of a sequence before it counts as the Escape key.
  // Local terminals send a key's sequence in one write, but over ssh or a slow tmux client the
  // bytes can arrive a few tens of milliseconds apart; 100 ms covers that and is still too
  // short for a sysop to notice on an Escape press.
  static constexpr std::int64_t kEscapeTimeoutMs = 100;
  // Longest escape sequence kept while waiting for its final byte; longer ones are dropped.
  static constexpr std::size_t kMaxSequence = EscapeTokenizer::kMaxKeySequence;

  // Adds bytes read from the terminal at time nowMs.
  void Feed(std::string_view bytes, std::int64_t nowMs);
  // The next complete key, or 0 when none is ready at nowMs.
  KeyWord Next(std::int64_t nowMs);
  // Forgets bytes not yet decoded (when the terminal is handed to another program).
  void Reset();
  // True while bytes fed earlier wait for the rest of their key.
  [[nodiscard]] bool HasPending() const { return input_.Unread() > 0 || input_.Holding(); }
  // Milliseconds from nowMs until bytes waiting for the rest of their key are decoded anyway
  // (0 when that time has come), or -1 when nothing waits.
  [[nodiscard]] int MsUntilTimeout(std::int64_t nowMs) const;

 private:
  KeyTokenStream input_{kEscapeTimeoutMs, true};
};

}  // namespace tavrin

#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "drivers/escape_tokenizer.h"

namespace tavrin {

// A key from the caller's terminal: a code page 437 byte 1..255, or kCallerSequence.
using CallerKey = std::int16_t;

constexpr CallerKey kCallerNoKey = 0;
constexpr CallerKey kCallerBackspace = 8;
constexpr CallerKey kCallerEnter = 13;
constexpr CallerKey kCallerEscape = 27;
// A whole escape sequence from the caller's terminal: a cursor, function or editing key. It is
// a key press with no character: never typed, never one of the sysop's keys (those are the
// local keyboard's alone). Where any key will do it counts as one; everywhere else it is one
// ignored key. Negative, like the door's other codes that are no character.
constexpr CallerKey kCallerSequence = -3;

// Turns the bytes a caller's terminal sends into keys, read as the tokens of the escape
// tokenizer's keys grammar. Pure: the caller passes the time, in milliseconds of any monotonic
// clock, with every call.
//
// - Bytes 1..255 are their own key, code page 437 letters included, with these exceptions:
// - CR is Enter, and an LF or NUL right after it belongs to the same Enter (telnet in line
//   mode, netcat and PuTTY send CR LF or CR NUL), however late it comes; an LF not after a
//   CR is Enter as well (terminals that send LF alone).
// - DEL (127) is Backspace, as BS is.
// - CSI (ESC '[', parameter bytes 0x30..0x3F, intermediate bytes 0x20..0x2F, one final byte
//   0x40..0x7E) and SS3 (ESC 'O', parameter bytes, one final byte) are one kCallerSequence.
//   A byte that cannot belong to the sequence ends it as broken: the sequence is dropped and
//   that byte is a key of its own. A sequence that runs past kMaxSequence bytes is dropped to
//   its final byte, or until the line has been quiet for kEscapeTimeoutMs. Neither is ever
//   typed.
// - ESC followed by any other byte, or by nothing within kEscapeTimeoutMs, is the Escape key.
// - NUL is dropped.
// Bytes given in one Feed, or in several before a call to Next, count as having arrived
// together: whoever reads the line must hand over everything it read before asking for a key,
// so that a sequence it was slow to read still decodes as one key.
class CallerKeyDecoder {
 public:
  // How long an ESC waits for the rest of a sequence before it counts as the Escape key.
  // Terminals send a key's sequence in one write, which a network link delivers together; the
  // wait is for a slow serial line or a congested link that splits it, and is still too short
  // for a caller to notice on an Escape press.
  static constexpr std::int64_t kEscapeTimeoutMs = 250;
  // Longest escape sequence kept whole; a longer one is dropped up to its final byte.
  static constexpr std::size_t kMaxSequence = EscapeTokenizer::kMaxKeySequence;

  // Adds bytes read from the caller's line at time nowMs.
  void Feed(std::string_view bytes, std::int64_t nowMs);
  // The next key, or kCallerNoKey when none is ready at nowMs. Peek leaves it to be taken.
  CallerKey Next(std::int64_t nowMs);
  CallerKey Peek(std::int64_t nowMs);
  // True while bytes wait for the rest of their key (an ESC or an unfinished sequence); the
  // reader should ask again once kEscapeTimeoutMs have passed without new bytes.
  [[nodiscard]] bool HasPending() const {
    return input_.Unread() > 0 || input_.Holding() || input_.Dropping();
  }
  // True when Next and Peek have nothing to give whatever the time: no bytes held, no key
  // peeked. A reader can skip asking (and reading its clock) then.
  [[nodiscard]] bool Empty() const { return !HasPending() && peeked_ == kCallerNoKey; }
  // Milliseconds from nowMs until the bytes held for the rest of their key are decided (a lone
  // ESC becomes Escape, an unfinished sequence is dropped): 0 when they are due now, -1 when
  // nothing is held. A reader that sleeps should wake by then.
  [[nodiscard]] std::int64_t MsUntilDue(std::int64_t nowMs) const;
  // Bytes fed and not yet decoded, keys among them: a reader that moves a bounded buffer's
  // bytes here can stop while this is large, so type-ahead stays bounded.
  [[nodiscard]] std::size_t PendingBytes() const { return input_.Pending(); }
  // Forgets everything not yet decoded.
  void Reset();

 private:
  // The key a token is, or kCallerNoKey.
  CallerKey KeyOf(const EscapeToken& token);

  KeyTokenStream input_{kEscapeTimeoutMs, false};
  bool afterCr_ = false;  // the last key decoded was a CR
  CallerKey peeked_ = kCallerNoKey;
};

}  // namespace tavrin

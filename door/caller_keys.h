#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "drivers/caller_keys.h"
#include "drivers/clock.h"
#include "drivers/serial_port.h"

namespace tavrin {

// The caller's keys as the door reads them: every byte the line received passes through the key
// decoder, so an escape sequence is one key and every form of Enter one Enter. A caller in code
// page 437 whose host passes keys through untranslated types letters in UTF-8: while the keys
// are typed text, a whole UTF-8 character the code page has comes back as that byte, its first
// bytes held until the rest comes; if it does not, they are keys of their own.
class CallerKeys {
 public:
  CallerKeys(SerialPort& serial, Clock& clock) : serial_(serial), clock_(clock) {}

  // Moves what the line has received into the decoder, never more than the ring holds; with
  // the decoder full it only looks at the carrier. The caller of it looks whether the line is
  // lost.
  void Read();
  // The next key, or kCallerNoKey (kCallerSequence for a key without a character); Peek leaves
  // it waiting. typedText: the keys are typed text, whose UTF-8 characters are joined. Not
  // upper-cased.
  CallerKey Next(bool typedText);
  CallerKey Peek(bool typedText);
  // Milliseconds until a key held back (a lone Escape, the first bytes of a UTF-8 character)
  // is due, or -1 when none is.
  std::int64_t MsUntilDue() const;
  // The line decodes UTF-8 itself from now on: nothing is left to join.
  void LineDecodesUtf8() { lineDecodesUtf8_ = true; }
  // Bytes the caller typed that reached the door another way (during the charset probe).
  void Feed(std::string_view bytes) { decoder_.Feed(bytes, clock_.MonotonicMs()); }

  static constexpr std::int64_t kUtf8WaitMs = CallerKeyDecoder::kEscapeTimeoutMs;

 private:
  bool Joining(bool typedText) const { return typedText && !lineDecodesUtf8_; }
  CallerKey NextJoined();
  // The first of the held bytes that turned out to be no character, as a key of its own.
  CallerKey GiveBackHeld();

  SerialPort& serial_;
  Clock& clock_;
  CallerKeyDecoder decoder_;
  bool lineDecodesUtf8_ = false;
  std::string held_;         // bytes of a character not yet complete, or being given back
  bool givingBack_ = false;  // held_ is no character: its bytes come back one key each
  std::int64_t heldSinceMs_ = 0;
};

}  // namespace tavrin

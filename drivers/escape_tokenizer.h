#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin {

// What a run of bytes from a terminal or to a screen amounts to, one token at a time.
enum class EscapeTokenKind : std::uint8_t {
  kNone,        // nothing yet: the byte went into a sequence still open
  kPlain,       // `byte`, 0x20..0xFF outside any sequence (DEL and the upper half included)
  kControl,     // `byte`, a C0 control byte other than ESC, outside a sequence (or, on a
                // screen, inside one, where it acts and the sequence goes on)
  kLoneEscape,  // an ESC that opened no sequence: the byte after it opens none (the keys'
                // grammar), or the line went quiet after it
  kEscFinal,    // ESC, intermediate bytes 0x20..0x2F, and `byte`, its final 0x30..0x7E (screen)
  kCsi,         // ESC '[', `params`, `intermediates`, and `byte`, its final 0x40..0x7E
  kSs3,         // ESC 'O', `params`, and `byte`, its final 0x40..0x7E (keys)
  kConsoleKey,  // ESC '[' '[' and `byte`, a final 0x40..0x7E: the Linux console's F1..F5 (keys)
  kBroken,      // a sequence ended by a byte that cannot belong to it; the sequence is void
  kOverlong,    // a sequence that reached its grammar's length limit without a final byte
  kDropped,     // `byte`, one byte of an over-long or malformed sequence, up to and with its
                // final byte
  kTimedOut,    // an unfinished sequence given up because the line went quiet
  kCharacter,   // `character`, one UTF-8 character (only from a KeyTokenStream reading UTF-8)
  kBrokenUtf8,  // bytes that are no UTF-8 character (only from a KeyTokenStream reading UTF-8)
};

struct EscapeToken {
  EscapeTokenKind kind = EscapeTokenKind::kNone;
  std::uint8_t byte = 0;
  // A sequence's parameter bytes (the leading run of 0x30..0x3F) and intermediate bytes
  // (everything after them); they stay valid until the tokenizer is next fed.
  std::string_view params;
  std::string_view intermediates;
  char32_t character = 0;
  // The byte fed ended this token without being part of it: feed the same byte again.
  bool reconsume = false;
};

// The two ways the door reads escape sequences.
enum class EscapeGrammar : std::uint8_t {
  // What a terminal sends for keys: CSI, SS3 and ESC '[' '['. A byte that cannot belong to a
  // sequence (a control byte, DEL, an upper-half byte, a second ESC) ends it as broken and is
  // read on its own; ESC before any byte but '[' and 'O' is a lone Escape. A sequence of
  // kMaxKeySequence bytes without its final byte is over-long: the bytes after it are dropped
  // up to its final byte. The line going quiet ends an open sequence.
  kKeys,
  // What a host writes to an ANSI screen, after the DEC parser description: control bytes act
  // inside a sequence, which goes on; CAN, SUB and ESC abandon it; DEL or an upper-half byte
  // breaks it and is swallowed with it. More than kMaxScreenParams parameter bytes make the
  // sequence over-long, dropped up to its final byte.
  kScreen,
};

// A table-driven tokenizer for escape sequences: each byte falls in one of a few classes, and
// a table of the grammar's states by those classes gives what the byte does and which state
// follows. It keeps no more than one sequence's parameters, never fails and never holds more
// than one token.
class EscapeTokenizer {
 public:
  // The longest sequence a terminal's key is read in, ESC included.
  static constexpr std::size_t kMaxKeySequence = 32;
  // The most parameter bytes a screen sequence may have.
  static constexpr std::size_t kMaxScreenParams = 32;

  explicit EscapeTokenizer(EscapeGrammar grammar);

  // Reads one byte. The token it completes, or kNone; with `reconsume` set the byte is not
  // part of the token and must be fed again.
  [[nodiscard]] EscapeToken Feed(std::uint8_t byte);
  // The line has been quiet: an open sequence ends (a lone ESC as kLoneEscape, anything longer
  // as kTimedOut) and the dropping of an over-long one stops. Never reconsumes.
  [[nodiscard]] EscapeToken Quiet();
  // Forgets any open sequence.
  void Reset();

  // True outside every sequence.
  [[nodiscard]] bool InGround() const { return state_ == 0; }
  // True while bytes are held for a token not yet complete (not while an over-long sequence is
  // dropped: each of its bytes is a token of its own).
  [[nodiscard]] bool Holding() const;
  // How many bytes are held for that token.
  [[nodiscard]] std::size_t HeldBytes() const { return Holding() ? length_ : 0; }

 private:
  static constexpr std::size_t kBodyCapacity = 32;

  EscapeToken Step(std::uint8_t byte, std::uint8_t byteClass);

  EscapeGrammar grammar_;
  std::uint8_t state_ = 0;
  std::size_t length_ = 0;    // bytes of the open sequence, ESC included
  std::size_t paramLen_ = 0;  // the leading parameter bytes of body_
  std::size_t bodyLen_ = 0;   // parameter and intermediate bytes kept in body_
  std::array<char, kBodyCapacity> body_{};
};

// The bytes a terminal sends for keys, tokenized as the reader asks for tokens, with the time
// the last of them came: what the caller's and the sysop's key decoders share. Time is passed
// in, in milliseconds of any monotonic clock.
//
// Bytes given in one Feed, or in several before a call to Next, count as having arrived
// together: whoever reads the line must hand over everything it read before asking for a key,
// so that a sequence it was slow to read still decodes as one key.
class KeyTokenStream {
 public:
  // quietMs: how long the line must be quiet before an open sequence (or a UTF-8 character) is
  // given up. utf8: whether upper-half bytes outside a sequence are read as UTF-8.
  KeyTokenStream(std::int64_t quietMs, bool utf8);

  // Adds bytes read from the terminal at time nowMs.
  void Feed(std::string_view bytes, std::int64_t nowMs);
  // The next token at nowMs, or kNone when the bytes fed are used up. Once they are and the
  // line has been quiet for quietMs, an open sequence ends (kLoneEscape, kTimedOut) and an
  // unfinished UTF-8 character is dropped (kBrokenUtf8).
  [[nodiscard]] EscapeToken Next(std::int64_t nowMs);
  // Forgets everything not yet read.
  void Reset();

  // Bytes fed and not yet tokenized (an unfinished UTF-8 character among them).
  [[nodiscard]] std::size_t Unread() const { return bytes_.size() - at_; }
  // Bytes not yet tokenized or held for a token: everything fed that is not yet a token.
  [[nodiscard]] std::size_t Pending() const { return Unread() + tokenizer_.HeldBytes(); }
  [[nodiscard]] bool Holding() const { return tokenizer_.Holding(); }
  // True while the rest of an over-long sequence is dropped.
  [[nodiscard]] bool Dropping() const { return !tokenizer_.InGround() && !Holding(); }
  // Milliseconds from nowMs until the line counts as quiet; 0 when it does.
  [[nodiscard]] std::int64_t MsUntilQuiet(std::int64_t nowMs) const;

 private:
  EscapeTokenizer tokenizer_{EscapeGrammar::kKeys};
  std::string bytes_;
  std::size_t at_ = 0;  // bytes_ before this are tokenized
  std::int64_t lastFeedMs_ = 0;
  std::int64_t quietMs_;
  bool utf8_;
};

}  // namespace tavrin

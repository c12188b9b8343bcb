#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "drivers/escape_tokenizer.h"

namespace tavrin {

// Finds out at start-up whether the caller's terminal takes UTF-8. The probe asks where the
// cursor is, sends a zero-width space (a UTF-8 character that takes no cell on a UTF-8
// terminal, and two or three code page 437 glyphs on any other), and asks again. The
// terminal is UTF-8 when both answers name the same cell; it is code page 437 when they
// differ, or when no second answer has come within kAnswerTimeoutMs (a terminal that does
// not answer cursor-position requests is taken as a BBS terminal).
//
// The answers are taken out of whatever else arrives meanwhile, read as a terminal's keys are
// (the escape tokenizer's keys grammar); every other byte the caller sends is kept, in order,
// for the door's input, each once the token it is part of is complete. Pure: time is passed
// in, in milliseconds of any monotonic clock.
class CharsetProbe {
 public:
  enum class Result { kPending, kUtf8, kCp437 };

  static constexpr std::int64_t kAnswerTimeoutMs = 1000;
  // Cursor-position request, zero-width space (U+200B), cursor-position request.
  static constexpr std::string_view kProbe = "\x1b[6n\xE2\x80\x8B\x1b[6n";

  // The probe is sent at nowMs; returns the bytes to send.
  std::string_view Start(std::int64_t nowMs);
  // Bytes read from the caller's line.
  void Feed(std::string_view bytes);
  // The decision at nowMs: kPending until the second answer has come or the time is up. Once
  // decided it stays, and bytes fed afterwards are all typed.
  Result Poll(std::int64_t nowMs);
  // How long the reader may wait for more bytes before asking again; 0 once decided.
  [[nodiscard]] std::int64_t WaitMs(std::int64_t nowMs) const;
  // What the caller typed that was no answer, in the order it came; taken.
  std::string TakeTyped();
  // For a code page 437 decision: Backspace, blank, Backspace for each glyph the zero-width
  // space left on the caller's screen; empty when there is nothing to erase.
  [[nodiscard]] std::string Eraser() const;

 private:
  struct Position {
    int row = 0;
    int col = 0;
  };
  void Take(const EscapeToken& token);
  void Decide(Result result);

  std::int64_t startMs_ = 0;
  Result result_ = Result::kPending;
  std::string typed_;
  // The caller's bytes are read as a terminal's keys are; held_ keeps the bytes of the token
  // not yet complete, which are typed unless they are an answer.
  EscapeTokenizer tokenizer_{EscapeGrammar::kKeys};
  std::string held_;
  Position answers_[2];
  int answerCount_ = 0;
};

}  // namespace tavrin

#include "drivers/charset_probe.h"
#include "drivers/ascii.h"

namespace tavrin {

namespace {

constexpr std::size_t kMaxDigits = 4;

using ascii::IsDigit;

// Reads one to four digits from the front of text into value.
bool ReadNumber(std::string_view& text, int& value) {
  std::size_t digits = 0;
  value = 0;
  while (digits < text.size() && IsDigit(text[digits])) {
    if (++digits > kMaxDigits) return false;
    value = value * 10 + (text[digits - 1] - '0');
  }
  text.remove_prefix(digits);
  return digits > 0;
}

// Whether a token is a cursor-position answer, ESC '[' row ';' column 'R' with one to four
// digits each; its row and column go to row and col.
bool IsAnswer(const EscapeToken& token, int& row, int& col) {
  if (token.kind != EscapeTokenKind::kCsi || token.byte != 'R' || !token.intermediates.empty())
    return false;
  std::string_view params = token.params;
  if (!ReadNumber(params, row) || params.empty() || params[0] != ';') return false;
  params.remove_prefix(1);
  return ReadNumber(params, col) && params.empty();
}

}  // namespace

std::string_view CharsetProbe::Start(std::int64_t nowMs) {
  startMs_ = nowMs;
  return kProbe;
}

void CharsetProbe::Feed(std::string_view bytes) {
  if (result_ != Result::kPending) {
    typed_.append(bytes);
    return;
  }
  for (const char c : bytes) {
    for (;;) {
      const EscapeToken token = tokenizer_.Feed(static_cast<std::uint8_t>(c));
      if (!token.reconsume) held_ += c;
      if (token.kind != EscapeTokenKind::kNone) Take(token);
      if (!token.reconsume) break;
    }
  }
}

void CharsetProbe::Take(const EscapeToken& token) {
  int row = 0;
  int col = 0;
  if (IsAnswer(token, row, col)) {
    if (answerCount_ < 2) answers_[answerCount_++] = {row, col};
  } else {
    typed_ += held_;
  }
  held_.clear();
}

CharsetProbe::Result CharsetProbe::Poll(std::int64_t nowMs) {
  if (result_ != Result::kPending) return result_;
  if (answerCount_ == 2) {
    const bool moved = answers_[0].row != answers_[1].row || answers_[0].col != answers_[1].col;
    Decide(moved ? Result::kCp437 : Result::kUtf8);
  } else if (nowMs - startMs_ >= kAnswerTimeoutMs) {
    Decide(Result::kCp437);
  }
  return result_;
}

void CharsetProbe::Decide(Result result) {
  result_ = result;
  // An unfinished answer is typed after all.
  typed_ += held_;
  held_.clear();
  tokenizer_.Reset();
}

std::int64_t CharsetProbe::WaitMs(std::int64_t nowMs) const {
  if (result_ != Result::kPending) return 0;
  const std::int64_t left = startMs_ + kAnswerTimeoutMs - nowMs;
  return left > 0 ? left : 0;
}

std::string CharsetProbe::TakeTyped() {
  std::string typed;
  typed.swap(typed_);
  return typed;
}

std::string CharsetProbe::Eraser() const {
  if (result_ != Result::kCp437 || answerCount_ < 2) return "";
  if (answers_[0].row != answers_[1].row) return "";
  const int moved = answers_[1].col - answers_[0].col;
  // The zero-width space is three bytes: no terminal draws more glyphs for it.
  if (moved < 1 || moved > 3) return "";
  std::string eraser;
  for (int i = 0; i < moved; ++i) eraser += "\b \b";
  return eraser;
}

}  // namespace tavrin

#include "drivers/charset_probe.h"
#include "drivers/ascii.h"

namespace tavrin {

namespace {

constexpr char kEsc = '\x1b';
constexpr std::size_t kMaxDigits = 4;

enum class Match { kNo, kPrefix, kComplete };

using ascii::IsDigit;

// Whether s is a cursor-position answer, ESC '[' row ';' column 'R' with one to four digits
// each, or the start of one; a complete answer's row and column go to row and col.
Match MatchAnswer(std::string_view s, int& row, int& col) {
  if (s.empty() || s[0] != kEsc) return Match::kNo;
  if (s.size() == 1) return Match::kPrefix;
  if (s[1] != '[') return Match::kNo;
  int* field = &row;
  std::size_t digits = 0;
  row = col = 0;
  for (std::size_t i = 2; i < s.size(); ++i) {
    const char c = s[i];
    if (IsDigit(c)) {
      if (++digits > kMaxDigits) return Match::kNo;
      *field = *field * 10 + (c - '0');
    } else if (c == ';' && field == &row && digits > 0) {
      field = &col;
      digits = 0;
    } else if (c == 'R' && field == &col && digits > 0) {
      return i + 1 == s.size() ? Match::kComplete : Match::kNo;
    } else {
      return Match::kNo;
    }
  }
  return Match::kPrefix;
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
  for (const char c : bytes) TakeByte(c);
}

void CharsetProbe::TakeByte(char c) {
  if (candidate_.empty() && c != kEsc) {
    typed_ += c;
    return;
  }
  candidate_ += c;
  int row = 0;
  int col = 0;
  switch (MatchAnswer(candidate_, row, col)) {
    case Match::kPrefix:
      return;
    case Match::kComplete:
      if (answerCount_ < 2) answers_[answerCount_++] = {row, col};
      candidate_.clear();
      return;
    case Match::kNo: {
      // Not an answer after all: what came before this byte was typed, and this byte starts
      // afresh (it may be the ESC of an answer).
      candidate_.pop_back();
      typed_ += candidate_;
      candidate_.clear();
      TakeByte(c);
      return;
    }
  }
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
  typed_ += candidate_;
  candidate_.clear();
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

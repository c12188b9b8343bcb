#include "drivers/caller_keys.h"

namespace tavrin {

namespace {

constexpr char kEsc = '\x1b';
constexpr unsigned char kCr = '\r';
constexpr unsigned char kLf = '\n';
constexpr unsigned char kDel = 127;

// What the bytes at the front of the buffer amount to.
struct Step {
  enum Kind { kKey, kSkip, kIncomplete, kOverlong } kind;
  std::size_t length = 0;        // bytes consumed (all but kIncomplete)
  CallerKey key = kCallerNoKey;  // kKey only
};

bool IsFinal(unsigned char b) {
  return b >= 0x40 && b <= 0x7E;
}
// Parameter (0x30..0x3F) and intermediate (0x20..0x2F) bytes.
bool IsInner(unsigned char b) {
  return b >= 0x20 && b <= 0x3F;
}

// ESC is s[0]. CSI runs through parameter and intermediate bytes to its final byte, SS3
// through parameter bytes to its final byte; the Linux console's function keys are ESC '['
// '[' and one letter. A byte that cannot belong to the sequence ends it as broken: the bytes
// before it are dropped and it is decoded on its own. ESC before any other byte is the
// Escape key, and that byte a key of its own.
Step DecodeEscape(std::string_view s) {
  if (s.size() < 2) return {Step::kIncomplete};
  const auto introducer = static_cast<unsigned char>(s[1]);
  if (introducer != '[' && introducer != 'O') return {Step::kKey, 1, kCallerEscape};
  if (introducer == '[' && s.size() > 2 && s[2] == '[') {
    if (s.size() < 4) return {Step::kIncomplete};
    return IsFinal(static_cast<unsigned char>(s[3])) ? Step{Step::kKey, 4, kCallerSequence}
                                                     : Step{Step::kSkip, 3};
  }
  const unsigned char lowest = introducer == '[' ? 0x20 : 0x30;
  for (std::size_t i = 2; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (IsFinal(b)) return {Step::kKey, i + 1, kCallerSequence};
    if (b < lowest || b > 0x3F) return {Step::kSkip, i};
    if (i + 1 >= CallerKeyDecoder::kMaxSequence) return {Step::kOverlong, i + 1};
  }
  return {Step::kIncomplete};
}

}  // namespace

void CallerKeyDecoder::Feed(std::string_view bytes, std::int64_t nowMs) {
  if (bytes.empty()) return;
  pending_.append(bytes);
  lastFeedMs_ = nowMs;
}

CallerKey CallerKeyDecoder::Peek(std::int64_t nowMs) {
  if (peeked_ == kCallerNoKey) peeked_ = Next(nowMs);
  return peeked_;
}

CallerKey CallerKeyDecoder::Next(std::int64_t nowMs) {
  if (peeked_ != kCallerNoKey) {
    const CallerKey key = peeked_;
    peeked_ = kCallerNoKey;
    return key;
  }
  std::size_t at = 0;
  CallerKey key = kCallerNoKey;
  while (key == kCallerNoKey && at < pending_.size()) {
    const auto b = static_cast<unsigned char>(pending_[at]);
    if (discarding_) {
      // The rest of an over-long sequence, up to and with its final byte.
      if (IsInner(b) || IsFinal(b)) {
        ++at;
        discarding_ = !IsFinal(b);
        continue;
      }
      discarding_ = false;
    }
    const bool afterCr = afterCr_;
    afterCr_ = false;
    if (b == static_cast<unsigned char>(kEsc)) {
      const Step step = DecodeEscape(std::string_view(pending_).substr(at));
      if (step.kind == Step::kIncomplete) {
        if (nowMs - lastFeedMs_ < kEscapeTimeoutMs) break;
        // Nothing more came: a lone ESC is the Escape key, an unfinished sequence is dropped.
        if (pending_.size() - at == 1) key = kCallerEscape;
        at = pending_.size();
        break;
      }
      at += step.length;
      if (step.kind == Step::kOverlong) discarding_ = true;
      if (step.kind == Step::kKey) key = step.key;
      continue;
    }
    ++at;
    if (b == 0) continue;
    if (b == kLf && afterCr) continue;
    if (b == kCr) {
      afterCr_ = true;
      key = kCallerEnter;
    } else if (b == kLf) {
      key = kCallerEnter;
    } else if (b == kDel) {
      key = kCallerBackspace;
    } else {
      key = static_cast<CallerKey>(b);
    }
  }
  pending_.erase(0, at);
  // An over-long sequence whose end never came is over once the line has been quiet.
  if (pending_.empty() && discarding_ && nowMs - lastFeedMs_ >= kEscapeTimeoutMs)
    discarding_ = false;
  return key;
}

std::int64_t CallerKeyDecoder::MsUntilDue(std::int64_t nowMs) const {
  if (!HasPending()) return -1;
  const std::int64_t left = lastFeedMs_ + kEscapeTimeoutMs - nowMs;
  return left > 0 ? left : 0;
}

void CallerKeyDecoder::Reset() {
  pending_.clear();
  afterCr_ = false;
  discarding_ = false;
  peeked_ = kCallerNoKey;
}

}  // namespace tavrin

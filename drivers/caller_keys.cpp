#include "drivers/caller_keys.h"

namespace tavrin {

void CallerKeyDecoder::Feed(std::string_view bytes, std::int64_t nowMs) {
  input_.Feed(bytes, nowMs);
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
  for (EscapeToken token = input_.Next(nowMs); token.kind != EscapeTokenKind::kNone;
       token = input_.Next(nowMs)) {
    if (const CallerKey key = KeyOf(token); key != kCallerNoKey) return key;
  }
  return kCallerNoKey;
}

CallerKey CallerKeyDecoder::KeyOf(const EscapeToken& token) {
  // The dropped rest of an over-long sequence is no key, and no key came between.
  if (token.kind == EscapeTokenKind::kDropped) return kCallerNoKey;
  const bool afterCr = afterCr_;
  afterCr_ = false;
  switch (token.kind) {
    case EscapeTokenKind::kPlain:
      return token.byte == 127 ? kCallerBackspace : static_cast<CallerKey>(token.byte);
    case EscapeTokenKind::kControl:
      if (token.byte == 0) return kCallerNoKey;
      if (token.byte == '\r') {
        afterCr_ = true;
        return kCallerEnter;
      }
      if (token.byte == '\n') return afterCr ? kCallerNoKey : kCallerEnter;
      return static_cast<CallerKey>(token.byte);
    case EscapeTokenKind::kLoneEscape:
      return kCallerEscape;
    case EscapeTokenKind::kCsi:
    case EscapeTokenKind::kSs3:
    case EscapeTokenKind::kConsoleKey:
      return kCallerSequence;
    default:
      // A broken, over-long or unfinished sequence is dropped, never typed.
      return kCallerNoKey;
  }
}

std::int64_t CallerKeyDecoder::MsUntilDue(std::int64_t nowMs) const {
  if (!HasPending()) return -1;
  return input_.MsUntilQuiet(nowMs);
}

void CallerKeyDecoder::Reset() {
  input_.Reset();
  afterCr_ = false;
  peeked_ = kCallerNoKey;
}

}  // namespace tavrin

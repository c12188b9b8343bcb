#include "door/caller_keys.h"

#include <algorithm>
#include <optional>

#include "drivers/cp437.h"
#include "drivers/utf8.h"

namespace tavrin {

void CallerKeys::Read() {
  // The decoder holds no more than the ring would, so what a caller types ahead stays bounded.
  const std::size_t held = decoder_.PendingBytes();
  if (held >= static_cast<std::size_t>(SerialPort::kRingSize)) {
    serial_.CheckCarrier();
    return;
  }
  // The bytes go from the ring straight into the decoder.
  const std::string_view bytes = serial_.ComReceiveView(SerialPort::kRingSize - held);
  if (!bytes.empty()) decoder_.Feed(bytes, clock_.MonotonicMs());
}

CallerKey CallerKeys::Next(bool typedText) {
  const bool join = Joining(typedText);
  if (givingBack_ || (!held_.empty() && !join)) return GiveBackHeld();
  if (join) return NextJoined();
  if (decoder_.Empty()) return kCallerNoKey;
  return decoder_.Next(clock_.MonotonicMs());
}

CallerKey CallerKeys::Peek(bool typedText) {
  if (!held_.empty()) {
    if (givingBack_ || !Joining(typedText)) return static_cast<unsigned char>(held_.front());
    // Held bytes are no key yet: what follows them may still make them one character.
    return kCallerNoKey;
  }
  if (decoder_.Empty()) return kCallerNoKey;
  return decoder_.Peek(clock_.MonotonicMs());
}

CallerKey CallerKeys::GiveBackHeld() {
  givingBack_ = true;
  const auto key = static_cast<std::int16_t>(static_cast<unsigned char>(held_.front()));
  held_.erase(0, 1);
  givingBack_ = !held_.empty();
  return key;
}

// Only bytes that make a character the code page has in its upper half are joined, so a real
// code page 437 caller loses nothing but a box-drawing or Greek byte typed straight before the
// one or two accented letters or shades that would complete its UTF-8 form.
CallerKey CallerKeys::NextJoined() {
  const std::int64_t now = clock_.MonotonicMs();
  for (;;) {
    const CallerKey key = decoder_.Empty() ? kCallerNoKey : decoder_.Peek(now);
    if (key == kCallerNoKey) {
      if (held_.empty() || now - heldSinceMs_ < kUtf8WaitMs) return kCallerNoKey;
      return GiveBackHeld();  // the rest never came
    }
    if (key < 0x80) {
      if (held_.empty()) return decoder_.Next(now);
      return GiveBackHeld();  // the key ends the held bytes as no character
    }
    const std::string bytes = held_ + static_cast<char>(key);
    const Utf8Step step = DecodeUtf8Front(bytes);
    if (step.kind == Utf8Step::Kind::kBroken && step.length <= held_.size()) {
      return GiveBackHeld();  // the key cannot continue the held bytes; it is read on its own
    }
    (void)decoder_.Next(now);
    if (step.kind == Utf8Step::Kind::kIncomplete) {
      if (held_.empty()) heldSinceMs_ = now;
      held_ = bytes;
      continue;
    }
    if (step.kind == Utf8Step::Kind::kCharacter) {
      if (const std::optional<std::uint8_t> byte = UnicodeToCp437High(step.c)) {
        held_.clear();
        return static_cast<std::int16_t>(*byte);
      }
    }
    // A character the code page lacks, or a byte that starts none: every byte is its own key.
    held_ = bytes;
    return GiveBackHeld();
  }
}

std::int64_t CallerKeys::MsUntilDue() const {
  const std::int64_t now = clock_.MonotonicMs();
  std::int64_t due = decoder_.MsUntilDue(now);
  if (!held_.empty() && !givingBack_) {
    const std::int64_t heldDue = std::max<std::int64_t>(0, heldSinceMs_ + kUtf8WaitMs - now);
    if (due < 0 || heldDue < due) due = heldDue;
  }
  return due;
}

}  // namespace tavrin

// A caller's bytes through the caller's key decoder, fed whole and cut into chunks at times
// taken from the input: every key is a character or the sequence key, never a byte the
// decoder turns into another key; nothing waits once the escape timeout has passed; Peek
// gives what Next then takes; and chunks that follow each other within the timeout decode to
// the same keys as the whole.
//
// Input: one byte n, then n % 16 + 1 chunk bytes (low nibble: the chunk's length, 0 to 15; high
// nibble: the gap before it in steps of 17 ms, so 15 steps pass the timeout), then the bytes
// the caller sends. The chunk bytes are used in turn until the caller's bytes run out.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "drivers/caller_keys.h"
#include "fuzz_support.h"

namespace {

using tavrin::CallerKey;
using tavrin::CallerKeyDecoder;
using tavrin::fuzz::ChunkedInput;
using tavrin::fuzz::Expect;

constexpr std::int64_t kGapStepMs = 17;
static_assert(15 * kGapStepMs >= CallerKeyDecoder::kEscapeTimeoutMs);

bool ProducibleKey(CallerKey key) {
  if (key == tavrin::kCallerSequence) return true;
  // LF and DEL always become Enter and Backspace; NUL is never a key.
  return key >= 1 && key <= 255 && key != '\n' && key != 127;
}

void Drain(CallerKeyDecoder& decoder, std::int64_t nowMs, std::vector<CallerKey>& keys) {
  while (const CallerKey key = decoder.Next(nowMs)) {
    Expect(ProducibleKey(key));
    keys.push_back(key);
  }
}

void DrainPeeking(CallerKeyDecoder& decoder, std::int64_t nowMs, std::vector<CallerKey>& keys) {
  while (const CallerKey key = decoder.Peek(nowMs)) {
    Expect(decoder.Peek(nowMs) == key && decoder.Next(nowMs) == key);
    Expect(ProducibleKey(key));
    keys.push_back(key);
  }
}

// After the timeout nothing may wait, and a new letter comes out as it would from a fresh one.
void ExpectReleased(CallerKeyDecoder& decoder, std::int64_t nowMs) {
  Expect(!decoder.HasPending());
  decoder.Feed("x", nowMs);
  Expect(decoder.Next(nowMs) == 'x' && decoder.Next(nowMs) == tavrin::kCallerNoKey);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<ChunkedInput> input = ChunkedInput::Parse(data, size);
  if (!input) return 0;
  const std::string_view bytes = input->Bytes();

  CallerKeyDecoder whole;
  std::vector<CallerKey> wholeKeys;
  whole.Feed(bytes, 0);
  Drain(whole, 0, wholeKeys);
  Drain(whole, CallerKeyDecoder::kEscapeTimeoutMs, wholeKeys);
  ExpectReleased(whole, CallerKeyDecoder::kEscapeTimeoutMs);
  Expect(wholeKeys.size() <= bytes.size());

  CallerKeyDecoder split;
  std::vector<CallerKey> splitKeys;
  const ChunkedInput::Timing timing =
      input->FeedAtTimes(kGapStepMs, CallerKeyDecoder::kEscapeTimeoutMs,
                         [&](std::string_view piece, std::int64_t nowMs) {
                           split.Feed(piece, nowMs);
                           DrainPeeking(split, nowMs, splitKeys);
                         });
  const std::int64_t releasedMs = timing.endMs + CallerKeyDecoder::kEscapeTimeoutMs;
  DrainPeeking(split, releasedMs, splitKeys);
  ExpectReleased(split, releasedMs);

  if (timing.allWithinTimeout) Expect(splitKeys == wholeKeys);
  return 0;
}

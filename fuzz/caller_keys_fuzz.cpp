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
#include <string_view>
#include <vector>

#include "drivers/caller_keys.h"

namespace {

using tavrin::CallerKey;
using tavrin::CallerKeyDecoder;

constexpr std::int64_t kGapStepMs = 17;
static_assert(15 * kGapStepMs >= CallerKeyDecoder::kEscapeTimeoutMs);

bool ProducibleKey(CallerKey key) {
  if (key == tavrin::kCallerSequence) return true;
  // LF and DEL always become Enter and Backspace; NUL is never a key.
  return key >= 1 && key <= 255 && key != '\n' && key != 127;
}

void Expect(bool holds) {
  if (!holds) __builtin_trap();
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
  if (size < 1) return 0;
  const std::size_t chunkCount = data[0] % 16 + 1;
  if (size < 1 + chunkCount) return 0;
  const std::uint8_t* chunks = data + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1 + chunkCount),
                               size - 1 - chunkCount);

  CallerKeyDecoder whole;
  std::vector<CallerKey> wholeKeys;
  whole.Feed(bytes, 0);
  Drain(whole, 0, wholeKeys);
  Drain(whole, CallerKeyDecoder::kEscapeTimeoutMs, wholeKeys);
  ExpectReleased(whole, CallerKeyDecoder::kEscapeTimeoutMs);
  Expect(wholeKeys.size() <= bytes.size());

  // Chunks of length 0 feed nothing; when every chunk byte says 0 the bytes go one by one.
  bool anyLength = false;
  for (std::size_t i = 0; i < chunkCount; ++i) anyLength = anyLength || (chunks[i] & 0x0F) != 0;

  CallerKeyDecoder split;
  std::vector<CallerKey> splitKeys;
  std::int64_t nowMs = 0;
  std::int64_t lastFeedMs = -1;
  bool allWithinTimeout = true;
  for (std::size_t i = 0, at = 0; at < bytes.size(); ++i) {
    const std::uint8_t chunk = chunks[i % chunkCount];
    nowMs += (chunk >> 4) * kGapStepMs;
    const std::string_view piece = bytes.substr(at, anyLength ? chunk & 0x0F : 1);
    if (!piece.empty()) {
      if (lastFeedMs >= 0 && nowMs - lastFeedMs >= CallerKeyDecoder::kEscapeTimeoutMs)
        allWithinTimeout = false;
      lastFeedMs = nowMs;
    }
    at += piece.size();
    split.Feed(piece, nowMs);
    DrainPeeking(split, nowMs, splitKeys);
  }
  nowMs += CallerKeyDecoder::kEscapeTimeoutMs;
  DrainPeeking(split, nowMs, splitKeys);
  ExpectReleased(split, nowMs);

  if (allWithinTimeout) Expect(splitKeys == wholeKeys);
  return 0;
}

// Terminal bytes through the key decoder, fed whole and cut into chunks at times taken from the
// input: every key is one the decoder's table can produce, nothing stays pending once the
// lone-Escape timeout has passed, and chunks that follow each other within the timeout decode
// to the same keys as the whole.
//
// Input: one byte n, then n % 16 + 1 chunk bytes (low nibble: the chunk's length, 0 to 15; high
// nibble: the gap before it in steps of 7 ms, so 15 steps pass the timeout), then the bytes the
// terminal sends. The chunk bytes are used in turn until the terminal bytes run out.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "drivers/key_codes.h"
#include "drivers/key_decoder.h"

namespace {

using tavrin::KeyDecoder;
using tavrin::KeyWord;
using tavrin::MakeKeyWord;

constexpr std::int64_t kGapStepMs = 7;

// Scan codes of the keys without a character that the table knows.
bool KnownExtendedScan(std::uint8_t scan) {
  using namespace tavrin;
  return (scan >= kScanF1 && scan <= kScanF10) || scan == kScanCtrlF10 || scan == kScanHome ||
         scan == kScanUp || scan == kScanPgUp || scan == kScanLeft || scan == kScanRight ||
         scan == kScanEnd || scan == kScanDown || scan == kScanPgDn || scan == kScanIns ||
         scan == kScanDel;
}

bool ProducibleKey(KeyWord key) {
  using namespace tavrin;
  const std::uint8_t scan = ScanOf(key);
  const std::uint8_t ch = CharOf(key);
  if (scan != 0 && ch != 0) {
    return key == MakeKeyWord(kScanEnter, 13) || key == MakeKeyWord(kScanBackspace, 8) ||
           key == MakeKeyWord(kScanTab, 9) || key == MakeKeyWord(kScanEscape, 27);
  }
  if (scan != 0) return KnownExtendedScan(scan);
  // A bare character: never 0 and never one of the bytes that decode as a named key.
  return ch != 0 && ch != 8 && ch != 9 && ch != '\n' && ch != '\r' && ch != 27 && ch != 127;
}

void Drain(KeyDecoder& decoder, std::int64_t nowMs, std::vector<KeyWord>& keys) {
  while (const KeyWord key = decoder.Next(nowMs)) {
    if (!ProducibleKey(key)) __builtin_trap();
    keys.push_back(key);
  }
}

// After the timeout nothing may wait, and the decoder reads a new key as a fresh one would.
void ExpectReleased(KeyDecoder& decoder, std::int64_t nowMs) {
  if (decoder.HasPending()) __builtin_trap();
  decoder.Feed("x", nowMs);
  if (decoder.Next(nowMs) != MakeKeyWord(0, 'x') || decoder.Next(nowMs) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t chunkCount = data[0] % 16 + 1;
  if (size < 1 + chunkCount) return 0;
  const std::uint8_t* chunks = data + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1 + chunkCount),
                               size - 1 - chunkCount);

  KeyDecoder whole;
  std::vector<KeyWord> wholeKeys;
  whole.Feed(bytes, 0);
  Drain(whole, 0, wholeKeys);
  Drain(whole, KeyDecoder::kEscapeTimeoutMs, wholeKeys);
  ExpectReleased(whole, KeyDecoder::kEscapeTimeoutMs);

  // Chunks of length 0 feed nothing; when every chunk byte says 0 the bytes go one by one.
  bool anyLength = false;
  for (std::size_t i = 0; i < chunkCount; ++i) anyLength = anyLength || (chunks[i] & 0x0F) != 0;

  KeyDecoder split;
  std::vector<KeyWord> splitKeys;
  std::int64_t nowMs = 0;
  std::int64_t lastFeedMs = -1;
  bool allWithinTimeout = true;
  for (std::size_t i = 0, at = 0; at < bytes.size(); ++i) {
    const std::uint8_t chunk = chunks[i % chunkCount];
    nowMs += (chunk >> 4) * kGapStepMs;
    const std::string_view piece = bytes.substr(at, anyLength ? chunk & 0x0F : 1);
    if (!piece.empty()) {
      if (lastFeedMs >= 0 && nowMs - lastFeedMs >= KeyDecoder::kEscapeTimeoutMs)
        allWithinTimeout = false;
      lastFeedMs = nowMs;
    }
    at += piece.size();
    split.Feed(piece, nowMs);
    Drain(split, nowMs, splitKeys);
  }
  nowMs += KeyDecoder::kEscapeTimeoutMs;
  Drain(split, nowMs, splitKeys);
  ExpectReleased(split, nowMs);

  if (allWithinTimeout && splitKeys != wholeKeys) __builtin_trap();
  return 0;
}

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
#include <optional>
#include <string_view>
#include <vector>

#include "drivers/key_codes.h"
#include "drivers/key_decoder.h"
#include "fuzz_support.h"

namespace {

using tavrin::KeyDecoder;
using tavrin::KeyWord;
using tavrin::MakeKeyWord;
using tavrin::fuzz::ChunkedInput;
using tavrin::fuzz::Expect;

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
    Expect(ProducibleKey(key));
    keys.push_back(key);
  }
}

// After the timeout nothing may wait, and the decoder reads a new key as a fresh one would.
void ExpectReleased(KeyDecoder& decoder, std::int64_t nowMs) {
  Expect(!decoder.HasPending());
  decoder.Feed("x", nowMs);
  Expect(decoder.Next(nowMs) == MakeKeyWord(0, 'x') && decoder.Next(nowMs) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<ChunkedInput> input = ChunkedInput::Parse(data, size);
  if (!input) return 0;
  const std::string_view bytes = input->Bytes();

  KeyDecoder whole;
  std::vector<KeyWord> wholeKeys;
  whole.Feed(bytes, 0);
  Drain(whole, 0, wholeKeys);
  Drain(whole, KeyDecoder::kEscapeTimeoutMs, wholeKeys);
  ExpectReleased(whole, KeyDecoder::kEscapeTimeoutMs);

  KeyDecoder split;
  std::vector<KeyWord> splitKeys;
  const ChunkedInput::Timing timing = input->FeedAtTimes(
      kGapStepMs, KeyDecoder::kEscapeTimeoutMs, [&](std::string_view piece, std::int64_t nowMs) {
        split.Feed(piece, nowMs);
        Drain(split, nowMs, splitKeys);
      });
  const std::int64_t releasedMs = timing.endMs + KeyDecoder::kEscapeTimeoutMs;
  Drain(split, releasedMs, splitKeys);
  ExpectReleased(split, releasedMs);

  if (timing.allWithinTimeout) Expect(splitKeys == wholeKeys);
  return 0;
}

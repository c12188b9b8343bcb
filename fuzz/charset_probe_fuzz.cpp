// The start-up charset probe against whatever a caller's terminal sends back: fed whole or cut
// into chunks it decides the same and hands on the same typed bytes; every byte that cannot
// be part of a cursor-position answer is handed on, in order; input without an ESC is handed
// on whole; the probe is decided once the time is up; and its eraser is at most three
// Backspace, blank, Backspace triples.
//
// Input: one byte n, then n % 16 + 1 chunk lengths (0 to 15 each, used in turn; all 0 feeds
// the bytes one by one), then the caller's bytes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "drivers/charset_probe.h"
#include "fuzz_support.h"

namespace {

using tavrin::CharsetProbe;
using tavrin::fuzz::ChunkedInput;
using tavrin::fuzz::Expect;

bool MayBeInAnAnswer(char c) {
  return c == '\x1b' || c == '[' || c == ';' || c == 'R' || (c >= '0' && c <= '9');
}

std::string OthersOnly(std::string_view bytes) {
  std::string others;
  for (const char c : bytes)
    if (!MayBeInAnAnswer(c)) others += c;
  return others;
}

struct Run {
  CharsetProbe::Result result;
  std::string typed;
  std::string eraser;
};

template <class FeedAll>
Run Probe(FeedAll feedAll) {
  CharsetProbe probe;
  Expect(probe.Start(0) == CharsetProbe::kProbe);
  std::string typed = feedAll(probe);
  CharsetProbe::Result result = probe.Poll(0);
  if (result == CharsetProbe::Result::kPending) {
    Expect(probe.WaitMs(0) == CharsetProbe::kAnswerTimeoutMs);
    result = probe.Poll(CharsetProbe::kAnswerTimeoutMs);
  }
  Expect(result != CharsetProbe::Result::kPending && probe.WaitMs(0) == 0);
  typed += probe.TakeTyped();
  return {result, typed, probe.Eraser()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<ChunkedInput> input = ChunkedInput::Parse(data, size);
  if (!input) return 0;
  const std::string_view bytes = input->Bytes();

  const Run whole = Probe([&](CharsetProbe& probe) {
    probe.Feed(bytes);
    return std::string();
  });
  Expect(whole.typed.size() <= bytes.size());
  Expect(OthersOnly(whole.typed) == OthersOnly(bytes));
  if (bytes.find('\x1b') == std::string_view::npos) Expect(whole.typed == bytes);
  Expect(whole.eraser.size() % 3 == 0 && whole.eraser.size() <= 9);
  for (std::size_t i = 0; i < whole.eraser.size(); i += 3)
    Expect(whole.eraser.compare(i, 3, "\b \b") == 0);

  const Run split = Probe([&](CharsetProbe& probe) {
    std::string typed;
    input->ForEachPiece([&](std::string_view piece, std::uint8_t) {
      probe.Feed(piece);
      typed += probe.TakeTyped();
    });
    return typed;
  });
  Expect(split.result == whole.result && split.typed == whole.typed &&
         split.eraser == whole.eraser);
  return 0;
}

// The caller's UTF-8 layer both ways. Decoding what a caller sends, whole and cut into chunks,
// gives the same bytes, keeps every ASCII byte in its order and adds no other byte below 128;
// and any code page 437 text the door sends comes back unchanged from its UTF-8 form.
//
// Input: one byte n, then n % 16 + 1 chunk lengths (0 to 15 each, used in turn; all 0 feeds
// the bytes one by one), then the bytes, taken both as what a caller sends and as what the
// door sends.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "drivers/caller_utf8.h"
#include "fuzz_support.h"

namespace {

using tavrin::fuzz::ChunkedInput;
using tavrin::fuzz::Expect;

std::string Ascii(std::string_view bytes) {
  std::string ascii;
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) < 0x80) ascii += c;
  return ascii;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<ChunkedInput> input = ChunkedInput::Parse(data, size);
  if (!input) return 0;
  const std::string_view bytes = input->Bytes();

  tavrin::CallerUtf8Decoder whole;
  const std::string wholeOut = whole.Decode(bytes);
  Expect(Ascii(wholeOut) == Ascii(bytes));
  Expect(wholeOut.size() <= bytes.size());

  tavrin::CallerUtf8Decoder split;
  std::string splitOut;
  input->ForEachPiece([&](std::string_view piece, std::uint8_t) { split.Decode(piece, splitOut); });
  Expect(splitOut == wholeOut);
  Expect(split.HasPending() == whole.HasPending());

  tavrin::CallerUtf8Decoder back;
  Expect(back.Decode(tavrin::Cp437ToUtf8(bytes)) == bytes);
  Expect(!back.HasPending());
  return 0;
}

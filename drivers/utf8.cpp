#include "drivers/utf8.h"

namespace tavrin {

namespace {

// Bytes in a character that starts with lead, or 0 when lead starts none.
std::size_t CharacterLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The range the byte after lead must lie in; the narrower ones shut out overlong forms,
// surrogates and code points past U+10FFFF.
bool SecondByteFits(unsigned char lead, unsigned char b) {
  switch (lead) {
    case 0xE0:
      return b >= 0xA0 && b <= 0xBF;
    case 0xED:
      return b >= 0x80 && b <= 0x9F;
    case 0xF0:
      return b >= 0x90 && b <= 0xBF;
    case 0xF4:
      return b >= 0x80 && b <= 0x8F;
    default:
      return b >= 0x80 && b <= 0xBF;
  }
}

}  // namespace

Utf8Step DecodeUtf8Front(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t length = CharacterLength(lead);
  if (length == 0) return {Utf8Step::Kind::kBroken, 1};
  if (length == 1) return {Utf8Step::Kind::kCharacter, 1, lead};
  char32_t c = length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (std::size_t i = 1; i < length; ++i) {
    if (i == text.size()) return {Utf8Step::Kind::kIncomplete, i};
    const auto b = static_cast<unsigned char>(text[i]);
    const bool fits = i == 1 ? SecondByteFits(lead, b) : (b & 0xC0) == 0x80;
    if (!fits) return {Utf8Step::Kind::kBroken, i};
    c = c << 6 | (b & 0x3F);
  }
  return {Utf8Step::Kind::kCharacter, length, c};
}

}  // namespace tavrin

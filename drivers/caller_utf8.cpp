#include "drivers/caller_utf8.h"

#include <cstdint>
#include <optional>

#include "drivers/cp437.h"

namespace tavrin {

namespace {

// Bytes in a character that starts with lead, or 0 when lead starts none.
std::size_t CharacterLength(unsigned char lead) {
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

char32_t CodePoint(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  char32_t c = bytes.size() == 2 ? lead & 0x1F : bytes.size() == 3 ? lead & 0x0F : lead & 0x07;
  for (std::size_t i = 1; i < bytes.size(); ++i)
    c = c << 6 | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  return c;
}

}  // namespace

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  AppendCp437AsUtf8(cp437, out);
  return out;
}

void AppendCp437AsUtf8(std::string_view cp437, std::string& out) {
  for (const char c : cp437) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80) {
      out += c;
    } else {
      AppendUtf8(out, Cp437ToUnicode(b));
    }
  }
}

void CallerUtf8Decoder::Decode(std::string_view bytes, std::string& out) {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (!pending_.empty()) {
      const auto lead = static_cast<unsigned char>(pending_[0]);
      const bool continues = pending_.size() == 1 ? SecondByteFits(lead, b) : (b & 0xC0) == 0x80;
      if (continues) {
        pending_ += c;
        if (pending_.size() < CharacterLength(lead)) continue;
        if (std::optional<std::uint8_t> byte = UnicodeToCp437High(CodePoint(pending_))) {
          out += static_cast<char>(*byte);
        }
        pending_.clear();
        continue;
      }
      // A broken character is dropped; the byte that broke it is read on its own.
      pending_.clear();
    }
    if (b < 0x80) {
      out += c;
    } else if (CharacterLength(b) != 0) {
      pending_ += c;
    }
    // Any other byte (a stray continuation byte, 0xC0, 0xC1, 0xF5..0xFF) starts nothing.
  }
}

}  // namespace tavrin

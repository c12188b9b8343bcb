#include "sysop/text.h"

#include <cstdint>
#include <cstring>

#include "app/records.h"
#include "drivers/cp437.h"

namespace tavrin::sysop {

namespace {

// Decodes the UTF-8 sequence at text[at]; advances at. nullopt for a broken sequence, an
// overlong form or a surrogate.
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t c = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    c = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (next & 0x3F);
  }
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kShortest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  at += length;
  return c;
}

// True when the eight bytes at p are all printable ASCII (0x20 to 0x7E), tested as one word:
// a byte below 0x20 borrows in x - 0x20 and 0x7F borrows in (x ^ 0x7F) - 1, setting the high bit
// of the lowest byte where either happens, and a byte from 0x80 up has its own high bit set.
bool EightPrintableAscii(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return (((x - 0x20 * kOnes) | ((x ^ 0x7F * kOnes) - kOnes) | x) & (0x80 * kOnes)) == 0;
}

}  // namespace

std::string ToUtf8(std::string_view cp437) {
  std::string out;
  AppendUtf8Text(out, cp437);
  return out;
}

void AppendUtf8Text(std::string& out, std::string_view cp437) {
  std::size_t run = 0;  // start of the run of printable ASCII not yet appended
  for (std::size_t i = 0; i < cp437.size(); ++i) {
    // Printable ASCII, the most of any stored text, is passed over eight bytes at a time.
    while (i + 8 <= cp437.size() && EightPrintableAscii(cp437.data() + i)) i += 8;
    if (i == cp437.size()) break;
    const auto byte = static_cast<unsigned char>(cp437[i]);
    if (byte >= 0x20 && byte < 0x7F) continue;
    out.append(cp437.data() + run, i - run);
    run = i + 1;
    if (byte < 0x80) {
      out += ' ';  // a control byte, shown as a blank
    } else {
      AppendUtf8(out, Cp437ToUnicode(byte));
    }
  }
  out.append(cp437.data() + run, cp437.size() - run);
}

Cp437Text FromUtf8(std::string_view utf8) {
  std::string bytes;
  bytes.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const std::optional<char32_t> c = NextCodePoint(utf8, at);
    if (!c) return {std::nullopt, "is not UTF-8 text"};
    if (*c < 0x80) {
      if (IsControlByte(static_cast<unsigned char>(*c)))
        return {std::nullopt, "holds a control character"};
      bytes += static_cast<char>(*c);
      continue;
    }
    const std::optional<std::uint8_t> byte = UnicodeToCp437High(*c);
    if (!byte) return {std::nullopt, "holds a character that code page 437 does not have"};
    bytes += static_cast<char>(*byte);
  }
  return {std::move(bytes), ""};
}

std::string_view WithoutTrailingBlanks(std::string_view text) {
  std::size_t end = text.size();
  // Most of a stored field is often its blank fill: eight blanks at a time first.
  while (end >= 8 && std::memcmp(text.data() + end - 8, "        ", 8) == 0) end -= 8;
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

}  // namespace tavrin::sysop

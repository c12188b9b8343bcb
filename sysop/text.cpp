#include "sysop/text.h"

#include <cstdint>
#include <cstring>

#include "directory/records.h"
#include "drivers/cp437.h"
#include "drivers/utf8.h"

namespace tavrin::sysop {

namespace {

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
    // ASCII, the most of any field, is taken a run at a time without decoding.
    if (static_cast<unsigned char>(utf8[at]) < 0x80) {
      std::size_t end = at;
      for (; end < utf8.size(); ++end) {
        const auto b = static_cast<unsigned char>(utf8[end]);
        if (b >= 0x80) break;
        if (IsControlByte(b)) return {std::nullopt, "holds a control character"};
      }
      bytes.append(utf8, at, end - at);
      at = end;
      continue;
    }
    const Utf8Step step = DecodeUtf8Front(utf8.substr(at));
    if (step.kind != Utf8Step::Kind::kCharacter) return {std::nullopt, "is not UTF-8 text"};
    at += step.length;
    const char32_t c = step.c;
    if (c < 0x80) {
      if (IsControlByte(static_cast<unsigned char>(c)))
        return {std::nullopt, "holds a control character"};
      bytes += static_cast<char>(c);
      continue;
    }
    const std::optional<std::uint8_t> byte = UnicodeToCp437High(c);
    if (!byte) return {std::nullopt, "holds a character that code page 437 does not have"};
    bytes += static_cast<char>(*byte);
  }
  return {std::move(bytes), ""};
}

std::string ShownValue(std::string_view given, std::size_t maxCharacters) {
  std::string shown = "\"";
  std::size_t characters = 0;
  for (std::size_t at = 0; at < given.size();) {
    if (characters == maxCharacters) {
      shown += "...";
      break;
    }
    const Utf8Step step = DecodeUtf8Front(given.substr(at));
    const bool character = step.kind == Utf8Step::Kind::kCharacter;
    const bool control = character && (step.c < 0x20 || (step.c >= 0x7F && step.c < 0xA0));
    if (character && !control) {
      shown.append(given.substr(at, step.length));
    } else {
      shown += ' ';
    }
    at += step.length > 0 ? step.length : 1;
    ++characters;
  }
  return shown + "\"";
}

}  // namespace tavrin::sysop

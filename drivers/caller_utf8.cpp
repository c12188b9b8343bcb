#include "drivers/caller_utf8.h"

#include <cstdint>
#include <optional>

#include "drivers/cp437.h"
#include "drivers/utf8.h"

namespace tavrin {

namespace {

// The code page 437 byte of a character the caller typed, if the code page has one.
void AppendTyped(const Utf8Step& step, std::string& out) {
  if (step.kind != Utf8Step::Kind::kCharacter) return;
  if (step.c < 0x80) {
    out += static_cast<char>(step.c);
  } else if (std::optional<std::uint8_t> byte = UnicodeToCp437High(step.c)) {
    out += static_cast<char>(*byte);
  }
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
  std::size_t at = 0;
  if (!pending_.empty()) {
    // The character the last read left unfinished takes what it needs of this one; a broken
    // one is dropped, and the byte that broke it is read on its own below.
    const std::size_t had = pending_.size();
    pending_.append(bytes.substr(0, kMaxUtf8Length - had));
    const Utf8Step step = DecodeUtf8Front(pending_);
    if (step.kind == Utf8Step::Kind::kIncomplete) return;  // every byte went into pending_
    AppendTyped(step, out);
    at = step.length - had;
    pending_.clear();
  }
  while (at < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      out += bytes[at++];
      continue;
    }
    const Utf8Step step = DecodeUtf8Front(bytes.substr(at));
    if (step.kind == Utf8Step::Kind::kIncomplete) {
      pending_.assign(bytes.substr(at));
      return;
    }
    AppendTyped(step, out);
    at += step.length;
  }
}

}  // namespace tavrin

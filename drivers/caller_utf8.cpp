#include "drivers/caller_utf8.h"

#include <cstdint>
#include <optional>

#include "drivers/cp437.h"
#include "drivers/utf8.h"

namespace tavrin {

namespace {

// Writes the code page 437 byte of a character the caller typed, if the code page has one.
void PutTyped(const Utf8Step& step, char* out, std::size_t& written) {
  if (step.kind != Utf8Step::Kind::kCharacter) return;
  if (step.c < 0x80) {
    out[written++] = static_cast<char>(step.c);
  } else if (std::optional<std::uint8_t> byte = UnicodeToCp437High(step.c)) {
    out[written++] = static_cast<char>(*byte);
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
  const std::size_t from = out.size();
  out.append(bytes);
  out.resize(from + DecodeInPlace(out.data() + from, bytes.size()));
}

// Every character read gives at most one byte and takes at least one, so the bytes are written
// behind the read.
std::size_t CallerUtf8Decoder::DecodeInPlace(char* bytes, std::size_t size) {
  const std::string_view in(bytes, size);
  std::size_t at = 0;
  std::size_t written = 0;
  if (!pending_.empty()) {
    // The character the last read left unfinished takes what it needs of this one; a broken
    // one is dropped, and the byte that broke it is read on its own below.
    const std::size_t had = pending_.size();
    pending_.append(in.substr(0, kMaxUtf8Length - had));
    const Utf8Step step = DecodeUtf8Front(pending_);
    if (step.kind == Utf8Step::Kind::kIncomplete) return 0;  // every byte went into pending_
    PutTyped(step, bytes, written);
    at = step.length - had;
    pending_.clear();
  }
  while (at < size) {
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      bytes[written++] = bytes[at++];
      continue;
    }
    const Utf8Step step = DecodeUtf8Front(in.substr(at));
    if (step.kind == Utf8Step::Kind::kIncomplete) {
      pending_.assign(in.substr(at));
      return written;
    }
    PutTyped(step, bytes, written);
    at += step.length;
  }
  return written;
}

}  // namespace tavrin

#pragma once

#include <string>
#include <string_view>

#include "drivers/line_filter.h"

namespace tavrin {

// The UTF-8 form of the caller's line, for terminals that expect UTF-8 where no host
// translates for them. The door itself, its files and the sysop's screen keep code page 437;
// this layer sits where bytes cross the caller's line.

// What the door sends, as a UTF-8 terminal must receive it: every byte 128..255 becomes its
// character (the table the sysop's screen is drawn with); the bytes 0..127 are the same in
// both, so control bytes and escape sequences pass unchanged.
std::string Cp437ToUtf8(std::string_view cp437);
void AppendCp437AsUtf8(std::string_view cp437, std::string& out);

// What a UTF-8 caller types, as the door's code page 437 bytes. A character that code page 437
// has in its upper half becomes that byte (é is 130); ASCII passes unchanged; any other
// character is ignored, since the code page has no byte for it (the glyphs of the control range
// and of 127 are not taken back either: they would turn into controls). Malformed UTF-8 is
// dropped: a byte that cannot continue a character ends it as broken and is read on its own,
// so an ESC or CR after a broken character keeps its meaning. A character split across reads
// is kept until its last byte comes.
class CallerUtf8Decoder {
 public:
  // Appends to out the code page 437 bytes of the characters completed by bytes.
  void Decode(std::string_view bytes, std::string& out);
  // The same in place: the code page 437 bytes are written over the start of bytes[0, size)
  // (they are never more), and their count returned.
  std::size_t DecodeInPlace(char* bytes, std::size_t size);
  std::string Decode(std::string_view bytes) {
    std::string out;
    Decode(bytes, out);
    return out;
  }
  // True while the first bytes of a character wait for the rest.
  [[nodiscard]] bool HasPending() const { return !pending_.empty(); }
  // Forgets an unfinished character.
  void Reset() { pending_.clear(); }

 private:
  std::string pending_;  // the bytes so far of one unfinished character, lead byte first
};

// The caller's line in UTF-8, as a stage of its filter chain (after telnet, nearer the door):
// what the door sends becomes UTF-8, what the caller types code page 437.
class CallerUtf8Filter final : public LineFilter {
 public:
  void Input(std::string_view bytes, std::string& out) override { decoder_.Decode(bytes, out); }
  void InputInPlace(std::string& bytes, std::size_t from) override {
    bytes.resize(from + decoder_.DecodeInPlace(bytes.data() + from, bytes.size() - from));
  }
  void Output(std::string_view bytes, std::string& out) override { AppendCp437AsUtf8(bytes, out); }

 private:
  CallerUtf8Decoder decoder_;
};

}  // namespace tavrin

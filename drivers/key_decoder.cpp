#include "drivers/key_decoder.h"

#include "drivers/cp437.h"
#include "drivers/utf8.h"

namespace tavrin {

namespace {

struct KeySequence {
  std::string_view bytes;
  KeyWord key;
};

constexpr KeyWord Extended(std::uint8_t scan) { return MakeKeyWord(scan, 0); }

// Every sequence a supported terminal sends for a key the door knows. xterm sends the SS3 forms
// of F1-F4 and (in application cursor mode) of the arrows, Home and End; tmux and screen send
// the same plus the VT220 forms of Home and End; rxvt the VT220 forms throughout; the Linux
// console ESC [ [ A..E for F1-F5.
constexpr KeySequence kSequences[] = {
    {"\x1bOP", Extended(kScanF1)},
    {"\x1b[11~", Extended(kScanF1)},
    {"\x1b[[A", Extended(kScanF1)},
    {"\x1bOQ", Extended(kScanF1 + 1)},
    {"\x1b[12~", Extended(kScanF1 + 1)},
    {"\x1b[[B", Extended(kScanF1 + 1)},
    {"\x1bOR", Extended(kScanF1 + 2)},
    {"\x1b[13~", Extended(kScanF1 + 2)},
    {"\x1b[[C", Extended(kScanF1 + 2)},
    {"\x1bOS", Extended(kScanF1 + 3)},
    {"\x1b[14~", Extended(kScanF1 + 3)},
    {"\x1b[[D", Extended(kScanF1 + 3)},
    {"\x1b[15~", Extended(kScanF5)},
    {"\x1b[[E", Extended(kScanF5)},
    {"\x1b[17~", Extended(kScanF5 + 1)},
    {"\x1b[18~", Extended(kScanF5 + 2)},
    {"\x1b[19~", Extended(kScanF8)},
    {"\x1b[20~", Extended(kScanF8 + 1)},
    {"\x1b[21~", Extended(kScanF10)},
    {"\x1b[21;5~", Extended(kScanCtrlF10)},
    {"\x1b[21^", Extended(kScanCtrlF10)},
    {"\x1b[A", Extended(kScanUp)},
    {"\x1bOA", Extended(kScanUp)},
    {"\x1b[B", Extended(kScanDown)},
    {"\x1bOB", Extended(kScanDown)},
    {"\x1b[C", Extended(kScanRight)},
    {"\x1bOC", Extended(kScanRight)},
    {"\x1b[D", Extended(kScanLeft)},
    {"\x1bOD", Extended(kScanLeft)},
    {"\x1b[H", Extended(kScanHome)},
    {"\x1bOH", Extended(kScanHome)},
    {"\x1b[1~", Extended(kScanHome)},
    {"\x1b[7~", Extended(kScanHome)},
    {"\x1b[F", Extended(kScanEnd)},
    {"\x1bOF", Extended(kScanEnd)},
    {"\x1b[4~", Extended(kScanEnd)},
    {"\x1b[8~", Extended(kScanEnd)},
    {"\x1b[5~", Extended(kScanPgUp)},
    {"\x1b[6~", Extended(kScanPgDn)},
    {"\x1b[2~", Extended(kScanIns)},
    {"\x1b[3~", Extended(kScanDel)},
};

constexpr KeyWord kEscapeKey = MakeKeyWord(kScanEscape, 27);

// What the bytes at the front of the buffer amount to.
struct Step {
  enum Kind { kKey, kSkip, kIncomplete } kind;
  std::size_t length = 0;  // bytes consumed (kKey, kSkip)
  KeyWord key = 0;         // kKey only
};

bool IsFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

KeyWord PlainKey(unsigned char b) {
  switch (b) {
    case '\r':
    case '\n':
      return MakeKeyWord(kScanEnter, 13);
    case 8:
    case 127:
      return MakeKeyWord(kScanBackspace, 8);
    case '\t':
      return MakeKeyWord(kScanTab, 9);
    default:
      return MakeKeyWord(0, b);
  }
}

Step Sequence(std::string_view s, std::size_t length) {
  std::string_view seq = s.substr(0, length);
  for (const KeySequence& entry : kSequences) {
    if (entry.bytes == seq) return {Step::kKey, length, entry.key};
  }
  return {Step::kSkip, length};
}

// ESC is s[0]. CSI and SS3 sequences run to their final byte; a byte that cannot belong to the
// sequence ends it as broken (dropped) and is decoded on its own. ESC before any other byte is
// the Escape key, and the byte after it a key of its own.
Step DecodeEscape(std::string_view s) {
  if (s.size() < 2) return {Step::kIncomplete};
  const unsigned char introducer = static_cast<unsigned char>(s[1]);
  if (introducer != '[' && introducer != 'O') return {Step::kKey, 1, kEscapeKey};

  std::size_t i = 2;
  if (introducer == '[' && s.size() > 2 && s[2] == '[') {
    // The Linux console's function keys: ESC [ [ and one letter.
    if (s.size() < 4) return {Step::kIncomplete};
    return IsFinal(static_cast<unsigned char>(s[3])) ? Sequence(s, 4) : Step{Step::kSkip, 3};
  }
  // CSI takes parameter and intermediate bytes (0x20..0x3F); SS3 only parameters (0x30..0x3F).
  const unsigned char lowest = introducer == '[' ? 0x20 : 0x30;
  for (; i < s.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (IsFinal(b)) return Sequence(s, i + 1);
    if (b < lowest || b > 0x3F) return {Step::kSkip, i};
    if (i + 1 >= KeyDecoder::kMaxSequence) return {Step::kSkip, i + 1};
  }
  return {Step::kIncomplete};
}

// s[0] is a byte 0x80..0xFF. A broken character is dropped; the byte that broke it is decoded
// on its own.
Step DecodeUtf8(std::string_view s) {
  const Utf8Step step = DecodeUtf8Front(s);
  if (step.kind == Utf8Step::Kind::kIncomplete) return {Step::kIncomplete};
  if (step.kind == Utf8Step::Kind::kCharacter) {
    if (std::optional<std::uint8_t> byte = UnicodeToCp437High(step.c)) {
      return {Step::kKey, step.length, MakeKeyWord(0, *byte)};
    }
  }
  return {Step::kSkip, step.length};
}

Step DecodeFront(std::string_view s) {
  const unsigned char b = static_cast<unsigned char>(s[0]);
  if (b == 0x1B) return DecodeEscape(s);
  if (b == 0) return {Step::kSkip, 1};
  if (b < 0x80) return {Step::kKey, 1, PlainKey(b)};
  return DecodeUtf8(s);
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::int64_t nowMs) {
  if (bytes.empty()) return;
  pending_.append(bytes);
  lastFeedMs_ = nowMs;
}

// Bytes fed before a call are taken as having arrived together: the keyboard drains the terminal
// before it asks for a key, so a sequence the door was slow to read still decodes as one key.
KeyWord KeyDecoder::Next(std::int64_t nowMs) {
  while (!pending_.empty()) {
    const Step step = DecodeFront(pending_);
    if (step.kind == Step::kIncomplete) {
      if (nowMs - lastFeedMs_ < kEscapeTimeoutMs) return 0;
      // Nothing more came: a lone ESC was the Escape key, anything longer is a broken sequence.
      const bool loneEscape = pending_.size() == 1 && pending_[0] == '\x1b';
      pending_.clear();
      return loneEscape ? kEscapeKey : 0;
    }
    pending_.erase(0, step.length);
    if (step.kind == Step::kKey) return step.key;
  }
  return 0;
}

void KeyDecoder::Reset() { pending_.clear(); }

int KeyDecoder::MsUntilTimeout(std::int64_t nowMs) const {
  if (pending_.empty()) return -1;
  const std::int64_t left = kEscapeTimeoutMs - (nowMs - lastFeedMs_);
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace tavrin

#include "drivers/key_decoder.h"

#include "drivers/cp437.h"

namespace tavrin {

namespace {

// A key's escape sequence: its kind (CSI, SS3 or the console's ESC '[' '['), its parameter
// bytes and its final byte. None has intermediate bytes.
struct KeySequence {
  EscapeTokenKind kind;
  std::string_view params;
  char final;
  KeyWord key;
};

constexpr KeyWord Extended(std::uint8_t scan) { return MakeKeyWord(scan, 0); }

constexpr EscapeTokenKind kCsi = EscapeTokenKind::kCsi;
constexpr EscapeTokenKind kSs3 = EscapeTokenKind::kSs3;
constexpr EscapeTokenKind kConsole = EscapeTokenKind::kConsoleKey;

// Every sequence a supported terminal sends for a key the door knows. xterm sends the SS3 forms
// of F1-F4 and (in application cursor mode) of the arrows, Home and End; tmux and screen send
// the same plus the VT220 forms of Home and End; rxvt the VT220 forms throughout; the Linux
// console ESC [ [ A..E for F1-F5.
constexpr KeySequence kSequences[] = {
    {kSs3, "", 'P', Extended(kScanF1)},
    {kCsi, "11", '~', Extended(kScanF1)},
    {kConsole, "", 'A', Extended(kScanF1)},
    {kSs3, "", 'Q', Extended(kScanF1 + 1)},
    {kCsi, "12", '~', Extended(kScanF1 + 1)},
    {kConsole, "", 'B', Extended(kScanF1 + 1)},
    {kSs3, "", 'R', Extended(kScanF1 + 2)},
    {kCsi, "13", '~', Extended(kScanF1 + 2)},
    {kConsole, "", 'C', Extended(kScanF1 + 2)},
    {kSs3, "", 'S', Extended(kScanF1 + 3)},
    {kCsi, "14", '~', Extended(kScanF1 + 3)},
    {kConsole, "", 'D', Extended(kScanF1 + 3)},
    {kCsi, "15", '~', Extended(kScanF5)},
    {kConsole, "", 'E', Extended(kScanF5)},
    {kCsi, "17", '~', Extended(kScanF5 + 1)},
    {kCsi, "18", '~', Extended(kScanF5 + 2)},
    {kCsi, "19", '~', Extended(kScanF8)},
    {kCsi, "20", '~', Extended(kScanF8 + 1)},
    {kCsi, "21", '~', Extended(kScanF10)},
    {kCsi, "21;5", '~', Extended(kScanCtrlF10)},
    {kCsi, "21", '^', Extended(kScanCtrlF10)},
    {kCsi, "", 'A', Extended(kScanUp)},
    {kSs3, "", 'A', Extended(kScanUp)},
    {kCsi, "", 'B', Extended(kScanDown)},
    {kSs3, "", 'B', Extended(kScanDown)},
    {kCsi, "", 'C', Extended(kScanRight)},
    {kSs3, "", 'C', Extended(kScanRight)},
    {kCsi, "", 'D', Extended(kScanLeft)},
    {kSs3, "", 'D', Extended(kScanLeft)},
    {kCsi, "", 'H', Extended(kScanHome)},
    {kSs3, "", 'H', Extended(kScanHome)},
    {kCsi, "1", '~', Extended(kScanHome)},
    {kCsi, "7", '~', Extended(kScanHome)},
    {kCsi, "", 'F', Extended(kScanEnd)},
    {kSs3, "", 'F', Extended(kScanEnd)},
    {kCsi, "4", '~', Extended(kScanEnd)},
    {kCsi, "8", '~', Extended(kScanEnd)},
    {kCsi, "5", '~', Extended(kScanPgUp)},
    {kCsi, "6", '~', Extended(kScanPgDn)},
    {kCsi, "2", '~', Extended(kScanIns)},
    {kCsi, "3", '~', Extended(kScanDel)},
};

constexpr KeyWord kEscapeKey = MakeKeyWord(kScanEscape, 27);

KeyWord PlainKey(std::uint8_t b) {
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

KeyWord SequenceKey(const EscapeToken& token) {
  if (!token.intermediates.empty()) return 0;
  for (const KeySequence& entry : kSequences) {
    if (entry.kind == token.kind && entry.params == token.params &&
        static_cast<std::uint8_t>(entry.final) == token.byte)
      return entry.key;
  }
  return 0;
}

// The key a token is, or 0.
KeyWord KeyOf(const EscapeToken& token) {
  switch (token.kind) {
    case EscapeTokenKind::kPlain:
    case EscapeTokenKind::kControl:
      return token.byte == 0 ? 0 : PlainKey(token.byte);
    case EscapeTokenKind::kDropped:
      // Past the first kMaxSequence bytes of an over-long sequence, its bytes are read as they
      // are.
      return PlainKey(token.byte);
    case EscapeTokenKind::kLoneEscape:
      return kEscapeKey;
    case EscapeTokenKind::kCsi:
    case EscapeTokenKind::kSs3:
    case EscapeTokenKind::kConsoleKey:
      return SequenceKey(token);
    case EscapeTokenKind::kCharacter:
      if (const std::optional<std::uint8_t> byte = UnicodeToCp437High(token.character))
        return MakeKeyWord(0, *byte);
      return 0;
    default:
      // A broken, over-long or unfinished sequence, and broken UTF-8, are dropped.
      return 0;
  }
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes, std::int64_t nowMs) { input_.Feed(bytes, nowMs); }

KeyWord KeyDecoder::Next(std::int64_t nowMs) {
  for (EscapeToken token = input_.Next(nowMs); token.kind != EscapeTokenKind::kNone;
       token = input_.Next(nowMs)) {
    if (const KeyWord key = KeyOf(token)) return key;
  }
  return 0;
}

void KeyDecoder::Reset() { input_.Reset(); }

int KeyDecoder::MsUntilTimeout(std::int64_t nowMs) const {
  if (!HasPending()) return -1;
  return static_cast<int>(input_.MsUntilQuiet(nowMs));
}

}  // namespace tavrin

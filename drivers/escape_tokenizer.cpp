#include "drivers/escape_tokenizer.h"

#include "drivers/utf8.h"

namespace tavrin {

namespace {

// The classes a byte falls in, and one more for the line going quiet.
enum ByteClass : std::uint8_t {
  kC0,         // 0x00..0x1F but CAN, SUB and ESC
  kCanSub,     // CAN 0x18, SUB 0x1A
  kEscByte,    // ESC 0x1B
  kInter,      // intermediate bytes 0x20..0x2F
  kParam,      // parameter bytes 0x30..0x3F
  kBracket,    // '[' (a final byte, and the CSI introducer after ESC)
  kLetterO,    // 'O' (a final byte, and the SS3 introducer after ESC)
  kFinal,      // the other final bytes 0x40..0x7E
  kDel,        // DEL 0x7F
  kHigh,       // 0x80..0xFF
  kQuietLine,  // no byte: the line has been quiet
  kClassCount,
};

enum State : std::uint8_t {
  kGround,  // must stay 0: EscapeTokenizer::InGround
  kEscape,
  kEscIntermediate,
  kCsiEntry,  // ESC '[' and nothing yet
  kCsiParam,
  kCsiIntermediate,
  kSs3,
  kConsoleKey,  // ESC '[' '['
  kIgnore,      // an over-long or malformed sequence, dropped up to its final byte
  kStateCount,
};

enum class Action : std::uint8_t {
  kUnset,
  kIdle,             // nothing happens
  kStart,            // ESC opens a sequence
  kKeep,             // the byte is part of the open sequence and not kept
  kCollect,          // a parameter or intermediate byte, kept; at the grammar's limit the
                     // sequence is over-long instead (kOverlong, and kIgnore follows)
  kPrint,            // kPlain
  kExecute,          // kControl
  kEscDispatch,      // kEscFinal
  kCsiDispatch,      // kCsi
  kSs3Dispatch,      // kSs3
  kConsoleDispatch,  // kConsoleKey
  kLoneEscape,       // kLoneEscape; the byte is fed again
  kBreak,            // kBroken; the byte is fed again
  kSwallow,          // kBroken; the byte goes with the sequence
  kDrop,             // kDropped
  kResume,           // no token; the byte is fed again
  kTimeOut,          // kTimedOut
};

struct Transition {
  Action action = Action::kUnset;
  State next = kGround;
};

using ClassSet = std::uint16_t;
constexpr ClassSet Of(ByteClass c) { return static_cast<ClassSet>(1u << c); }
constexpr ClassSet kQuiet = Of(kQuietLine);
constexpr ClassSet kFinals = Of(kBracket) | Of(kLetterO) | Of(kFinal);
constexpr ClassSet kText = Of(kInter) | Of(kParam) | kFinals | Of(kDel) | Of(kHigh);
constexpr ClassSet kControls = Of(kC0) | Of(kCanSub);
// Bytes that end a key's sequence as broken: controls, ESC, DEL and the upper half.
constexpr ClassSet kBreakers = kControls | Of(kEscByte) | Of(kDel) | Of(kHigh);
// Bytes that abandon a screen's sequence.
constexpr ClassSet kAbandon = Of(kCanSub) | Of(kEscByte);
constexpr ClassSet kAllBytes = static_cast<ClassSet>(kQuiet - 1);

// In `state`, a byte of any class in `classes` does `action`, and `next` follows.
struct Rule {
  State state;
  ClassSet classes;
  Action action;
  State next;
};

// What a terminal sends for keys.
constexpr Rule kKeyRules[] = {
    // Outside a sequence each byte is a token of its own; ESC opens a sequence.
    {kGround, kControls, Action::kExecute, kGround},
    {kGround, Of(kEscByte), Action::kStart, kEscape},
    {kGround, kText, Action::kPrint, kGround},
    {kGround, kQuiet, Action::kIdle, kGround},
    // ESC '[' opens a CSI, ESC 'O' an SS3; before any other byte, or nothing, ESC is alone.
    {kEscape, Of(kBracket), Action::kKeep, kCsiEntry},
    {kEscape, Of(kLetterO), Action::kKeep, kSs3},
    {kEscape, (kAllBytes & ~(Of(kBracket) | Of(kLetterO))) | kQuiet, Action::kLoneEscape, kGround},
    // CSI: parameter and intermediate bytes to a final byte. ESC '[' '[' is the console's.
    {kCsiEntry, Of(kBracket), Action::kKeep, kConsoleKey},
    {kCsiEntry, Of(kParam), Action::kCollect, kCsiParam},
    {kCsiEntry, Of(kInter), Action::kCollect, kCsiIntermediate},
    {kCsiEntry, Of(kLetterO) | Of(kFinal), Action::kCsiDispatch, kGround},
    {kCsiEntry, kBreakers, Action::kBreak, kGround},
    {kCsiEntry, kQuiet, Action::kTimeOut, kGround},
    {kCsiParam, Of(kParam), Action::kCollect, kCsiParam},
    {kCsiParam, Of(kInter), Action::kCollect, kCsiIntermediate},
    {kCsiParam, kFinals, Action::kCsiDispatch, kGround},
    {kCsiParam, kBreakers, Action::kBreak, kGround},
    {kCsiParam, kQuiet, Action::kTimeOut, kGround},
    // A parameter byte after an intermediate is kept with the intermediates.
    {kCsiIntermediate, Of(kParam) | Of(kInter), Action::kCollect, kCsiIntermediate},
    {kCsiIntermediate, kFinals, Action::kCsiDispatch, kGround},
    {kCsiIntermediate, kBreakers, Action::kBreak, kGround},
    {kCsiIntermediate, kQuiet, Action::kTimeOut, kGround},
    // SS3: parameter bytes only, to a final byte.
    {kSs3, Of(kParam), Action::kCollect, kSs3},
    {kSs3, kFinals, Action::kSs3Dispatch, kGround},
    {kSs3, kBreakers | Of(kInter), Action::kBreak, kGround},
    {kSs3, kQuiet, Action::kTimeOut, kGround},
    {kConsoleKey, kFinals, Action::kConsoleDispatch, kGround},
    {kConsoleKey, kBreakers | Of(kInter) | Of(kParam), Action::kBreak, kGround},
    {kConsoleKey, kQuiet, Action::kTimeOut, kGround},
    // The rest of an over-long sequence, up to and with its final byte; any other byte, or
    // the quiet line, ends it.
    {kIgnore, Of(kParam) | Of(kInter), Action::kDrop, kIgnore},
    {kIgnore, kFinals, Action::kDrop, kGround},
    {kIgnore, kBreakers, Action::kResume, kGround},
    {kIgnore, kQuiet, Action::kIdle, kGround},
};

// What a host writes to a screen. The line going quiet changes nothing here.
constexpr Rule kScreenRules[] = {
    {kGround, kControls, Action::kExecute, kGround},
    {kGround, Of(kEscByte), Action::kStart, kEscape},
    {kGround, kText, Action::kPrint, kGround},
    {kGround, kQuiet, Action::kIdle, kGround},
    // After ESC: '[' opens a CSI, intermediate bytes an ESC sequence; any other byte up to
    // 0x7E is the final of a two-byte sequence.
    {kEscape, Of(kC0), Action::kExecute, kEscape},
    {kEscape, kAbandon, Action::kBreak, kGround},
    {kEscape, Of(kBracket), Action::kKeep, kCsiParam},
    {kEscape, Of(kInter), Action::kKeep, kEscIntermediate},
    {kEscape, Of(kParam) | Of(kLetterO) | Of(kFinal), Action::kEscDispatch, kGround},
    {kEscape, Of(kDel) | Of(kHigh), Action::kSwallow, kGround},
    {kEscape, kQuiet, Action::kIdle, kEscape},
    {kEscIntermediate, Of(kC0), Action::kExecute, kEscIntermediate},
    {kEscIntermediate, kAbandon, Action::kBreak, kGround},
    {kEscIntermediate, Of(kInter), Action::kKeep, kEscIntermediate},
    {kEscIntermediate, Of(kParam) | kFinals, Action::kEscDispatch, kGround},
    {kEscIntermediate, Of(kDel) | Of(kHigh), Action::kSwallow, kGround},
    {kEscIntermediate, kQuiet, Action::kIdle, kEscIntermediate},
    // CSI: parameter bytes, then intermediate bytes, then a final byte.
    {kCsiParam, Of(kC0), Action::kExecute, kCsiParam},
    {kCsiParam, kAbandon, Action::kBreak, kGround},
    {kCsiParam, Of(kParam), Action::kCollect, kCsiParam},
    {kCsiParam, Of(kInter), Action::kCollect, kCsiIntermediate},
    {kCsiParam, kFinals, Action::kCsiDispatch, kGround},
    {kCsiParam, Of(kDel) | Of(kHigh), Action::kSwallow, kGround},
    {kCsiParam, kQuiet, Action::kIdle, kCsiParam},
    {kCsiIntermediate, Of(kC0), Action::kExecute, kCsiIntermediate},
    {kCsiIntermediate, kAbandon, Action::kBreak, kGround},
    {kCsiIntermediate, Of(kInter), Action::kCollect, kCsiIntermediate},
    // A parameter byte after an intermediate makes the sequence malformed.
    {kCsiIntermediate, Of(kParam), Action::kDrop, kIgnore},
    {kCsiIntermediate, kFinals, Action::kCsiDispatch, kGround},
    {kCsiIntermediate, Of(kDel) | Of(kHigh), Action::kSwallow, kGround},
    {kCsiIntermediate, kQuiet, Action::kIdle, kCsiIntermediate},
    {kIgnore, Of(kC0), Action::kExecute, kIgnore},
    {kIgnore, kAbandon, Action::kBreak, kGround},
    {kIgnore, Of(kParam) | Of(kInter), Action::kDrop, kIgnore},
    {kIgnore, kFinals | Of(kDel) | Of(kHigh), Action::kDrop, kGround},
    {kIgnore, kQuiet, Action::kIdle, kIgnore},
};

using Table = std::array<std::array<Transition, kClassCount>, kStateCount>;

// Spreads a grammar's rules over its table. A cell given twice, or a state that the rules
// reach but leave a cell of open, stops the build.
template <std::size_t N>
consteval Table Expand(const Rule (&rules)[N]) {
  Table table{};
  bool used[kStateCount] = {};
  used[kGround] = true;
  for (const Rule& rule : rules) {
    used[rule.state] = used[rule.next] = true;
    for (int c = 0; c < kClassCount; ++c) {
      if ((rule.classes & Of(static_cast<ByteClass>(c))) == 0) continue;
      Transition& cell = table[rule.state][c];
      if (cell.action != Action::kUnset) throw "a byte class is given twice in one state";
      cell = {rule.action, rule.next};
    }
  }
  for (int s = 0; s < kStateCount; ++s) {
    if (!used[s]) continue;
    for (const Transition& cell : table[s])
      if (cell.action == Action::kUnset) throw "a state leaves a byte class open";
  }
  return table;
}

constexpr Table kKeyTable = Expand(kKeyRules);
constexpr Table kScreenTable = Expand(kScreenRules);

// A byte's class.
constexpr std::array<std::uint8_t, 256> kClassOf = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int b = 0; b < 256; ++b) {
    ByteClass c = kHigh;
    if (b == 0x18 || b == 0x1A) {
      c = kCanSub;
    } else if (b == 0x1B) {
      c = kEscByte;
    } else if (b < 0x20) {
      c = kC0;
    } else if (b < 0x30) {
      c = kInter;
    } else if (b < 0x40) {
      c = kParam;
    } else if (b == '[') {
      c = kBracket;
    } else if (b == 'O') {
      c = kLetterO;
    } else if (b < 0x7F) {
      c = kFinal;
    } else if (b == 0x7F) {
      c = kDel;
    }
    classes[b] = c;
  }
  return classes;
}();

// The length at which a sequence without its final byte is over-long: a key's sequence at
// kMaxKeySequence bytes; a screen's at ESC, '[' and one parameter byte past its limit.
constexpr std::size_t OverlongAt(EscapeGrammar grammar) {
  return grammar == EscapeGrammar::kKeys ? EscapeTokenizer::kMaxKeySequence
                                         : 2 + EscapeTokenizer::kMaxScreenParams + 1;
}

constexpr const Table& TableOf(EscapeGrammar grammar) {
  return grammar == EscapeGrammar::kKeys ? kKeyTable : kScreenTable;
}

}  // namespace

EscapeTokenizer::EscapeTokenizer(EscapeGrammar grammar) : grammar_(grammar) {
  // A sequence is over-long before its kept bytes (all but ESC, its introducer and the byte
  // that makes it over-long) could overflow body_.
  static_assert(OverlongAt(EscapeGrammar::kKeys) - 3 <= kBodyCapacity);
  static_assert(OverlongAt(EscapeGrammar::kScreen) - 3 <= kBodyCapacity);
}

bool EscapeTokenizer::Holding() const { return state_ != kGround && state_ != kIgnore; }

void EscapeTokenizer::Reset() {
  state_ = kGround;
  length_ = paramLen_ = bodyLen_ = 0;
}

EscapeToken EscapeTokenizer::Feed(std::uint8_t byte) { return Step(byte, kClassOf[byte]); }

EscapeToken EscapeTokenizer::Quiet() { return Step(0, kQuietLine); }

EscapeToken EscapeTokenizer::Step(std::uint8_t byte, std::uint8_t byteClass) {
  const Transition t = TableOf(grammar_)[state_][byteClass];
  state_ = t.next;
  EscapeToken token;
  token.byte = byte;
  switch (t.action) {
    case Action::kUnset:
    case Action::kIdle:
      break;
    case Action::kStart:
      length_ = 1;
      paramLen_ = bodyLen_ = 0;
      break;
    case Action::kKeep:
      ++length_;
      break;
    case Action::kCollect:
      if (++length_ >= OverlongAt(grammar_)) {
        token.kind = EscapeTokenKind::kOverlong;
        state_ = kIgnore;
        break;
      }
      if (byte >= 0x30 && paramLen_ == bodyLen_) ++paramLen_;
      body_[bodyLen_++] = static_cast<char>(byte);
      break;
    case Action::kPrint:
      token.kind = EscapeTokenKind::kPlain;
      break;
    case Action::kExecute:
      token.kind = EscapeTokenKind::kControl;
      break;
    case Action::kEscDispatch:
      token.kind = EscapeTokenKind::kEscFinal;
      break;
    case Action::kCsiDispatch:
      token.kind = EscapeTokenKind::kCsi;
      token.params = std::string_view(body_.data(), paramLen_);
      token.intermediates = std::string_view(body_.data() + paramLen_, bodyLen_ - paramLen_);
      break;
    case Action::kSs3Dispatch:
      token.kind = EscapeTokenKind::kSs3;
      token.params = std::string_view(body_.data(), paramLen_);
      break;
    case Action::kConsoleDispatch:
      token.kind = EscapeTokenKind::kConsoleKey;
      break;
    case Action::kLoneEscape:
      token.kind = EscapeTokenKind::kLoneEscape;
      token.reconsume = byteClass != kQuietLine;
      break;
    case Action::kBreak:
      token.kind = EscapeTokenKind::kBroken;
      token.reconsume = true;
      break;
    case Action::kSwallow:
      token.kind = EscapeTokenKind::kBroken;
      break;
    case Action::kDrop:
      token.kind = EscapeTokenKind::kDropped;
      break;
    case Action::kResume:
      token.reconsume = true;
      break;
    case Action::kTimeOut:
      token.kind = EscapeTokenKind::kTimedOut;
      break;
  }
  if (state_ == kGround) length_ = 0;
  return token;
}

KeyTokenStream::KeyTokenStream(std::int64_t quietMs, bool utf8) : quietMs_(quietMs), utf8_(utf8) {}

void KeyTokenStream::Feed(std::string_view bytes, std::int64_t nowMs) {
  if (bytes.empty()) return;
  bytes_.erase(0, at_);
  at_ = 0;
  bytes_.append(bytes);
  lastFeedMs_ = nowMs;
}

EscapeToken KeyTokenStream::Next(std::int64_t nowMs) {
  while (at_ < bytes_.size()) {
    const auto byte = static_cast<std::uint8_t>(bytes_[at_]);
    if (utf8_ && byte >= 0x80 && tokenizer_.InGround()) {
      const Utf8Step step = DecodeUtf8Front(std::string_view(bytes_).substr(at_));
      if (step.kind == Utf8Step::Kind::kIncomplete) break;
      at_ += step.length;
      EscapeToken token;
      token.kind = step.kind == Utf8Step::Kind::kCharacter ? EscapeTokenKind::kCharacter
                                                           : EscapeTokenKind::kBrokenUtf8;
      token.character = step.c;
      return token;
    }
    const EscapeToken token = tokenizer_.Feed(byte);
    if (!token.reconsume) ++at_;
    if (token.kind != EscapeTokenKind::kNone) return token;
  }
  if (MsUntilQuiet(nowMs) > 0) return {};
  if (at_ < bytes_.size()) {
    // The line went quiet inside a UTF-8 character.
    bytes_.clear();
    at_ = 0;
    EscapeToken token;
    token.kind = EscapeTokenKind::kBrokenUtf8;
    return token;
  }
  bytes_.clear();
  at_ = 0;
  return tokenizer_.InGround() ? EscapeToken{} : tokenizer_.Quiet();
}

std::int64_t KeyTokenStream::MsUntilQuiet(std::int64_t nowMs) const {
  const std::int64_t left = lastFeedMs_ + quietMs_ - nowMs;
  return left > 0 ? left : 0;
}

void KeyTokenStream::Reset() {
  bytes_.clear();
  at_ = 0;
  tokenizer_.Reset();
}

}  // namespace tavrin

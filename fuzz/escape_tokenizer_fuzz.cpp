// Any byte stream through the escape tokenizer in both grammars, the line going quiet where
// the input says: a byte is fed again at most once; a sequence keeps no more parameter and
// intermediate bytes than its limit; in the keys grammar every token is made of the bytes fed
// since the one before (so the bytes held are exactly those), at least one, and the quiet line
// leaves nothing open; on a screen the quiet line changes nothing.
//
// Input: the bytes; each 0xFE byte is not fed but makes the line go quiet.
#include <cstddef>
#include <cstdint>

#include "drivers/escape_tokenizer.h"

namespace {

using tavrin::EscapeGrammar;
using tavrin::EscapeToken;
using tavrin::EscapeTokenizer;
using tavrin::EscapeTokenKind;

void Expect(bool holds) {
  if (!holds) __builtin_trap();
}

constexpr std::uint8_t kQuietMark = 0xFE;

void Run(EscapeGrammar grammar, const std::uint8_t* data, std::size_t size) {
  const bool keys = grammar == EscapeGrammar::kKeys;
  EscapeTokenizer tokenizer(grammar);
  std::size_t sinceToken = 0;  // bytes consumed since the last token
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == kQuietMark) {
      const bool wasGround = tokenizer.InGround();
      const EscapeToken token = tokenizer.Quiet();
      Expect(!token.reconsume);
      if (keys) {
        Expect(tokenizer.InGround());
        Expect(token.kind == EscapeTokenKind::kNone || sinceToken > 0);
        sinceToken = 0;
      } else {
        Expect(token.kind == EscapeTokenKind::kNone && tokenizer.InGround() == wasGround);
      }
      continue;
    }
    for (int feeds = 1;; ++feeds) {
      Expect(feeds <= 2);
      const EscapeToken token = tokenizer.Feed(data[i]);
      Expect(token.params.size() + token.intermediates.size() <=
             (keys ? EscapeTokenizer::kMaxKeySequence : EscapeTokenizer::kMaxScreenParams));
      if (!token.reconsume) ++sinceToken;
      if (keys && token.kind != EscapeTokenKind::kNone) {
        Expect(sinceToken > 0);
        sinceToken = 0;
      }
      if (keys) Expect(tokenizer.HeldBytes() == sinceToken || !tokenizer.Holding());
      Expect(tokenizer.Holding() == (tokenizer.HeldBytes() > 0));
      if (!token.reconsume) break;
      Expect(tokenizer.InGround());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Run(EscapeGrammar::kKeys, data, size);
  Run(EscapeGrammar::kScreen, data, size);
  return 0;
}

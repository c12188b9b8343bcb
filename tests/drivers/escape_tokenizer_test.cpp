#include "drivers/escape_tokenizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tavrin {
namespace {

constexpr EscapeGrammar kKeys = EscapeGrammar::kKeys;
constexpr EscapeGrammar kScreen = EscapeGrammar::kScreen;

// A byte as the expectations below write it: itself when it is visible ASCII, else <hex>.
std::string Shown(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b > 0x20 && b < 0x7F) {
      shown += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02x>", b);
      shown += hex;
    }
  }
  return shown;
}

std::string Shown(const EscapeToken& token) {
  const std::string byte = Shown(std::string_view(reinterpret_cast<const char*>(&token.byte), 1));
  std::string shown;
  switch (token.kind) {
    case EscapeTokenKind::kNone:
      shown = "none";
      break;
    case EscapeTokenKind::kPlain:
      shown = "plain " + byte;
      break;
    case EscapeTokenKind::kControl:
      shown = "ctl " + byte;
      break;
    case EscapeTokenKind::kLoneEscape:
      shown = "esc";
      break;
    case EscapeTokenKind::kEscFinal:
      shown = "escf " + byte;
      break;
    case EscapeTokenKind::kCsi:
      shown = "csi[" + Shown(token.params) + "|" + Shown(token.intermediates) + "]" + byte;
      break;
    case EscapeTokenKind::kSs3:
      shown = "ss3[" + Shown(token.params) + "]" + byte;
      break;
    case EscapeTokenKind::kConsoleKey:
      shown = "con " + byte;
      break;
    case EscapeTokenKind::kBroken:
      shown = "broken";
      break;
    case EscapeTokenKind::kOverlong:
      shown = "overlong";
      break;
    case EscapeTokenKind::kDropped:
      shown = "drop " + byte;
      break;
    case EscapeTokenKind::kTimedOut:
      shown = "timedout";
      break;
    case EscapeTokenKind::kCharacter:
    case EscapeTokenKind::kBrokenUtf8:
      shown = "utf8?";  // never from the tokenizer itself
      break;
  }
  return token.reconsume ? shown + "^" : shown;
}

// Feeds the pieces in turn, the line going quiet after each but the last, and shows the tokens
// in order: "^" after a token whose byte was fed again, "~" before what the quiet line gave.
std::string Tokens(EscapeGrammar grammar, const std::vector<std::string>& pieces) {
  EscapeTokenizer tokenizer(grammar);
  std::string shown;
  const auto add = [&](const std::string& token) {
    if (!shown.empty()) shown += ' ';
    shown += token;
  };
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) add("~" + Shown(tokenizer.Quiet()));
    for (const char c : pieces[i]) {
      for (;;) {
        const EscapeToken token = tokenizer.Feed(static_cast<std::uint8_t>(c));
        if (token.kind != EscapeTokenKind::kNone || token.reconsume) add(Shown(token));
        if (!token.reconsume) break;
      }
    }
  }
  return shown;
}

struct Framing {
  const char* what;
  EscapeGrammar grammar;
  std::vector<std::string> pieces;
  std::string tokens;
};

const std::string k29(29, '1');
const std::string k30(30, '1');
const std::string k32(32, '0');
const std::string k33(33, '0');

const Framing kFramings[] = {
    // A terminal's keys.
    {"text and controls", kKeys, {std::string("a\r\0\x7f\xe9", 5)},
     "plain a ctl <0d> ctl <00> plain <7f> plain <e9>"},
    {"CSI", kKeys, {"\x1b[1;5A"}, "csi[1;5|]A"},
    {"CSI with a private marker", kKeys, {"\x1b[?1;2c"}, "csi[?1;2|]c"},
    {"CSI with an intermediate", kKeys, {"\x1b[2 q"}, "csi[2|<20>]q"},
    {"a parameter after an intermediate stays with it", kKeys, {"\x1b[1 2q"}, "csi[1|<20>2]q"},
    {"SS3", kKeys, {"\x1bO5P"}, "ss3[5]P"},
    {"SS3 takes no intermediate", kKeys, {"\x1bO x"}, "broken^ plain <20> plain x"},
    {"the console's keys", kKeys, {"\x1b[[A\x1b[[["}, "con A con ["},
    {"the console's key needs a final byte", kKeys, {"\x1b[[1"}, "broken^ plain 1"},
    {"ESC before a byte that opens nothing", kKeys, {"\x1bx\x1b\x1b[A"},
     "esc^ plain x esc^ csi[|]A"},
    {"a control byte breaks a sequence", kKeys, {"\x1b[1\rf"}, "broken^ ctl <0d> plain f"},
    {"so do DEL and upper-half bytes", kKeys, {"\x1b[\x7f\x1b[12\x82"},
     "broken^ plain <7f> broken^ plain <82>"},
    {"the longest sequence", kKeys, {"\x1b[" + k29 + "m"}, "csi[" + k29 + "|]m"},
    {"one byte longer is over-long, dropped to its final byte", kKeys,
     {"\x1b[" + k30 + "2m3"}, "overlong drop 2 drop m plain 3"},
    {"over-long, ended by another byte", kKeys, {"\x1bO" + k30 + "\rx"},
     "overlong none^ ctl <0d> plain x"},
    {"quiet after a lone ESC", kKeys, {"\x1b", "a"}, "~esc plain a"},
    {"quiet inside sequences", kKeys, {"\x1b[1", "\x1bO", "\x1b[[", ""},
     "~timedout ~timedout ~timedout"},
    {"quiet while over-long", kKeys, {"\x1b[" + k30, "1"}, "overlong ~none plain 1"},
    {"quiet outside any sequence", kKeys, {"a", "b"}, "plain a ~none plain b"},
    // A screen.
    {"text, controls and SGR", kScreen, {"a\x1b[1;31mb\x07"},
     "plain a csi[1;31|]m plain b ctl <07>"},
    {"a control byte acts inside a sequence", kScreen, {"\x1b[3\r1m"}, "ctl <0d> csi[31|]m"},
    {"CAN, SUB and ESC abandon it", kScreen, {"\x1b[1\x18\x1b(\x1a\x1b[2\x1b[3m"},
     "broken^ ctl <18> broken^ ctl <1a> broken^ csi[3|]m"},
    {"DEL and upper-half bytes break it and go with it", kScreen, {"\x1b[12\x80x\x1b\x7fy"},
     "broken plain x broken plain y"},
    {"two-byte escapes and character sets", kScreen, {"\x1b" "c\x1b(B\x1bOA"},
     "escf c escf B escf O plain A"},
    {"no console keys on a screen", kScreen, {"\x1b[[A"}, "csi[|][ plain A"},
    {"a parameter after an intermediate is malformed", kScreen, {"\x1b[1;2 5q!"},
     "drop 5 drop q plain !"},
    {"intermediates", kScreen, {"\x1b[1 q"}, "csi[1|<20>]q"},
    {"the most parameter bytes", kScreen, {"\x1b[" + k32 + "m"}, "csi[" + k32 + "|]m"},
    {"one more is over-long", kScreen, {"\x1b[" + k33 + "1m!"}, "overlong drop 1 drop m plain !"},
    {"quiet changes nothing on a screen", kScreen, {"\x1b[1", "m"}, "~none csi[1|]m"},
};

TEST(EscapeTokenizer, FramesEachSequence) {
  for (const Framing& f : kFramings) {
    SCOPED_TRACE(f.what);
    EXPECT_EQ(Tokens(f.grammar, f.pieces), f.tokens);
  }
}

TEST(EscapeTokenizer, HoldsTheBytesOfAnOpenSequenceOnly) {
  struct Case {
    std::string bytes;
    bool inGround;
    std::size_t held;
  };
  const Case cases[] = {
      {"", true, 0},
      {"ab", true, 0},
      {"\x1b", false, 1},
      {"\x1b[12;", false, 5},
      {"\x1bO", false, 2},
      {"\x1b[[", false, 3},
      {"\x1b[A", true, 0},
      {"\x1b[" + k30, false, 0},  // over-long: its bytes are tokens, none is held
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Shown(c.bytes));
    EscapeTokenizer tokenizer(kKeys);
    for (const char b : c.bytes) (void)tokenizer.Feed(static_cast<std::uint8_t>(b));
    EXPECT_EQ(tokenizer.InGround(), c.inGround);
    EXPECT_EQ(tokenizer.HeldBytes(), c.held);
    EXPECT_EQ(tokenizer.Holding(), c.held > 0);
    tokenizer.Reset();
    EXPECT_TRUE(tokenizer.InGround());
    EXPECT_EQ(Shown(tokenizer.Feed('A')), "plain A");
  }
}

}  // namespace
}  // namespace tavrin

/*
 * Drives a key decoder with raw terminal bytes and checks the key words that come out, with no
 * real clock: the tests pass each time in milliseconds themselves. Bytes go in through Feed, and
 * Next hands out one key per call, or 0 when none is ready. A table covers complete inputs, fed at
 * once and byte by byte. The other tests cover what depends on time or on leftover state: the lone
 * Escape, partial sequences, the length limit and Reset.
 */
#include "drivers/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tavrin {
namespace {

// A key with no character: the scan code is set and the character half is 0.
constexpr KeyWord Ext(std::uint8_t scan) { return MakeKeyWord(scan, 0); }
// The reverse of Ext: a character with scan code 0. The cast keeps a char above 127 from being
// sign-extended where char is signed.
constexpr KeyWord Chr(char c) { return MakeKeyWord(0, static_cast<std::uint8_t>(c)); }
constexpr KeyWord kEnter = MakeKeyWord(kScanEnter, 13);
constexpr KeyWord kBackspace = MakeKeyWord(kScanBackspace, 8);
constexpr KeyWord kEscape = MakeKeyWord(kScanEscape, 27);

// A zero word ends the loop, so 0 can never be a key. That fits the NUL row of the table, where x,
// NUL, y must give just x and y. Every call gets the same nowMs, so no time passes during a drain.
std::vector<KeyWord> DrainKeys(KeyDecoder& decoder, std::int64_t nowMs) {
  std::vector<KeyWord> keys;
  while (KeyWord k = decoder.Next(nowMs)) keys.push_back(k);
  return keys;
}

struct TestCase {
  // A literal converts up to its first NUL, so a row with a NUL inside has to give its length.
  std::string_view bytes;
  std::vector<KeyWord> keys;
};

// No row may need the timeout, because none runs out while a row is fed; a lone ESC therefore has
// its own test. When adding a row, remember that a \x escape takes in every hex digit after it:
// the letter that follows one directly must lie outside a-f, as in "\xa9h".
const TestCase kTestCase[] = {
    // xterm family.
    {"\x1bOP", {Ext(59)}},
    {"\x1bOQ", {Ext(60)}},
    {"\x1bOR", {Ext(61)}},
    {"\x1bOS", {Ext(62)}},
    {"\x1b[11~", {Ext(59)}},
    {"\x1b[12~", {Ext(60)}},
    {"\x1b[13~", {Ext(61)}},
    {"\x1b[14~", {Ext(62)}},
    {"\x1b[15~", {Ext(63)}},
    {"\x1b[17~", {Ext(64)}},
    {"\x1b[18~", {Ext(65)}},
    {"\x1b[19~", {Ext(66)}},
    {"\x1b[20~", {Ext(67)}},
    {"\x1b[21~", {Ext(68)}},
    {"\x1b[21;5~", {Ext(103)}},
    {"\x1b[21^", {Ext(103)}},
    {"\x1b[A", {Ext(72)}},
    {"\x1b[B", {Ext(80)}},
    {"\x1b[C", {Ext(77)}},
    {"\x1b[D", {Ext(75)}},
    {"\x1bOA", {Ext(72)}},
    {"\x1bOB", {Ext(80)}},
    {"\x1bOC", {Ext(77)}},
    {"\x1bOD", {Ext(75)}},
    {"\x1b[H", {Ext(71)}},
    {"\x1bOH", {Ext(71)}},
    {"\x1b[7~", {Ext(71)}},
    {"\x1b[F", {Ext(79)}},
    {"\x1bOF", {Ext(79)}},
    {"\x1b[8~", {Ext(79)}},
    {"\x1b[5~", {Ext(73)}},
    {"\x1b[6~", {Ext(81)}},
    {"\x1b[2~", {Ext(82)}},
    {"\x1b[3~", {Ext(83)}},
    // tmux and screen: Home and End in their VT220 forms.
    {"\x1b[1~", {Ext(71)}},
    {"\x1b[4~", {Ext(79)}},
    // The Linux console's F1-F5.
    {"\x1b[[A", {Ext(59)}},
    {"\x1b[[B", {Ext(60)}},
    {"\x1b[[C", {Ext(61)}},
    {"\x1b[[D", {Ext(62)}},
    {"\x1b[[E", {Ext(63)}},
    // Plain bytes.
    {"a", {Chr('a')}},
    {"\r", {kEnter}},
    {"\n", {kEnter}},
    {"\x7f", {kBackspace}},
    {"\b", {kBackspace}},
    {"\t", {MakeKeyWord(kScanTab, 9)}},
    {"\x03", {Chr('\x03')}},
    {std::string_view("x\0y", 3), {Chr('x'), Chr('y')}},
    // ESC before a byte that starts no sequence is the Escape key, then that byte.
    {"\x1bx", {kEscape, Chr('x')}},
    {"\x1b\x1b[A", {kEscape, Ext(72)}},
    // Unknown sequences are consumed whole, whatever their length.
    {"\x1b[1;5A" "b", {Chr('b')}},
    {"\x1b[200~q", {Chr('q')}},
    {"\x1bO5P" "c", {Chr('c')}},
    {"\x1b[[Z" "d", {Chr('d')}},
    {"\x1b[?1;2c" "e", {Chr('e')}},
    // A byte that cannot belong to a sequence ends it as broken and counts on its own.
    {"\x1b[1\rf", {kEnter, Chr('f')}},
    {"\x1b[\x1b[B", {Ext(80)}},
    // UTF-8: characters with a code page 437 byte in the upper half, others dropped.
    {"\xc3\xa9", {MakeKeyWord(0, 0x82)}},      // e acute
    {"\xe2\x94\x80", {MakeKeyWord(0, 0xC4)}},  // box drawing horizontal
    {"\xe2\x96\x91", {MakeKeyWord(0, 0xB0)}},  // light shade
    {"\xc2\xa0", {MakeKeyWord(0, 0xFF)}},      // no-break space
    {"\xe2\x86\x91z", {Chr('z')}},             // up arrow: only a control-range glyph
    {"\xe2\x82\xac!", {Chr('!')}},             // euro sign: not in the code page
    {"\xf0\x9f\x98\x80g", {Chr('g')}},         // emoji
    {"\xc3(", {Chr('(')}},                     // lead byte without its continuation
    {"\xa9h", {Chr('h')}},                     // stray continuation byte
    {"\xc0\xafi", {Chr('i')}},                 // overlong form
    {"\xe0\x80\xafj", {Chr('j')}},             // overlong form of three bytes
    {"\xed\xa0\x80k", {Chr('k')}},             // surrogate
    {"\xf4\x90\x80\x80l", {Chr('l')}},         // past U+10FFFF
};

TEST(KeyDecoder, DecodesEachSequenceWholeAndSplitByteByByte) {
  for (const TestCase& test : kTestCase) {
    // PrintToString escapes control bytes, so a failing row stays readable in the log.
    SCOPED_TRACE(::testing::PrintToString(std::string(test.bytes)));
    KeyDecoder whole;
    whole.Feed(test.bytes, 0);
    EXPECT_EQ(DrainKeys(whole, 0), test.keys);

    KeyDecoder split;
    std::vector<KeyWord> keys;
    for (std::size_t i = 0; i < test.bytes.size(); ++i) {
      // Byte i arrives at i ms, so the decoder has to keep its state between calls. In the row ESC
      // x, the drain after ESC must give nothing, and the one after x gives both keys.
      split.Feed(test.bytes.substr(i, 1), static_cast<std::int64_t>(i));
      for (KeyWord k : DrainKeys(split, static_cast<std::int64_t>(i))) keys.push_back(k);
    }
    EXPECT_EQ(keys, test.keys);
  }
}

TEST(KeyDecoder, KeysOfOneReadComeOutInOrder) {
  KeyDecoder decoder;
  decoder.Feed("\x1b[15~y\x1b[[E\r\x1bOA", 0);
  EXPECT_EQ(DrainKeys(decoder, 0),
            (std::vector<KeyWord>{Ext(63), Chr('y'), Ext(63), kEnter, Ext(72)}));
}

TEST(KeyDecoder, LoneEscapeIsReleasedOnlyAfterTheTimeout) {
  KeyDecoder decoder;
  decoder.Feed("\x1b", 1000);
  EXPECT_EQ(decoder.Next(1000), 0);
  EXPECT_EQ(decoder.Next(1000 + KeyDecoder::kEscapeTimeoutMs - 1), 0);
  // The limit is inclusive: Escape is held at one millisecond less and released at exactly
  // kEscapeTimeoutMs.
  EXPECT_EQ(decoder.Next(1000 + KeyDecoder::kEscapeTimeoutMs), kEscape);
  EXPECT_EQ(decoder.Next(5000), 0);
}

TEST(KeyDecoder, EscapeFollowedInTimeByASequenceIsThatKey) {
  KeyDecoder decoder;
  // Each byte comes just inside the limit, but the whole sequence takes three gaps. It passes only
  // if the wait is counted from the latest byte, not from the ESC.
  const std::int64_t gap = KeyDecoder::kEscapeTimeoutMs - 1;
  decoder.Feed("\x1b", 0);
  EXPECT_EQ(decoder.Next(gap), 0);
  decoder.Feed("[", gap);
  EXPECT_EQ(decoder.Next(2 * gap), 0);
  decoder.Feed("1", 2 * gap);
  decoder.Feed("9~", 3 * gap);
  EXPECT_EQ(decoder.Next(3 * gap), Ext(kScanF8));
  EXPECT_EQ(decoder.Next(10 * gap), 0);
}

TEST(KeyDecoder, TimedOutPartialSequenceIsDroppedNotTyped) {
  for (std::string_view partial : {"\x1b[", "\x1b[2", "\x1bO", "\x1b[[", "\xe2\x94"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(partial)));
    KeyDecoder decoder;
    decoder.Feed(partial, 0);
    EXPECT_EQ(decoder.Next(KeyDecoder::kEscapeTimeoutMs), 0);
    // The letter A shows whether the partial is really gone: left in place, "\x1b[" or "\x1bO"
    // would turn it into Ext(72), and "\x1b[[" into Ext(59).
    decoder.Feed("A", 1000);
    EXPECT_EQ(DrainKeys(decoder, 1000), std::vector<KeyWord>{Chr('A')});
  }
}

TEST(KeyDecoder, EndlessSequenceIsDroppedAtItsLimit) {
  KeyDecoder decoder;
  decoder.Feed("\x1b[" + std::string(100, '1') + "~k", 0);
  const std::vector<KeyWord> keys = DrainKeys(decoder, 0);
  // Must be an ASSERT, since back() on an empty vector is undefined.
  ASSERT_FALSE(keys.empty());
  EXPECT_EQ(keys.back(), Chr('k'));
  for (KeyWord k : keys) EXPECT_TRUE(k == Chr('1') || k == Chr('~') || k == Chr('k'));
  // The input is 104 bytes. If the first kMaxSequence are dropped and the rest typed, 104 -
  // kMaxSequence keys remain, four under the bound.
  EXPECT_LT(keys.size(), 100u - KeyDecoder::kMaxSequence + 8);
}

TEST(KeyDecoder, HasPendingOnlyWhileAKeyIsIncomplete) {
  KeyDecoder decoder;
  EXPECT_FALSE(decoder.HasPending());
  decoder.Feed("a\x1b[2", 0);
  EXPECT_EQ(decoder.Next(0), Chr('a'));
  // Next returns 0 both for an unfinished key and for no input at all; HasPending tells the two
  // apart.
  EXPECT_EQ(decoder.Next(0), 0);
  EXPECT_TRUE(decoder.HasPending());
  EXPECT_EQ(decoder.Next(KeyDecoder::kEscapeTimeoutMs), 0);
  EXPECT_FALSE(decoder.HasPending()) << "a timed-out partial sequence must be dropped";
  decoder.Feed("\x1b", 1000);
  EXPECT_TRUE(decoder.HasPending());
  EXPECT_EQ(decoder.Next(1000 + KeyDecoder::kEscapeTimeoutMs), kEscape);
  EXPECT_FALSE(decoder.HasPending());
}

TEST(KeyDecoder, ResetForgetsHalfReadKeys) {
  KeyDecoder decoder;
  decoder.Feed("\x1b[1", 0);
  decoder.Reset();
  // Had "\x1b[1" survived, this byte would complete it as Ext(71). Only 1 ms has passed, so it is
  // Reset and not the timeout that clears it.
  decoder.Feed("~", 1);
  EXPECT_EQ(DrainKeys(decoder, 1), std::vector<KeyWord>{Chr('~')});
}

}  // namespace
}  // namespace tavrin

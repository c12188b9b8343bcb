#include "drivers/caller_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tavrin {
namespace {

constexpr CallerKey kSeq = kCallerSequence;
constexpr CallerKey kEnter = kCallerEnter;
constexpr CallerKey kBack = kCallerBackspace;
constexpr CallerKey kEsc = kCallerEscape;
constexpr std::int64_t kWait = CallerKeyDecoder::kEscapeTimeoutMs;

constexpr CallerKey Chr(char c) {
  return static_cast<CallerKey>(static_cast<unsigned char>(c));
}

std::vector<CallerKey> DrainKeys(CallerKeyDecoder& decoder, std::int64_t nowMs) {
  std::vector<CallerKey> keys;
  while (const CallerKey k = decoder.Next(nowMs)) keys.push_back(k);
  return keys;
}

struct TestCase {
  std::string bytes;
  std::vector<CallerKey> keys;
};

const std::string kLong(40, '1');

const TestCase kTestCase[] = {
    // Characters, code page 437 letters and the byte that is CSI in 8-bit terminals included.
    {"a", {'a'}},
    {"Z\x82\x81\x9a\xe1\xfe\xff", {'Z', 0x82, 0x81, 0x9A, 0xE1, 0xFE, 0xFF}},
    {"\x9b"
     "A",
     {0x9B, 'A'}},
    {"\t\x0b\x18\x01", {9, 11, 24, 1}},
    {std::string("x\0y", 3), {'x', 'y'}},
    // Enter in every form terminals send it; the second half of a CR LF or CR NUL is no key.
    {"\r", {kEnter}},
    {"\r\n", {kEnter}},
    {std::string("\r\0", 2), {kEnter}},
    {"\n", {kEnter}},
    {"\r\r", {kEnter, kEnter}},
    {"\r\n\r\n", {kEnter, kEnter}},
    {"\n\n", {kEnter, kEnter}},
    {"\n\r", {kEnter, kEnter}},
    {"\r\n\n", {kEnter, kEnter}},
    {std::string("\r\0\n", 3), {kEnter, kEnter}},
    {"\rx\n", {kEnter, 'x', kEnter}},
    {"\r\x1b[A\n", {kEnter, kSeq, kEnter}},
    // Backspace, as BS or DEL.
    {"\b", {kBack}},
    {"\x7f", {kBack}},
    {"ab\x7f\x7f", {'a', 'b', kBack, kBack}},
    // Cursor, function and editing keys of xterm, PuTTY, tmux, rxvt and the Linux console.
    {"\x1b[A", {kSeq}},
    {"\x1b[D", {kSeq}},
    {"\x1bOA", {kSeq}},
    {"\x1bOD", {kSeq}},
    {"\x1bOP", {kSeq}},
    {"\x1b[11~", {kSeq}},
    {"\x1b[3~", {kSeq}},
    {"\x1b[2~", {kSeq}},
    {"\x1b[6~", {kSeq}},
    {"\x1b[H", {kSeq}},
    {"\x1b[F", {kSeq}},
    {"\x1b[1;5A", {kSeq}},
    {"\x1b[21;5~", {kSeq}},
    {"\x1b[[A", {kSeq}},
    {"\x1b[?1;2c", {kSeq}},
    {"\x1b[2 q", {kSeq}},
    {"\x1b[200~", {kSeq}},
    {"\x1bO5P", {kSeq}},
    {"\x1b[D\x1b[Dx", {kSeq, kSeq, 'x'}},
    {"Aus\x1b[D\x1b[Dt", {'A', 'u', 's', kSeq, kSeq, 't'}},
    // ESC before a byte that starts no sequence is the Escape key, then that byte.
    {"\x1bx", {kEsc, 'x'}},
    {"\x1b\r", {kEsc, kEnter}},
    {"\x1b\x1b[A", {kEsc, kSeq}},
    {"x\x1b", {'x', kEsc}},
    // A byte that cannot belong to a sequence ends it as broken; that byte counts on its own.
    {"\x1b[1\rf", {kEnter, 'f'}},
    {"\x1b[\x1b[B", {kSeq}},
    {"\x1b[12\x82", {0x82}},
    {"\x1bO\r", {kEnter}},
    {"\x1bO \r", {' ', kEnter}},
    {"\x1b[[\x7f", {kBack}},
    // Over-long sequences are dropped to their final byte.
    {"\x1b[" + kLong + "~x", {'x'}},
    {"\x1b[" + kLong + "\ry", {kEnter, 'y'}},
};

TEST(CallerKeyDecoder, DecodesEachCaseWholeSplitInTwoAndByteByByte) {
  for (const TestCase& test : kTestCase) {
    SCOPED_TRACE(::testing::PrintToString(test.bytes));
    const std::string_view bytes = test.bytes;
    const std::int64_t end = static_cast<std::int64_t>(bytes.size()) + kWait;

    CallerKeyDecoder whole;
    whole.Feed(bytes, 0);
    std::vector<CallerKey> keys = DrainKeys(whole, 0);
    for (CallerKey k : DrainKeys(whole, kWait)) keys.push_back(k);
    EXPECT_EQ(keys, test.keys);
    EXPECT_FALSE(whole.HasPending());

    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
      SCOPED_TRACE(cut);
      CallerKeyDecoder two;
      two.Feed(bytes.substr(0, cut), 0);
      keys = DrainKeys(two, 0);
      two.Feed(bytes.substr(cut), 1);
      for (CallerKey k : DrainKeys(two, 1)) keys.push_back(k);
      for (CallerKey k : DrainKeys(two, 1 + kWait)) keys.push_back(k);
      EXPECT_EQ(keys, test.keys);
    }

    CallerKeyDecoder split;
    keys.clear();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto now = static_cast<std::int64_t>(i);
      split.Feed(bytes.substr(i, 1), now);
      for (CallerKey k : DrainKeys(split, now)) keys.push_back(k);
    }
    for (CallerKey k : DrainKeys(split, end)) keys.push_back(k);
    EXPECT_EQ(keys, test.keys);
    EXPECT_FALSE(split.HasPending());
  }
}

TEST(CallerKeyDecoder, LoneEscapeIsReleasedOnlyAfterTheTimeout) {
  CallerKeyDecoder decoder;
  EXPECT_EQ(decoder.MsUntilDue(1000), -1);
  decoder.Feed("\x1b", 1000);
  EXPECT_EQ(decoder.Next(1000), kCallerNoKey);
  EXPECT_EQ(decoder.MsUntilDue(1000), kWait);
  EXPECT_EQ(decoder.Next(1000 + kWait - 1), kCallerNoKey);
  EXPECT_TRUE(decoder.HasPending());
  EXPECT_EQ(decoder.MsUntilDue(1000 + kWait - 1), 1);
  EXPECT_EQ(decoder.MsUntilDue(1000 + kWait + 5), 0) << "overdue is due now";
  EXPECT_EQ(decoder.Next(1000 + kWait), kEsc);
  EXPECT_FALSE(decoder.HasPending());
  EXPECT_EQ(decoder.MsUntilDue(1000 + kWait), -1);
  // What the caller types after the Escape key is typed.
  decoder.Feed("[A", 2000);
  EXPECT_EQ(DrainKeys(decoder, 2000), (std::vector<CallerKey>{'[', 'A'}));
}

TEST(CallerKeyDecoder, EmptyOnlyWhileNothingIsHeldOrPeeked) {
  CallerKeyDecoder decoder;
  EXPECT_TRUE(decoder.Empty());
  decoder.Feed("a", 0);
  EXPECT_FALSE(decoder.Empty());
  EXPECT_EQ(decoder.Peek(0), Chr('a'));
  EXPECT_FALSE(decoder.Empty()) << "a peeked key is still to be taken";
  EXPECT_EQ(decoder.Next(0), Chr('a'));
  EXPECT_TRUE(decoder.Empty());
  decoder.Feed("\x1b", 0);
  EXPECT_FALSE(decoder.Empty()) << "a lone ESC waits for its timeout";
  EXPECT_EQ(decoder.Next(kWait), kEsc);
  EXPECT_TRUE(decoder.Empty());
}

TEST(CallerKeyDecoder, TheRestOfASequenceWithinTheTimeoutCompletesIt) {
  CallerKeyDecoder decoder;
  decoder.Feed("\x1b", 0);
  EXPECT_EQ(decoder.Next(kWait - 1), kCallerNoKey);
  decoder.Feed("[1", kWait - 1);
  EXPECT_EQ(decoder.Next(2 * kWait - 2), kCallerNoKey);
  decoder.Feed("1~", 2 * kWait - 2);
  EXPECT_EQ(DrainKeys(decoder, 2 * kWait - 2), (std::vector<CallerKey>{kSeq}));
}

TEST(CallerKeyDecoder, AnUnfinishedSequenceIsDroppedAfterTheTimeout) {
  CallerKeyDecoder decoder;
  decoder.Feed("a\x1b[1;", 0);
  EXPECT_EQ(DrainKeys(decoder, 0), (std::vector<CallerKey>{'a'}));
  EXPECT_TRUE(decoder.HasPending());
  EXPECT_EQ(DrainKeys(decoder, kWait), (std::vector<CallerKey>{}));
  EXPECT_FALSE(decoder.HasPending());
}

TEST(CallerKeyDecoder, BytesFedBeforeAskingCountAsArrivedTogether) {
  // A reader that was busy hands over a sequence in two pieces read far apart.
  CallerKeyDecoder decoder;
  decoder.Feed("\x1b", 0);
  decoder.Feed("[B", 5000);
  EXPECT_EQ(DrainKeys(decoder, 5000), (std::vector<CallerKey>{kSeq}));
}

TEST(CallerKeyDecoder, TheSecondHalfOfAnEnterIsNoKeyHoweverLateItComes) {
  for (const char* second : {"\n", "\0"}) {
    SCOPED_TRACE(static_cast<int>(second[0]));
    CallerKeyDecoder decoder;
    decoder.Feed("\r", 0);
    EXPECT_EQ(decoder.Next(0), kEnter);
    decoder.Feed(std::string_view(second, 1), 60'000);
    EXPECT_EQ(decoder.Next(60'000), kCallerNoKey);
    decoder.Feed("\n", 60'001);
    EXPECT_EQ(decoder.Next(60'001), kEnter);
  }
}

TEST(CallerKeyDecoder, AnOverLongSequenceIsDroppedToItsEndOrUntilTheLineIsQuiet) {
  CallerKeyDecoder decoder;
  decoder.Feed("\x1b[" + kLong, 0);
  EXPECT_EQ(decoder.Next(0), kCallerNoKey);
  EXPECT_TRUE(decoder.HasPending());
  decoder.Feed("22;33~z", 10);
  EXPECT_EQ(DrainKeys(decoder, 10), (std::vector<CallerKey>{'z'}));
  EXPECT_FALSE(decoder.HasPending());

  decoder.Feed("\x1b[" + kLong, 100);
  EXPECT_EQ(decoder.Next(100 + kWait), kCallerNoKey);
  EXPECT_FALSE(decoder.HasPending());
  decoder.Feed("z", 1000);
  EXPECT_EQ(decoder.Next(1000), 'z');
}

TEST(CallerKeyDecoder, PeekLeavesTheKeyAndResetForgetsEverything) {
  CallerKeyDecoder decoder;
  EXPECT_EQ(decoder.Peek(0), kCallerNoKey);
  decoder.Feed("\x1b[Ay", 0);
  EXPECT_EQ(decoder.PendingBytes(), 4u);
  EXPECT_EQ(decoder.Peek(0), kSeq);
  EXPECT_EQ(decoder.PendingBytes(), 1u);
  EXPECT_EQ(decoder.Peek(0), kSeq);
  EXPECT_EQ(decoder.Next(0), kSeq);
  EXPECT_EQ(decoder.Peek(0), 'y');
  decoder.Feed("\r\x1b[", 0);
  decoder.Reset();
  EXPECT_EQ(decoder.Next(kWait), kCallerNoKey);
  EXPECT_FALSE(decoder.HasPending());
  // The CR before the reset is forgotten with the rest: an LF now is an Enter of its own.
  decoder.Feed("\r", 0);
  EXPECT_EQ(decoder.Next(0), kEnter);
  decoder.Reset();
  decoder.Feed("\n", 1);
  EXPECT_EQ(decoder.Next(1), kEnter);
}

}  // namespace
}  // namespace tavrin

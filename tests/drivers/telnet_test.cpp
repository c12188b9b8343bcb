#include "drivers/telnet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

using namespace telnet;

std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

constexpr int kTtype = 24;
constexpr int kNaws = 31;
constexpr int kLinemode = 34;
constexpr int kNop = 241;
constexpr int kDm = 242;
constexpr int kIp = 244;
constexpr int kAyt = 246;
constexpr int kGa = 249;

struct Result {
  std::string data;
  std::string replies;
};

// Feeds the input in pieces of at most `piece` bytes (0: whole).
Result Feed(TelnetCodec& codec, std::string_view input, std::size_t piece) {
  Result r;
  if (piece == 0) piece = input.size() + 1;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    codec.Decode(input.substr(at, piece), r.data);
    r.replies += codec.TakeReplies();
  }
  return r;
}

struct Case {
  std::string_view name;
  std::string input;
  std::string data;
  std::string replies;
};

// A fresh codec, before the door's own negotiation.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"plain text", "hello", "hello", ""},
      {"IAC IAC is one 0xFF", B({'a', kIac, kIac, 'b'}), B({'a', 0xFF, 'b'}), ""},
      {"two-byte commands vanish",
       B({'a', kIac, kNop, 'b', kIac, kAyt, kIac, kIp, kIac, kGa, kIac, kDm, kIac, kSe, 'c'}),
       "abc", ""},
      {"terminal type subnegotiation",
       B({kIac, kSb, kTtype, 0, 'x', 't', 'e', 'r', 'm', kIac, kSe, 'k'}), "k", ""},
      {"window size with a doubled 0xFF inside",
       B({kIac, kSb, kNaws, 0, kIac, kIac, 0, 24, kIac, kSe}), "", ""},
      {"subnegotiation cut short by a command",
       B({kIac, kSb, kTtype, 'a', kIac, kWill, kSuppressGoAhead, 'z'}), "z",
       B({kIac, kDo, kSuppressGoAhead})},
      {"CR LF is one Enter", "a\r\nb", "a\rb", ""},
      {"CR NUL is one Enter", B({'a', '\r', 0, 'b'}), "a\rb", ""},
      {"CR CR LF", "\r\r\n", "\r\r", ""},
      {"LF and NUL alone stay", B({'\n', 0, 'x'}), B({'\n', 0, 'x'}), ""},
      {"only the first LF after CR goes", "\r\n\n", "\r\n", ""},
      {"a command between CR and LF", B({'\r', kIac, kNop, '\n'}), "\r", ""},
      {"0xFF after CR", B({'\r', kIac, kIac, '\n'}), B({'\r', 0xFF, '\n'}), ""},
      // The client offers: what the door wants is taken, the rest refused.
      {"client WILL SGA", B({kIac, kWill, kSuppressGoAhead}), "", B({kIac, kDo, kSuppressGoAhead})},
      {"client WILL BINARY", B({kIac, kWill, kBinary}), "", B({kIac, kDo, kBinary})},
      {"client WILL ECHO is refused", B({kIac, kWill, kEcho}), "", B({kIac, kDont, kEcho})},
      {"client WILL TTYPE, NAWS refused", B({kIac, kWill, kTtype, kIac, kWill, kNaws}), "",
       B({kIac, kDont, kTtype, kIac, kDont, kNaws})},
      // The client asks the door.
      {"client DO ECHO", B({kIac, kDo, kEcho}), "", B({kIac, kWill, kEcho})},
      {"client DO SGA, BINARY", B({kIac, kDo, kSuppressGoAhead, kIac, kDo, kBinary}), "",
       B({kIac, kWill, kSuppressGoAhead, kIac, kWill, kBinary})},
      {"client DO LINEMODE is refused", B({kIac, kDo, kLinemode}), "", B({kIac, kWont, kLinemode})},
      // Only changes of state are answered.
      {"WONT and DONT of options that are off", B({kIac, kWont, kEcho, kIac, kDont, kTtype}), "",
       ""},
      {"a repeated offer is answered once",
       B({kIac, kWill, kSuppressGoAhead, kIac, kWill, kSuppressGoAhead}), "",
       B({kIac, kDo, kSuppressGoAhead})},
      {"an option turned off is acknowledged",
       B({kIac, kWill, kBinary, kIac, kWont, kBinary, kIac, kWont, kBinary}), "",
       B({kIac, kDo, kBinary, kIac, kDont, kBinary})},
      {"the door's echo turned off and on again",
       B({kIac, kDo, kEcho, kIac, kDont, kEcho, kIac, kDo, kEcho}), "",
       B({kIac, kWill, kEcho, kIac, kWont, kEcho, kIac, kWill, kEcho})},
      {"data around negotiation", B({'a', kIac, kDo, kEcho, 'b', '\r', kIac, kWill, kBinary, '\n'}),
       "ab\r", B({kIac, kWill, kEcho, kIac, kDo, kBinary})},
  };
  return cases;
}

TEST(TelnetDecode, TableWholeByteByByteAndSplitEverywhere) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(std::string(c.name));
    for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
      SCOPED_TRACE(piece);
      TelnetCodec codec;
      const Result r = Feed(codec, c.input, piece);
      EXPECT_EQ(r.data, c.data);
      EXPECT_EQ(r.replies, c.replies);
    }
    for (std::size_t cut = 1; cut < c.input.size(); ++cut) {
      SCOPED_TRACE(cut);
      TelnetCodec codec;
      Result r;
      codec.Decode(std::string_view(c.input).substr(0, cut), r.data);
      codec.Decode(std::string_view(c.input).substr(cut), r.data);
      r.replies = codec.TakeReplies();
      EXPECT_EQ(r.data, c.data);
      EXPECT_EQ(r.replies, c.replies);
    }
  }
}

TEST(TelnetStart, OffersEchoSuppressGoAheadAndBinaryOnce) {
  TelnetCodec codec;
  EXPECT_EQ(codec.Start(), B({kIac, kWill, kEcho, kIac, kWill, kSuppressGoAhead, kIac, kDo,
                              kSuppressGoAhead, kIac, kWill, kBinary, kIac, kDo, kBinary}));
  EXPECT_EQ(codec.Start(), "");
}

TEST(TelnetStart, ClientAgreementIsNotAnsweredAndTurnsTheOptionsOn) {
  TelnetCodec codec;
  (void)codec.Start();
  // What a plain telnet client answers to the door's opening.
  const std::string answer = B({kIac, kDo, kEcho, kIac, kDo, kSuppressGoAhead, kIac, kWill,
                                kSuppressGoAhead, kIac, kDo, kBinary, kIac, kWill, kBinary});
  const Result r = Feed(codec, answer, 1);
  EXPECT_EQ(r.replies, "");
  EXPECT_TRUE(codec.DoorOption(kEcho));
  EXPECT_TRUE(codec.DoorOption(kSuppressGoAhead));
  EXPECT_TRUE(codec.DoorOption(kBinary));
  EXPECT_TRUE(codec.ClientOption(kSuppressGoAhead));
  EXPECT_TRUE(codec.ClientOption(kBinary));
  EXPECT_FALSE(codec.ClientOption(kEcho));
  // Asked again, nothing changes and nothing is said.
  EXPECT_EQ(Feed(codec, answer, 0).replies, "");
}

TEST(TelnetStart, ClientRefusalIsNotAnsweredAndLeavesTheOptionsOff) {
  TelnetCodec codec;
  (void)codec.Start();
  const Result r =
      Feed(codec, B({kIac, kDont, kEcho, kIac, kDont, kBinary, kIac, kWont, kBinary}), 0);
  EXPECT_EQ(r.replies, "");
  EXPECT_FALSE(codec.DoorOption(kEcho));
  EXPECT_FALSE(codec.DoorOption(kBinary));
  EXPECT_FALSE(codec.ClientOption(kBinary));
}

TEST(TelnetStart, AnOptionTheClientSettledFirstIsNotAskedAgain) {
  TelnetCodec codec;
  std::string data;
  codec.Decode(B({kIac, kDo, kEcho, kIac, kWill, kBinary}), data);
  EXPECT_EQ(codec.TakeReplies(), B({kIac, kWill, kEcho, kIac, kDo, kBinary}));
  EXPECT_EQ(codec.Start(),
            B({kIac, kWill, kSuppressGoAhead, kIac, kDo, kSuppressGoAhead, kIac, kWill, kBinary}));
}

// Two ends that both run this codec settle within a few exchanges and then stay quiet.
TEST(TelnetStart, TwoCodecsSettleWithoutLooping) {
  TelnetCodec door, peer;
  std::string toPeer = door.Start();
  std::string toDoor = peer.Start();
  int exchanges = 0;
  while (!toPeer.empty() || !toDoor.empty()) {
    ASSERT_LT(++exchanges, 4);
    std::string ignored;
    peer.Decode(toPeer, ignored);
    door.Decode(toDoor, ignored);
    EXPECT_EQ(ignored, "");
    toPeer = door.TakeReplies();
    toDoor = peer.TakeReplies();
  }
  EXPECT_TRUE(door.DoorOption(kSuppressGoAhead));
  EXPECT_TRUE(door.ClientOption(kBinary));
  // Each refused the other's ECHO offer only once.
  EXPECT_FALSE(door.ClientOption(kEcho));
}

// A client with no option state, answering every command it gets in kind (DO for WILL, DONT
// for WONT, ...), as simple clients do: the door's answers stop at once.
TEST(TelnetStart, AClientThatEchoesEveryCommandBackDoesNotLoop) {
  auto reflect = [](std::string_view commands) {
    std::string out;
    for (std::size_t i = 0; i + 2 < commands.size(); i += 3) {
      const auto verb = static_cast<std::uint8_t>(commands[i + 1]);
      const std::uint8_t answer = verb == kWill   ? kDo
                                  : verb == kWont ? kDont
                                  : verb == kDo   ? kWill
                                                  : kWont;
      out += B({kIac, answer, static_cast<std::uint8_t>(commands[i + 2])});
    }
    return out;
  };
  TelnetCodec door;
  std::string toClient = door.Start();
  // The client also asks for options the door refuses.
  std::string toDoor = B({kIac, kWill, kTtype, kIac, kDo, kLinemode});
  int exchanges = 0;
  while (!toClient.empty() || !toDoor.empty()) {
    ASSERT_LT(++exchanges, 4);
    const std::string fromClient = reflect(toClient) + toDoor;
    std::string ignored;
    door.Decode(fromClient, ignored);
    toClient = door.TakeReplies();
    toDoor.clear();
  }
  EXPECT_TRUE(door.DoorOption(kEcho));
  EXPECT_TRUE(door.ClientOption(kBinary));
}

TEST(TelnetEncode, DoublesEveryFF) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain", "plain"},
      {B({0xFF}), B({0xFF, 0xFF})},
      {B({'a', 0xFF, 'b', 0xFF, 0xFF}), B({'a', 0xFF, 0xFF, 'b', 0xFF, 0xFF, 0xFF, 0xFF})},
      {B({0xFE, 0xFB, 0x00}), B({0xFE, 0xFB, 0x00})},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(testing::PrintToString(in));
    std::string out = "x";
    TelnetCodec::Encode(in, out);
    EXPECT_EQ(out, "x" + want);
  }
}

TEST(TelnetEncode, EveryByteSurvivesEncodeThenDecode) {
  std::string all;
  for (int b = 0; b < 256; ++b)
    if (b != '\r') all.push_back(static_cast<char>(b));
  std::string wire;
  TelnetCodec::Encode(all, wire);
  TelnetCodec codec;
  EXPECT_EQ(Feed(codec, wire, 1).data, all);
  EXPECT_EQ(codec.TakeReplies(), "");
}

}  // namespace
}  // namespace tavrin

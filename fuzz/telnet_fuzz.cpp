// A telnet client's bytes, as sent or as broken: read in pieces the codec gives what it gives
// when read whole; its answers are whole three-byte negotiation commands, never more than one
// for each three bytes read; the door's output survives encoding and decoding; and whatever the
// door went through, it and a fresh peer that runs the same codec stop negotiating within a few
// exchanges.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "drivers/telnet.h"
#include "fuzz_support.h"

namespace {

using namespace tavrin;
using fuzz::Expect;

constexpr int kMaxExchanges = 6;

bool WholeCommands(std::string_view replies) {
  if (replies.size() % 3 != 0) return false;
  for (std::size_t i = 0; i < replies.size(); i += 3) {
    const auto iac = static_cast<std::uint8_t>(replies[i]);
    const auto verb = static_cast<std::uint8_t>(replies[i + 1]);
    if (iac != telnet::kIac || verb < telnet::kWill || verb > telnet::kDont) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  TelnetCodec whole;
  std::string wholeData;
  whole.Decode(input, wholeData);
  const std::string wholeReplies = whole.TakeReplies();
  Expect(WholeCommands(wholeReplies));
  Expect(wholeReplies.size() <= input.size() / 3 * 3);

  // The same bytes in pieces whose sizes come from the input itself.
  TelnetCodec pieces;
  std::string pieceData, pieceReplies;
  for (std::size_t at = 0, i = 0; at < input.size(); ++i) {
    const std::size_t n = 1 + (size == 0 ? 0 : data[i % size] % 7);
    pieces.Decode(input.substr(at, n), pieceData);
    pieceReplies += pieces.TakeReplies();
    at += n;
  }
  Expect(pieceData == wholeData && pieceReplies == wholeReplies);
  for (int option = 0; option < 256; ++option) {
    const auto o = static_cast<std::uint8_t>(option);
    Expect(pieces.DoorOption(o) == whole.DoorOption(o));
    Expect(pieces.ClientOption(o) == whole.ClientOption(o));
  }

  // The input as the door's own output: every byte but CR comes back as it was.
  std::string plain;
  for (char c : input)
    if (c != '\r') plain.push_back(c);
  std::string wire;
  TelnetCodec::Encode(plain, wire);
  TelnetCodec reader;
  std::string back;
  reader.Decode(wire, back);
  Expect(back == plain && reader.TakeReplies().empty());

  // After the input, the door opens its negotiation with a new peer; both settle.
  TelnetCodec peer;
  std::string toPeer = whole.Start();
  std::string toDoor = peer.Start();
  for (int exchange = 0; !toPeer.empty() || !toDoor.empty(); ++exchange) {
    Expect(exchange < kMaxExchanges);
    std::string ignored;
    peer.Decode(toPeer, ignored);
    whole.Decode(toDoor, ignored);
    toPeer = whole.TakeReplies();
    toDoor = peer.TakeReplies();
    Expect(WholeCommands(toPeer) && WholeCommands(toDoor));
  }
  return 0;
}

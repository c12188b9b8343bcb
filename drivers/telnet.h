#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "drivers/line_filter.h"

namespace tavrin {

// Telnet's command bytes and the options the door takes part in (RFC 854, 855, 856, 857, 858).
namespace telnet {
constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;

constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kEcho = 1;
constexpr std::uint8_t kSuppressGoAhead = 3;
}  // namespace telnet

// Telnet on a caller's raw TCP socket, as a pure codec: the socket's bytes go in, the caller's
// keys come out, and the answers the client's negotiation needs are gathered for the caller of
// the codec to send. State is kept across reads, so a command may be split anywhere.
//
// The door echoes and wants character-at-a-time 8-bit data: it offers ECHO, SUPPRESS-GO-AHEAD
// and BINARY and asks the client for SUPPRESS-GO-AHEAD and BINARY; every other option is
// refused. Requests are answered only when they change an option's state (RFC 1143's rule,
// without its queue: the door never turns an option off itself), so no negotiation loops.
class TelnetCodec {
 public:
  // The negotiation the door opens with: WILL ECHO, WILL SUPPRESS-GO-AHEAD, DO SUPPRESS-GO-AHEAD,
  // WILL BINARY, DO BINARY; an option the client already settled is not asked again.
  [[nodiscard]] std::string Start();

  // Appends the caller's data in bytes to data: every telnet command (IAC and the byte after
  // it, IAC WILL/WONT/DO/DONT and its option, IAC SB ... IAC SE) is removed, IAC IAC is one
  // 0xFF byte, and an LF or NUL right after a CR is dropped (CR LF and CR NUL are one Enter).
  void Decode(std::string_view bytes, std::string& data);
  // The same in place: the caller's data of bytes[0, size) is written over their start (it is
  // never longer), and its length returned.
  std::size_t DecodeInPlace(char* bytes, std::size_t size);

  // The answers Decode gathered since the last call, to be sent as they are.
  [[nodiscard]] std::string TakeReplies();

  // Appends bytes to out with every 0xFF doubled, as the door's output must be sent.
  static void Encode(std::string_view bytes, std::string& out);

  // Whether an option is on for the door's side (the client agreed to the door's WILL) or for
  // the client's side (the door agreed to the client's WILL).
  [[nodiscard]] bool DoorOption(std::uint8_t option) const;
  [[nodiscard]] bool ClientOption(std::uint8_t option) const;

 private:
  enum class Option : std::uint8_t { kNo, kYes, kAsked };
  enum class State : std::uint8_t { kData, kCommand, kVerb, kSubOption, kSub, kSubCommand };

  // Both write the caller's data they give at data[written], advancing written.
  void Command(std::uint8_t byte, char* data, std::size_t& written);
  void Negotiate(std::uint8_t verb, std::uint8_t option);
  void Reply(std::uint8_t verb, std::uint8_t option);
  void Ask(std::uint8_t verb, std::uint8_t option, std::string& out);
  void Data(std::uint8_t byte, char* data, std::size_t& written);

  std::array<Option, 256> door_{};    // the door's side: WILL / WONT
  std::array<Option, 256> client_{};  // the client's side: DO / DONT
  State state_ = State::kData;
  std::uint8_t verb_ = 0;
  bool afterCr_ = false;
  std::string replies_;
};

// The telnet codec as the stage of a caller's line nearest a raw socket: it opens with the
// door's negotiation, takes commands out of what arrives and answers them, and doubles 0xFF in
// what the door sends.
class TelnetFilter final : public LineFilter {
 public:
  std::string Opening() override { return codec_.Start(); }
  void Input(std::string_view bytes, std::string& out) override { codec_.Decode(bytes, out); }
  void InputInPlace(std::string& bytes, std::size_t from) override {
    bytes.resize(from + codec_.DecodeInPlace(bytes.data() + from, bytes.size() - from));
  }
  void Output(std::string_view bytes, std::string& out) override {
    TelnetCodec::Encode(bytes, out);
  }
  std::string TakeReplies() override { return codec_.TakeReplies(); }
  const TelnetCodec& Codec() const { return codec_; }

 private:
  TelnetCodec codec_;
};

}  // namespace tavrin

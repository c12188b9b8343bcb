#include "drivers/telnet.h"

namespace tavrin {

namespace {

using namespace telnet;

bool DoorSupports(std::uint8_t option) {
  return option == kEcho || option == kSuppressGoAhead || option == kBinary;
}

bool ClientSupports(std::uint8_t option) {
  return option == kSuppressGoAhead || option == kBinary;
}

std::string Command3(std::uint8_t verb, std::uint8_t option) {
  return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

}  // namespace

std::string TelnetCodec::Start() {
  std::string out;
  Ask(kWill, kEcho, out);
  Ask(kWill, kSuppressGoAhead, out);
  Ask(kDo, kSuppressGoAhead, out);
  Ask(kWill, kBinary, out);
  Ask(kDo, kBinary, out);
  return out;
}

void TelnetCodec::Ask(std::uint8_t verb, std::uint8_t option, std::string& out) {
  Option& state = verb == kWill ? door_[option] : client_[option];
  if (state != Option::kNo) return;
  state = Option::kAsked;
  out += Command3(verb, option);
}

void TelnetCodec::Decode(std::string_view bytes, std::string& data) {
  const std::size_t from = data.size();
  data.append(bytes);
  data.resize(from + DecodeInPlace(data.data() + from, bytes.size()));
}

// Every byte read gives at most one byte of data, so the data is written behind the read.
std::size_t TelnetCodec::DecodeInPlace(char* bytes, std::size_t size) {
  std::size_t written = 0;
  for (std::size_t at = 0; at < size; ++at) {
    const auto byte = static_cast<std::uint8_t>(bytes[at]);
    switch (state_) {
      case State::kData:
        if (byte == kIac) {
          state_ = State::kCommand;
        } else {
          Data(byte, bytes, written);
        }
        break;
      case State::kCommand:
        Command(byte, bytes, written);
        break;
      case State::kVerb:
        Negotiate(verb_, byte);
        state_ = State::kData;
        break;
      case State::kSubOption:
        state_ = State::kSub;
        break;
      case State::kSub:
        if (byte == kIac) state_ = State::kSubCommand;
        break;
      case State::kSubCommand:
        if (byte == kSe) {
          state_ = State::kData;
        } else if (byte == kIac) {
          state_ = State::kSub;  // an 0xFF inside the subnegotiation
        } else {
          // A client that never ends its subnegotiation: take the command as it comes.
          Command(byte, bytes, written);
        }
        break;
    }
  }
  return written;
}

void TelnetCodec::Command(std::uint8_t byte, char* data, std::size_t& written) {
  if (byte == kIac) {
    Data(byte, data, written);
    state_ = State::kData;
  } else if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
    verb_ = byte;
    state_ = State::kVerb;
  } else if (byte == kSb) {
    state_ = State::kSubOption;
  } else {
    // NOP, DM, BRK, IP, AO, AYT, EC, EL, GA, SE out of place, or a byte no command has.
    state_ = State::kData;
  }
}

void TelnetCodec::Data(std::uint8_t byte, char* data, std::size_t& written) {
  const bool dropped = afterCr_ && (byte == '\n' || byte == '\0');
  afterCr_ = byte == '\r';
  if (!dropped) data[written++] = static_cast<char>(byte);
}

void TelnetCodec::Negotiate(std::uint8_t verb, std::uint8_t option) {
  const bool aboutDoor = verb == kDo || verb == kDont;
  const bool on = verb == kWill || verb == kDo;
  Option& state = aboutDoor ? door_[option] : client_[option];
  const bool supported = aboutDoor ? DoorSupports(option) : ClientSupports(option);
  const std::uint8_t agree = aboutDoor ? kWill : kDo;
  const std::uint8_t refuse = aboutDoor ? kWont : kDont;

  if (on) {
    if (state == Option::kAsked) {
      state = Option::kYes;
    } else if (state == Option::kNo) {
      if (supported) {
        state = Option::kYes;
        Reply(agree, option);
      } else {
        Reply(refuse, option);
      }
    }
  } else {
    if (state == Option::kAsked) {
      state = Option::kNo;
    } else if (state == Option::kYes) {
      state = Option::kNo;
      Reply(refuse, option);
    }
  }
}

void TelnetCodec::Reply(std::uint8_t verb, std::uint8_t option) {
  replies_ += Command3(verb, option);
}

std::string TelnetCodec::TakeReplies() {
  std::string out;
  out.swap(replies_);
  return out;
}

void TelnetCodec::Encode(std::string_view bytes, std::string& out) {
  out.reserve(out.size() + bytes.size());
  for (const char c : bytes) {
    out.push_back(c);
    if (static_cast<std::uint8_t>(c) == kIac) out.push_back(c);
  }
}

bool TelnetCodec::DoorOption(std::uint8_t option) const {
  return door_[option] == Option::kYes;
}

bool TelnetCodec::ClientOption(std::uint8_t option) const {
  return client_[option] == Option::kYes;
}

}  // namespace tavrin

// The first text a board sends, read out of its telnet negotiation and terminal sequences.
#include <cstdint>
#include <string>
#include <string_view>

#include "sysop/verify.h"

namespace tavrin::sysop::verify {
namespace {

// A board that sends this many bytes without one line of text (an ANSI picture, say) is read
// no further: what text came is its first text.
constexpr std::size_t kReadLimit = 8192;

constexpr unsigned char kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                        kSe = 240;
constexpr unsigned char kOptEcho = 1, kOptSuppressGoAhead = 3;
constexpr unsigned char kEscape = 0x1b, kBell = 0x07;

// The code point of a complete UTF-8 sequence whose lead byte says it is len bytes long, or
// -1 for an overlong form, a surrogate or a value past U+10FFFF.
long CodePoint(std::string_view bytes) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  long cp = 0;
  long least = 0;
  switch (bytes.size()) {
    case 2:
      cp = b(0) & 0x1F;
      least = 0x80;
      break;
    case 3:
      cp = b(0) & 0x0F;
      least = 0x800;
      break;
    default:
      cp = b(0) & 0x07;
      least = 0x10000;
      break;
  }
  for (std::size_t i = 1; i < bytes.size(); ++i) cp = (cp << 6) | (b(i) & 0x3F);
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  return cp;
}

}  // namespace

bool FirstTextReader::Feed(std::string_view bytes) {
  for (const char ch : bytes) {
    if (done_) break;
    Byte(static_cast<unsigned char>(ch));
    if (++seen_ >= kReadLimit) done_ = true;
  }
  return done_;
}

std::string FirstTextReader::TakeReplies() {
  std::string r;
  r.swap(replies_);
  return r;
}

std::string FirstTextReader::Text() const {
  if (protocol_ == Protocol::kSsh && !fallback_.empty() && line_.rfind("SSH-", 0) != 0)
    return fallback_;
  return line_.empty() ? fallback_ : line_;
}

void FirstTextReader::Byte(unsigned char c) {
  if (protocol_ == Protocol::kTelnet) {
    Telnet(c);
  } else {
    Terminal(c);
  }
}

// Telnet's commands come out of the data; a doubled IAC is a data byte 255.
void FirstTextReader::Telnet(unsigned char c) {
  switch (telnet_) {
    case TelnetState::kData:
      if (c == kIac) {
        telnet_ = TelnetState::kIac;
      } else {
        Terminal(c);
      }
      return;
    case TelnetState::kIac:
      if (c == kIac) {
        telnet_ = TelnetState::kData;
        Terminal(c);
      } else if (c >= kWill && c <= kDont) {
        command_ = c;
        telnet_ = TelnetState::kOption;
      } else {
        telnet_ = c == kSb ? TelnetState::kSub : TelnetState::kData;
      }
      return;
    case TelnetState::kOption: {
      telnet_ = TelnetState::kData;
      // Each request is answered once, so two programs that disagree cannot loop. WONT and
      // DONT need no answer: this side does nothing unless asked and agreed.
      if (command_ != kWill && command_ != kDo) return;
      const std::size_t key = (command_ == kWill ? 0 : 256) + c;
      if (answered_[key]) return;
      answered_[key] = true;
      unsigned char answer = kWont;
      if (command_ == kWill) answer = (c == kOptEcho || c == kOptSuppressGoAhead) ? kDo : kDont;
      replies_ += static_cast<char>(kIac);
      replies_ += static_cast<char>(answer);
      replies_ += static_cast<char>(c);
      return;
    }
    case TelnetState::kSub:
      if (c == kIac) telnet_ = TelnetState::kSubIac;
      return;
    case TelnetState::kSubIac:
      telnet_ = c == kSe ? TelnetState::kData : TelnetState::kSub;
      return;
  }
}

// The terminal's view: escape sequences (CSI, OSC and other strings, two-byte escapes) and
// control bytes are word breaks, CR or LF ends a line, and UTF-8 characters are kept whole.
void FirstTextReader::Terminal(unsigned char c) {
  switch (esc_) {
    case EscState::kEsc:
      if (c == '[') {
        esc_ = EscState::kCsi;
      } else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
        esc_ = EscState::kString;
      } else if (c < 0x20 || c > 0x2F) {  // 0x20-0x2F are intermediates: the final follows
        esc_ = EscState::kNone;
      }
      return;
    case EscState::kCsi:
      if (c == kEscape) {
        esc_ = EscState::kEsc;
      } else if (c >= 0x40 && c <= 0x7E) {
        esc_ = EscState::kNone;
      }
      return;
    case EscState::kString:
      if (c == kBell) {
        esc_ = EscState::kNone;
      } else if (c == kEscape) {
        esc_ = EscState::kStringEsc;
      }
      return;
    case EscState::kStringEsc:
      esc_ = c == '\\' ? EscState::kNone : EscState::kString;
      return;
    case EscState::kNone:
      break;
  }
  if (utf8Need_ > 0) {
    if ((c & 0xC0) == 0x80) {
      utf8_ += static_cast<char>(c);
      if (--utf8Need_ == 0) {
        const long cp = CodePoint(utf8_);
        if (cp < 0 || (cp >= 0x80 && cp <= 0x9F)) {
          Break();
        } else {
          Printable(utf8_);
        }
        utf8_.clear();
      }
      return;
    }
    // A character cut short: what came of it is dropped, and this byte starts afresh.
    utf8_.clear();
    utf8Need_ = 0;
    Break();
  }
  if (c == kEscape) {
    esc_ = EscState::kEsc;
    Break();
  } else if (c == '\r' || c == '\n') {
    LineEnd();
  } else if (c < 0x20 || c == 0x7F || c == ' ') {
    Break();
  } else if (c < 0x80) {
    const char ch = static_cast<char>(c);
    Printable(std::string_view(&ch, 1));
  } else if (c >= 0xC2 && c <= 0xF4) {
    utf8_ = static_cast<char>(c);
    utf8Need_ = c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
  } else {
    Break();
  }
}

void FirstTextReader::Printable(std::string_view character) {
  if (done_) return;
  const bool space = pendingBreak_ && !line_.empty();
  if (line_.size() + (space ? 1 : 0) + character.size() > kFirstTextLimit) {
    done_ = true;
    return;
  }
  if (space) line_ += ' ';
  pendingBreak_ = false;
  line_ += character;
}

void FirstTextReader::Break() {
  pendingBreak_ = true;
}

// A line with text in it ends the reading, except for SSH, whose version line may follow
// other lines (the first of which is kept in case no version line comes).
void FirstTextReader::LineEnd() {
  pendingBreak_ = false;
  if (line_.empty()) return;
  if (protocol_ == Protocol::kSsh && line_.rfind("SSH-", 0) != 0) {
    if (fallback_.empty()) fallback_ = line_;
    line_.clear();
    return;
  }
  done_ = true;
}

}  // namespace tavrin::sysop::verify

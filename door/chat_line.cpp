#include "door/chat_line.h"

namespace tavrin {

namespace {

constexpr std::int16_t kBackspace = 8;
constexpr std::int16_t kEnter = 13;
constexpr std::int16_t kDelete = 127;
constexpr const char* kEraseUnit = "\b \b";

}  // namespace

void ChatLine::Reset() {
  column_ = 0;
  word_.clear();
  collecting_ = false;
}

ChatLine::Echo ChatLine::Type(std::int16_t& c) {
  Echo echo;
  const bool backspace = c == kBackspace || c == kDelete;
  if (c == ' ') {
    word_.clear();
    collecting_ = true;
    if (column_ >= kWrapWidth) {
      c = kEnter;
      collecting_ = false;
      column_ = 0;
    }
  } else if (!backspace && collecting_ && word_.size() < kWordBufferSize) {
    word_.push_back(static_cast<char>(c));
  }

  if (backspace) {
    if (column_ > 0) {
      echo.text = kEraseUnit;
      --column_;
      if (collecting_) {
        // Erasing past the word's start erases the blank in front of it.
        if (word_.empty()) {
          collecting_ = false;
        } else {
          word_.pop_back();
        }
      }
    }
    return echo;
  }

  if (column_ >= kWrapWidth) {
    if (!collecting_) word_.assign(1, static_cast<char>(c));
    WrapWord(echo);
  } else {
    echo.text.push_back(static_cast<char>(c));
    ++column_;
  }

  if (c == kEnter) {
    echo.text += '\n';
    echo.lineEnded = true;
    column_ = 0;
    collecting_ = false;
  }
  return echo;
}

void ChatLine::WrapWord(Echo& echo) {
  // The word's last character is the one just typed, not yet on the screen.
  std::size_t shown = word_.empty() ? 0 : word_.size() - 1;
  if (collecting_) ++shown;  // the blank the word followed
  for (std::size_t i = 0; i < shown; ++i) echo.text += kEraseUnit;
  echo.text += "\r\n";
  echo.text += word_;
  echo.wrapped = true;
  column_ = static_cast<std::int16_t>(word_.size());
  collecting_ = false;
  word_.clear();
}

}  // namespace tavrin

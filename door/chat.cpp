#include <cstdint>
#include <string>
#include <string_view>

#include "door/colours.h"
#include "door/door.h"

namespace tavrin {

namespace {

constexpr std::size_t kWordBufferSize = 90;

// The codes a chat shows: printable bytes, Backspace and Enter. 127 is among them and acts as
// Backspace in ChatChar.
bool Showable(std::int16_t code) {
  return (code >= 32 && code <= 255) || code == kKeyBackspace || code == kKeyEnter;
}

bool EndsChat(std::int16_t code) {
  return code == kKeyEscape || code == kKeyCtrlX;
}

}  // namespace

void Door::DoChat() {
  const std::int16_t savedPromptEnabled = info.paging.promptEnabled;
  wordBuffer_.clear();
  info.inChat = 1;
  chatColumn_ = 0;
  collecting_ = false;
  info.paging.promptEnabled = 0;

  StartTimeCredit();
  LogEvent("chat: the sysop opened a chat");
  PrintColour(colour::kCyan);
  Print("\r\n\r\nHi, This is " + caller.sysopName + "\r\n", NewLine::kYes, Bell::kYes);

  std::int16_t last = 0;
  do {
    // A pass with no key from either side makes no send or receive, which is where a lost
    // carrier is otherwise found; the chat looks for the end of the call itself.
    if (CallOver()) EndOverCall();
    bool tookAny = false;
    if (console_.PeekKey() != 0) {
      PrintColour(colour::kGreen);
      while (console_.PeekKey() != 0) {
        // GetKey serves the sysop's function keys and may hand over a waiting caller byte first.
        std::int16_t code = GetKey();
        last = code;
        tookAny = true;
        if (EndsChat(code)) break;
        if (Showable(code)) ChatChar(code);
      }
    }
    if (info.localMode == 0 && PeekCallerKey() != kKeyNone) {
      PrintColour(colour::kWhite);
      // A key of the caller's terminal without a character (an arrow, say) shows nothing.
      for (std::int16_t code = NextCallerKey(); code != kKeyNone; code = NextCallerKey()) {
        last = code;
        tookAny = true;
        if (Showable(code)) ChatChar(code);
      }
    }
    if (!tookAny) WaitForInput();
  } while (!EndsChat(last));

  info.inChat = 0;
  LogEvent("chat: ended");
  NoteActivity();
  EndTimeCredit();
  PrintColour(colour::kNormal);
  info.paging.promptEnabled = savedPromptEnabled;
  wordBuffer_.clear();
}

void Door::ChatChar(std::int16_t& c) {
  const bool backspace = c == kKeyBackspace || c == kKeyDelete;
  if (c == ' ') {
    wordBuffer_.clear();
    collecting_ = true;
    if (chatColumn_ >= kWrapWidth) {
      c = kKeyEnter;
      collecting_ = false;
      chatColumn_ = 0;
    }
  } else if (!backspace && collecting_ && wordBuffer_.size() < kWordBufferSize) {
    wordBuffer_.push_back(static_cast<char>(c));
  }

  if (backspace) {
    if (chatColumn_ > 0) {
      EraseChars(1);
      --chatColumn_;
      if (collecting_) {
        // Erasing past the word's start erases the blank in front of it.
        if (wordBuffer_.empty()) {
          collecting_ = false;
        } else {
          wordBuffer_.pop_back();
        }
      }
    }
    return;
  }

  if (chatColumn_ >= kWrapWidth) {
    if (!collecting_) wordBuffer_.assign(1, static_cast<char>(c));
    WrapWord();
  } else {
    WriteRaw(std::string(1, static_cast<char>(c)));
    ++chatColumn_;
  }

  if (c == kKeyEnter) {
    WriteRaw("\n");
    chatColumn_ = 0;
    collecting_ = false;
    PageCheck();
  }
}

void Door::WrapWord() {
  // The word's last character is the one just typed, not yet on the screen.
  std::size_t shown = wordBuffer_.empty() ? 0 : wordBuffer_.size() - 1;
  if (collecting_) ++shown;  // the blank the word followed
  for (std::size_t i = 0; i < shown; ++i) WriteRaw("\b \b");
  WriteRaw("\r\n");
  WriteRaw(wordBuffer_);
  ++info.paging.lineCount;
  chatColumn_ = static_cast<std::int16_t>(wordBuffer_.size());
  collecting_ = false;
  wordBuffer_.clear();
}

}  // namespace tavrin

#include <cstdint>
#include <string>
#include <string_view>

#include "door/colours.h"
#include "door/door.h"

namespace tavrin {

namespace {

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
  chatLine_.Reset();
  info.inChat = 1;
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
  chatLine_.Reset();
}

void Door::ChatChar(std::int16_t& c) {
  const ChatLine::Echo echo = chatLine_.Type(c);
  if (!echo.text.empty()) WriteRaw(echo.text);
  if (echo.wrapped) ++info.paging.lineCount;
  if (echo.lineEnded) PageCheck();
}

}  // namespace tavrin

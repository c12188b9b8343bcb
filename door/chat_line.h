#pragma once

#include <cstdint>
#include <string>

namespace tavrin {

// The sysop's chat as it is typed, one line of 76 columns at a time: a word that would cross
// the margin moves to the next line whole, and a blank at the margin ends the line.
class ChatLine {
 public:
  // What one key shows.
  struct Echo {
    std::string text;        // the bytes to show, on both screens
    bool wrapped = false;    // a word moved to a new line: one more line on the page
    bool lineEnded = false;  // the key was Enter: text ends with its line feed, and the page
                             // is to be checked after it
  };

  // The echo of one key: a showable code, Backspace (8 or 127) or Enter. A blank at the margin
  // becomes Enter, and key is changed to it.
  Echo Type(std::int16_t& key);
  // A new chat starts at the left margin, with no word collected.
  void Reset();

  static constexpr int kWrapWidth = 76;

 private:
  static constexpr std::size_t kWordBufferSize = 90;

  void WrapWord(Echo& echo);

  std::int16_t column_ = 0;
  std::string word_;         // the word being typed since the last blank
  bool collecting_ = false;  // a blank came on this line, so word_ is a word that can move
};

}  // namespace tavrin

#pragma once

#include <cstdint>
#include <string_view>

#include "door/colours.h"
#include "door/door_info.h"
#include "drivers/local_console.h"

namespace tavrin {

// Whether Print ends its text with a new line, and whether it rings the caller's bell after it
// (the bell goes to a remote caller alone).
enum class NewLine { kNo, kYes };
enum class Bell { kNo, kYes };

// What the caller's screen needs of the session it is part of: the caller's line, the caller's
// colour mode and page length, and the keys and limits a MORE prompt waits on.
class ScreenSession {
 public:
  // Bytes to the caller alone (nothing in local mode); a line that backs up is waited for and a
  // lost line ends the door.
  virtual void ScreenToCaller(std::string_view bytes) = 0;
  virtual bool ScreenInColour() const = 0;
  // Lines to a page; 0 pages never.
  virtual std::int16_t ScreenPageLength() const = 0;
  // The door is ending: its last words go out unpaged.
  virtual bool ScreenEnding() const = 0;
  // Carries out a sysop key that came in while output runs.
  virtual void ScreenServeLocalKey(std::int16_t key) = 0;
  // A key waiting from either side (not taken), and taking the waiting keys (the last one).
  virtual std::int16_t ScreenPeekInput() = 0;
  virtual std::int16_t ScreenTakeWaitingInput() = 0;
  // The caller was at the keys: the inactivity limit counts from now.
  virtual void ScreenNoteActivity() = 0;
  // The any-key prompt, and one key of a MORE prompt's wait after the limits are checked.
  virtual void ScreenPressAnyKey() = 0;
  virtual std::int16_t ScreenNextKey() = 0;

 protected:
  ~ScreenSession() = default;
};

// The caller's screen: the text the door shows, on the local screen and the caller's line at
// once, and its paging. Each new line counts towards the caller's page; at the page's end a
// MORE prompt (or an any-key prompt) waits for the caller, who may stop the text, let it run on
// without stopping, or ask for it again. Ctrl-K or Ctrl-X stops text that runs on.
class CallerScreen {
 public:
  // paging is the session's paging state, which the screen keeps from here on.
  CallerScreen(LocalConsole& console, ScreenSession& session, PagingState& paging)
      : console_(console), session_(session), paging_(paging) {}
  CallerScreen(const CallerScreen&) = delete;
  CallerScreen& operator=(const CallerScreen&) = delete;

  // The text, then a new line (paged as NewLines is) when asked, then the caller's bell.
  void Print(std::string_view text, NewLine newLine = NewLine::kNo, Bell bell = Bell::kNo);
  // The text in colour mode alone: colours and cursor moves a plain caller is not sent.
  void PrintColour(std::string_view text);
  // Shows the prompt's coloured form in colour mode, its plain form otherwise (Print with
  // no bell and no new line); ErasePrompt takes it back: in colour mode by moving back over its
  // plain width and clearing to the end of the line, otherwise with erase units.
  void ShowPrompt(const Prompt& prompt);
  void ErasePrompt(const Prompt& prompt);
  // n new lines (at least one), each counted towards the page.
  void NewLines(std::int16_t n);
  // Counts a line shown and, at the page's end, pages: the MORE prompt, or a key that stops
  // text running on. Sysop keys waiting meanwhile are served first.
  void PageCheck();
  // n erase units (at least one): back, blank, back.
  void EraseChars(std::int16_t n);
  void ClearScreen();
  // One character code; codes that show nothing are dropped, a line feed is paged.
  void PutChar(std::int16_t code);
  // The one way text reaches both screens: the local screen first, then the caller's line
  // unless the door is in local mode. An empty text is still sent (a lost carrier shows there).
  void WriteRaw(std::string_view text);
  // Row and column are one based; sends ESC[row;colH to the caller unless local.
  void LocateBoth(int row, int column);

  // --- Paging of a text file ---
  // A file's text starts: a page of its own with a prompt, no stop asked for.
  void StartPagedText();
  // The prompt at the page's end, or none.
  void SetPagePrompt(PagePrompt mode) { paging_.promptMode = mode; }
  void NoPagePrompt() { paging_.promptEnabled = 0; }
  bool PagePromptShown() const { return paging_.promptMode != PagePrompt::kAnyKey; }
  // The caller answered No at a MORE prompt.
  bool StopAsked() const { return paging_.abortRequested != 0; }
  // The caller answered Redisplay; the request is taken.
  bool TakeRedisplay();
  // The text ends: no prompt and no stop asked any longer.
  void EndPagedText();
  // The prompt is the MORE prompt again, with no redisplay asked.
  void ResetPagePrompt();
  // The page starts again at its first line.
  void RestartPage() { paging_.lineCount = 0; }

 private:
  LocalConsole& console_;
  ScreenSession& session_;
  PagingState& paging_;
};

}  // namespace tavrin

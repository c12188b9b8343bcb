#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "drivers/clock.h"
#include "drivers/key_decoder.h"
#include "drivers/keyboard.h"
#include "drivers/local_console.h"
#include "drivers/screen_grid.h"

namespace tavrin {

// Turns the local screen grid into the bytes that bring a terminal up to date. Pure: it keeps a
// copy of what the terminal shows and writes nothing itself. Output is UTF-8 with SGR colours
// (PC colour order mapped to ANSI order, the bright bit as 90..97, the blink bit as SGR 5);
// autowrap is switched off so that the bottom right cell can be drawn without a scroll.
// Rows and columns are zero based here; the sequences it writes are one based.
class FrameRenderer {
 public:
  // The bytes that update a terminal of termRows x termCols showing the last frame rendered.
  // Only the top-left part fits on a terminal smaller than the grid. The first frame, a frame
  // of another size and the first after Invalidate are drawn whole; others only where cells,
  // the cursor or its visibility changed. Empty when nothing changed.
  std::string Render(const ScreenGrid& grid, int termRows, int termCols);
  // The terminal's contents are unknown (after the sysop's shell, or a resize).
  void Invalidate() { valid_ = false; }

 private:
  enum class CursorState { kUnknown, kShown, kHidden };

  std::array<Cell, ScreenGrid::kRows * ScreenGrid::kCols> shown_{};
  bool valid_ = false;
  int rows_ = 0;  // visible part of the grid at the last render
  int cols_ = 0;
  int attr_ = -1;  // the terminal's current attribute, -1 when it is not one of ours
  int cursorRow_ = -1;  // where the terminal's cursor is, -1 when unknown
  int cursorCol_ = -1;
  CursorState cursorState_ = CursorState::kUnknown;
};

// The sysop's keys, read from the terminal without blocking. Used through Terminal.
class TerminalKeyboard final : public Keyboard {
 public:
  // The clock times the wait that tells a lone Escape from the start of a sequence.
  TerminalKeyboard(int fd, Clock& clock) : fd_(fd), clock_(clock) {}
  KeyWord Peek() override;
  KeyWord Take() override;
  int MsUntilPendingKey() override;
  // -1 while the terminal is handed to the sysop's shell and once it has hung up, so that a
  // dead terminal cannot keep a poll() awake.
  int InputFd() const override { return paused_ || dead_ ? -1 : fd_; }

  // Stops reading while the shell owns the terminal and forgets half-read keys.
  void Pause();
  void Unpause();

 private:
  void Drain();

  int fd_;
  Clock& clock_;
  bool paused_ = false;
  bool dead_ = false;
  KeyDecoder decoder_;
  KeyWord peeked_ = 0;
};

// The sysop's terminal, in raw mode and on its alternate screen, showing the local grid.
// At most one Terminal holds the process's terminal at a time. Destruction, Suspend and
// RestoreForExit put the terminal back exactly as it was found (termios as found, main screen,
// cursor shown, attributes reset, autowrap on).
class Terminal final : public ScreenView {
 public:
  // Null unless standard input and output are both terminals. The clock times the keyboard.
  static std::unique_ptr<Terminal> Open(Clock& clock);
  // The same on other descriptors (a pty in tests); null unless inFd is a terminal, or when
  // another Terminal is open.
  static std::unique_ptr<Terminal> OpenOn(int inFd, int outFd, Clock& clock);
  // Restores the terminal if a Terminal still holds it. Async-signal-safe: Open registers it
  // with atexit and runs it from the fatal signals (then passes the signal on), for the ways
  // out that skip destructors.
  static void RestoreForExit();

  ~Terminal() override;
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void Render(const ScreenGrid& grid) override;
  void Suspend() override;
  void Resume() override;
  bool IsTerminal() const override { return true; }
  // Redraws at once after a resize (SIGWINCH); otherwise nothing.
  void Idle(const ScreenGrid& grid) override;
  // Kept until the terminal is given back for good, then written on its normal screen.
  void NoteForExit(std::string_view text) override { exitNote_.append(text); }

  Keyboard& GetKeyboard() { return keyboard_; }

 private:
  Terminal(int inFd, int outFd, Clock& clock);
  void Take();
  void QuerySize();
  void Write(const std::string& bytes);

  int inFd_;
  int outFd_;
  bool held_ = false;  // raw mode and alternate screen are on
  bool outputDead_ = false;
  int rows_ = ScreenGrid::kRows;
  int cols_ = ScreenGrid::kCols;
  FrameRenderer renderer_;
  TerminalKeyboard keyboard_;
  std::string exitNote_;
};

}  // namespace tavrin

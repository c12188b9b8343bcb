#pragma once

#include <cstdint>
#include <string_view>

#include "drivers/ansi_interpreter.h"
#include "drivers/keyboard.h"
#include "drivers/screen_grid.h"

namespace tavrin {

// Where the grid is shown: the sysop's terminal, or nowhere. Overridden by the fake in tests.
class ScreenView {
 public:
  virtual ~ScreenView() = default;
  // Draws what changed since the last call.
  virtual void Render(const ScreenGrid& grid) = 0;
  // Gives the terminal back in its normal mode (around the sysop's shell) and takes it again.
  virtual void Suspend() = 0;
  virtual void Resume() = 0;
  // For messages that must reach a log when there is no terminal (headless start-up failures).
  virtual bool IsTerminal() const = 0;
  // Called while the door waits: a view that must be drawn again (a resized terminal) draws
  // the grid whole now, without waiting for the door's next write.
  virtual void Idle(const ScreenGrid& grid) = 0;
  // A plain text for the sysop that must outlive the screen (why the run ended): a terminal
  // writes it on its normal screen once it has been given back at the end of the run.
  virtual void NoteForExit(std::string_view text) = 0;
};

// The local screen and keyboard services: the in-memory 80 x 25 grid, its ANSI driver and the
// sysop's keys. Cursor position words are row * 256 + column, both zero based.
//
// While no view shows the grid, written text is gathered and put on the grid in one go when
// the grid is next looked at (by any method here) or once kGatherBytes have come; the lines of
// plain text that would scroll off the caller area before its end are then never drawn. What
// any look sees is the same as if every byte had been drawn at once.
class LocalConsole {
 public:
  static constexpr std::size_t kGatherBytes = 16 * 1024;

  LocalConsole(Keyboard& keyboard, ScreenView* view);

  // Writes text through the ANSI driver, keeping the status rows: before each byte, and once
  // after the last, a cursor on row 23 or 24 scrolls rows 0..22 up and moves to row 22, col 0.
  void WriteLocal(std::string_view text);
  // Rows 0..22 (ClearCallerArea) or 0..24 blanked with attribute 7, cursor to (0, 0).
  void ClearCallerArea();
  void ClearWholeScreen();
  // The video BIOS scroll-window-up service (lines 0 clears the window).
  void ScrollWindowUp(int top, int left, int bottom, int right, int lines, std::uint8_t attr);
  std::uint16_t GetCursor() const;
  void SetCursor(std::uint16_t position);
  // Low byte 0 hides the cursor, anything else shows it.
  void ShowCursor(std::int16_t flag);
  // Characters only at the cursor, attributes kept, no wrap, no scroll, no ANSI.
  void WriteAtCursor(std::string_view text);

  // Takes the waiting key: its character, or 256 + scan code. Callers look with PeekKey first;
  // 0 when no key is waiting.
  std::int16_t ReadKey();
  // 0 when no key is waiting, else the key word; nothing is removed.
  KeyWord PeekKey();
  int KeyboardFd() const;
  // See Keyboard::MsUntilPendingKey.
  int MsUntilPendingKey();

  // Hands the terminal back for the sysop's shell and takes it again.
  void SuspendTerminal();
  void ResumeTerminal();
  bool HasTerminal() const;
  // See ScreenView::NoteForExit.
  void NoteForExit(std::string_view text);

  // Draws pending changes on the terminal, if there is one.
  void Refresh();
  // The door is waiting: lets the view catch up with what happened meanwhile (a resize).
  void Idle();

  const ScreenGrid& Grid() const {
    Apply();
    return grid_;
  }
  ScreenGrid& Grid() {
    Apply();
    return grid_;
  }
  AnsiInterpreter& Ansi() {
    Apply();
    return ansi_;
  }

 private:
  // Puts the gathered text on the grid.
  void Apply() const;
  // Draws text through the ANSI driver byte by byte, as WriteLocal promises.
  void Draw(std::string_view text) const;
  // Of the plain text at the front of text (printable bytes, CR and LF), the part whose lines
  // would all scroll off the caller area before its end: the grid is set as drawing it would
  // leave it for the rest (caller area blank, cursor on row 22), and its length returned.
  std::size_t SkipScrolledFront(std::string_view text) const;
  void KeepOutOfStatusRows() const;

  Keyboard& keyboard_;
  ScreenView* view_;
  // Laziness only: the screen as every look sees it is the grid after the gathered text.
  mutable ScreenGrid grid_;
  mutable AnsiInterpreter ansi_{grid_};
  mutable std::string gathered_;
};

}  // namespace tavrin

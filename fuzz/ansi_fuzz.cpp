// Any byte stream through the local console's ANSI driver: it must never fail, never leave the
// cursor off the screen, never let the caller's output touch the status rows, and the same
// bytes written one at a time must give the same screen as written whole (runs of plain text
// are printed at once), and a console that gathers its text (no view) the same screen as one
// that draws every write at once (a view shows it).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "drivers/screen_grid.h"

#include "drivers/keyboard.h"
#include "drivers/local_console.h"

namespace {

// A view that shows nothing, so the console draws every write at once.
class NullView final : public tavrin::ScreenView {
 public:
  void Render(const tavrin::ScreenGrid&) override {}
  void Suspend() override {}
  void Resume() override {}
  bool IsTerminal() const override { return false; }
  void Idle(const tavrin::ScreenGrid&) override {}
  void NoteForExit(std::string_view) override {}
};

bool SameScreen(const tavrin::LocalConsole& a, const tavrin::LocalConsole& b) {
  for (int row = 0; row < tavrin::ScreenGrid::kRows; ++row)
    for (int col = 0; col < tavrin::ScreenGrid::kCols; ++col)
      if (!(a.Grid().At(row, col) == b.Grid().At(row, col))) return false;
  return a.GetCursor() == b.GetCursor();
}

// Status rows drawn as the door draws them, to see that caller output never scrolls them.
void DrawStatusRows(tavrin::LocalConsole& console) {
  console.ScrollWindowUp(23, 0, 24, 79, 0, 0x70);
  console.SetCursor(23 << 8);
  console.WriteAtCursor("status");
  console.SetCursor(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrin::NoKeyboard keyboard;
  tavrin::LocalConsole console(keyboard, nullptr);
  DrawStatusRows(console);
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Erasing the display (ESC [ J forms) reaches the status rows, as on the PC; nothing else may.
  const bool clears = bytes.find('J') != std::string_view::npos;
  console.WriteLocal(bytes);
  const tavrin::ScreenGrid& grid = console.Grid();
  if (grid.CursorRow() < 0 || grid.CursorRow() > 22 || grid.CursorCol() < 0 ||
      grid.CursorCol() > 79)
    __builtin_trap();
  if (!clears && grid.RowText(23).substr(0, 6) != "status") __builtin_trap();

  tavrin::LocalConsole byByte(keyboard, nullptr);
  DrawStatusRows(byByte);
  for (std::size_t i = 0; i < bytes.size(); ++i) byByte.WriteLocal(bytes.substr(i, 1));
  if (!SameScreen(byByte, console)) __builtin_trap();

  // Gathered in pieces whose sizes the input's first byte chooses, against drawn at once.
  NullView view;
  tavrin::LocalConsole drawn(keyboard, &view);
  tavrin::LocalConsole gathered(keyboard, nullptr);
  DrawStatusRows(drawn);
  DrawStatusRows(gathered);
  const std::size_t step = size > 0 ? 1 + data[0] % 64 : 1;
  for (std::size_t i = 0; i < bytes.size(); i += step) {
    drawn.WriteLocal(bytes.substr(i, step));
    gathered.WriteLocal(bytes.substr(i, step));
  }
  if (!SameScreen(drawn, gathered)) __builtin_trap();
  return 0;
}

// Any byte stream through the local console's ANSI driver: it must never fail, never leave the
// cursor off the screen, and never let the caller's output touch the status rows.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "drivers/keyboard.h"
#include "drivers/local_console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tavrin::NoKeyboard keyboard;
  tavrin::LocalConsole console(keyboard, nullptr);
  // Status rows drawn as the door draws them, to see that caller output never scrolls them.
  console.ScrollWindowUp(23, 0, 24, 79, 0, 0x70);
  console.SetCursor(23 << 8);
  console.WriteAtCursor("status");
  console.SetCursor(0);
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Erasing the display (ESC [ J forms) reaches the status rows, as on the PC; nothing else may.
  const bool clears = bytes.find('J') != std::string_view::npos;
  console.WriteLocal(bytes);
  const tavrin::ScreenGrid& grid = console.Grid();
  if (grid.CursorRow() < 0 || grid.CursorRow() > 22 || grid.CursorCol() < 0 ||
      grid.CursorCol() > 79)
    __builtin_trap();
  if (!clears && grid.RowText(23).substr(0, 6) != "status") __builtin_trap();
  return 0;
}

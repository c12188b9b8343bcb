#include "drivers/console_writer.h"

#include <algorithm>
#include <string>

namespace tavrin {

void ConsoleWriter::WriteRaw(std::string_view text) {
  console_.WriteLocal(text);
  // An empty text is still sent: the send is where a lost carrier is noticed.
  if (!Local()) serial_.ComSendText(text);
}

void ConsoleWriter::LocateBoth(int row, int column) {
  const int localRow = std::clamp(row, 1, ScreenGrid::kRows) - 1;
  const int localCol = std::clamp(column, 1, ScreenGrid::kCols) - 1;
  console_.SetCursor(static_cast<std::uint16_t>(localRow * 256 + localCol));
  if (Local()) return;
  std::string text = "\x1b[";
  text += std::to_string(row);
  text += ';';
  text += std::to_string(column);
  text += 'H';
  serial_.ComSendText(text);
}

std::int16_t ConsoleWriter::PeekInput() {
  const KeyWord key = console_.PeekKey();
  if (key != 0) return CharOf(key);
  if (serial_.Installed() && serial_.ComRxEmpty() == 0) {
    const std::int16_t next = serial_.PeekRing();
    return next < 0 ? 0 : next;
  }
  return 0;
}

}  // namespace tavrin

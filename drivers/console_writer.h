#pragma once

#include <cstdint>
#include <string_view>

#include "drivers/local_console.h"
#include "drivers/serial_port.h"

namespace tavrin {

// The one way text reaches both screens: the local console first, then the caller's line
// unless the local-mode flag is set.
class ConsoleWriter {
 public:
  ConsoleWriter(LocalConsole& console, SerialPort& serial) : console_(console), serial_(serial) {}

  // Tells the writer where the local-mode flag lives; called before any output.
  void BindLocalFlag(const std::int16_t* localFlag) { localFlag_ = localFlag; }
  bool Local() const { return localFlag_ == nullptr || *localFlag_ != 0; }

  void WriteRaw(std::string_view text);
  // Row and column are one based; sends ESC[row;colH to the caller unless local.
  void LocateBoth(int row, int column);
  // The waiting local key's character (0 for a key without one), else the ring's next byte,
  // else 0. Nothing is removed.
  std::int16_t PeekInput();

  LocalConsole& Console() { return console_; }
  SerialPort& Serial() { return serial_; }

 private:
  LocalConsole& console_;
  SerialPort& serial_;
  const std::int16_t* localFlag_ = nullptr;
};

}  // namespace tavrin

#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tavrin {

// One open caller line: a serial tty, a pty, or a socket or pipes on the door's standard streams.
// Overridden by the fake in tests.
class LineDevice {
 public:
  enum class Status { kOk, kHangup };

  virtual ~LineDevice() = default;
  // True when the device is a terminal whose line settings can be applied.
  virtual bool IsTerminal() const = 0;
  // Raw mode, speed, CS7/CS8, even parity or none, one stop bit, CTS flow control, HUPCL off.
  // False when the device refuses the settings.
  virtual bool Configure(long speed, int dataBits, bool evenParity) = 0;
  // Appends what is waiting without blocking. kHangup when the peer is gone.
  virtual Status ReadAvailable(std::string& out) = 0;
  // Writes every byte, continuing partial writes; kHangup on a dead peer or when the line
  // accepts nothing for stallMs milliseconds.
  virtual Status WriteAll(std::string_view bytes, int stallMs) = 0;
  // True while the carrier is up: DCD where the device has modem lines, else a connected peer.
  virtual bool Carrier() = 0;
  // Descriptor to poll for received bytes, or -1 when there is none.
  virtual int InputFd() const = 0;
};

// Opens COM port n (0-based port index). Returns null when no device answers there.
// Overridden by the fake in tests.
class LineOpener {
 public:
  virtual ~LineOpener() = default;
  virtual std::unique_ptr<LineDevice> Open(int portIndex) = 0;
};

// The real opener: TAVRIN_COM<n> names the device (or "stdio"), else /dev/ttyS<n-1>.
class DeviceLineOpener final : public LineOpener {
 public:
  std::unique_ptr<LineDevice> Open(int portIndex) override;
};

}  // namespace tavrin

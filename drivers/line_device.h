#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tavrin {

// One open caller line: a serial tty, a pty, or a socket or pipes on the door's standard streams.
// Nothing here waits: the serial port above it decides how long to wait, on its clock.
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
  // Writes as much of bytes as the line takes now, without waiting, and adds that count to
  // written. kHangup on a dead peer.
  virtual Status WriteSome(std::string_view bytes, std::size_t& written) = 0;
  // True while the carrier is up: DCD where the device has modem lines, else a connected peer.
  virtual bool Carrier() = 0;
  // Descriptors to poll for received bytes and for room to write, or -1 when there is none.
  virtual int InputFd() const = 0;
  virtual int OutputFd() const = 0;
  // Drops what the device still holds for the peer: the door is leaving and will not wait for
  // a line that is backed up.
  virtual void DiscardOutput() = 0;
};

// A caller's line the host hands the door instead of naming a COM port: the door's standard
// streams, or a descriptor the door inherited (a connected TCP socket, or a serial tty).
struct HandedLine {
  enum class Kind { kStdio, kSocket, kSerial };
  Kind kind = Kind::kStdio;
  int descriptor = -1;  // kSocket and kSerial
};

// Opens COM port n (0-based port index), or a line the host handed over. Returns null when no
// device answers there, or the handed descriptor cannot carry a caller. Overridden by the fake
// in tests.
class LineOpener {
 public:
  virtual ~LineOpener() = default;
  virtual std::unique_ptr<LineDevice> Open(int portIndex) = 0;
  // An opener of COM ports alone opens no handed line.
  virtual std::unique_ptr<LineDevice> OpenHanded(const HandedLine&) { return nullptr; }
};

// The value of TAVRIN_COM<n> (the device the sysop names for COM port n, or "stdio"); empty
// when it is not set.
std::string ComPortSetting(int n);
// True when TAVRIN_COM<n> is "stdio" for any port 1 to 9.
bool AnyComPortOnStdio();

}  // namespace tavrin

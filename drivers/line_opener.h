#pragma once

#include <memory>

#include "drivers/line_device.h"

namespace tavrin {

// What the door's standard streams were when the program started.
struct StandardStreams {
  bool input = true;   // descriptor 0 was open for reading
  bool output = true;  // descriptor 1 was open for writing
};

// Called first thing, before the door opens any descriptor: notes which of the standard streams
// can carry a caller, and puts /dev/null on every one of descriptors 0 to 2 that is closed, so
// that nothing the door opens later (its signal pipe, a file) lands there and is taken for the
// caller's line.
StandardStreams HoldStandardStreams();

// The real opener: TAVRIN_COM<n> names the device (or "stdio"), else /dev/ttyS<n-1>. "stdio"
// opens only when both standard streams were usable at start-up and still are. A handed socket
// must be a connected stream socket, a handed serial line a terminal.
class DeviceLineOpener final : public LineOpener {
 public:
  explicit DeviceLineOpener(StandardStreams streams = {}) : streams_(streams) {}
  std::unique_ptr<LineDevice> Open(int portIndex) override;
  std::unique_ptr<LineDevice> OpenHanded(const HandedLine& line) override;

 private:
  std::unique_ptr<LineDevice> OpenStdio() const;

  StandardStreams streams_;
};

}  // namespace tavrin

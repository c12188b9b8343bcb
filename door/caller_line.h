#pragma once

#include <cstdint>

#include "door/command_line.h"
#include "drivers/line_device.h"

namespace tavrin {

// The caller's line as the drop file describes it.
struct DropFileLine {
  enum class Kind {
    kLocal,         // COM0:, PCBoard's "Local", DOOR32.SYS comm type 0
    kComPort,       // COM1: and up
    kSerialHandle,  // DOOR32.SYS comm type 1: an inherited serial descriptor
    kSocketHandle,  // DOOR32.SYS comm type 2: an inherited telnet socket
    kUnknown,       // a port or comm type no line can be opened for
  };
  Kind kind = Kind::kLocal;
  int port = 0;              // kComPort: 1 for COM1
  std::int32_t handle = -1;  // kSerialHandle, kSocketHandle
};

// The line of DOOR.SYS's or PCBOARD.SYS's port number (0 is a local caller, a negative one
// names no line).
[[nodiscard]] DropFileLine DropFileLineOfPort(int port);
// The line of DOOR32.SYS's comm type and handle.
[[nodiscard]] DropFileLine DropFileLineOfDoor32(std::int16_t commType, std::int32_t handle);

// Where start-up finds the caller.
struct CallerLine {
  enum class Kind {
    kLocal,    // at the sysop's keyboard: no line is opened
    kComPort,  // COM port portIndex, as TAVRIN_COM<n> or /dev/ttyS<n-1> names it
    kHanded,   // a line the host handed over
    kNone,     // the drop file names a line that cannot be: start-up fails
  };
  Kind kind = Kind::kLocal;
  int portIndex = 0;    // kComPort: 0 for COM1
  HandedLine handed;    // kHanded
  bool telnet = false;  // a raw socket that carries telnet, which the door must speak
};

// The command line's choice wins over the drop file's: -LOCAL is a local caller, -STDIO the
// standard streams (also when the drop file says local, as hosts that run every door on a pty
// write), -SOCKET the socket. Otherwise the drop file's port or handle; a negative handle is
// never taken for a descriptor. A socket carries telnet unless -NOTELNET.
[[nodiscard]] CallerLine ChooseCallerLine(const CommandLineOptions& options,
                                          const DropFileLine& dropLine);

// True when the caller's line is the door's standard streams, so that they are never the
// sysop's console: -STDIO, or, with the line left to the drop file, TAVRIN_COM<n> set to
// "stdio" for a port (anyComPortOnStdio).
[[nodiscard]] bool CallerOnStdio(const CommandLineOptions& options, bool anyComPortOnStdio);

}  // namespace tavrin

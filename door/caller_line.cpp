/*
 * Works out which line the door reaches its caller on, without opening anything. The two drop file
 * functions reduce a port number or a comm type and handle to one DropFileLine, and
 * ChooseCallerLine weighs that against the command line. CallerOnStdio answers a narrower question
 * from the same line option.
 */
#include "door/caller_line.h"

#include "door/door32_sys.h"

namespace tavrin {

DropFileLine DropFileLineOfPort(int port) {
  DropFileLine line;
  // Port 0 meets neither test and keeps the default kind, kLocal.
  if (port < 0) {
    line.kind = DropFileLine::Kind::kUnknown;
  } else if (port != 0) {
    line.kind = DropFileLine::Kind::kComPort;
    line.port = port;
  }
  return line;
}

DropFileLine DropFileLineOfDoor32(std::int16_t commType, std::int32_t handle) {
  DropFileLine line;
  // The handle is kept for every comm type, but ChooseCallerLine looks at it only for the two
  // handle kinds.
  line.handle = handle;
  switch (commType) {
    case kDoor32Local:
      line.kind = DropFileLine::Kind::kLocal;
      break;
    case kDoor32Serial:
      line.kind = DropFileLine::Kind::kSerialHandle;
      break;
    case kDoor32Telnet:
      line.kind = DropFileLine::Kind::kSocketHandle;
      break;
    default:
      line.kind = DropFileLine::Kind::kUnknown;
      break;
  }
  return line;
}

CallerLine ChooseCallerLine(const CommandLineOptions& options, const DropFileLine& dropLine) {
  using Line = CommandLineOptions::Line;
  CallerLine line;
  auto handed = [&](HandedLine::Kind kind, int descriptor, bool telnet) {
    line.kind = CallerLine::Kind::kHanded;
    line.handed = HandedLine{kind, descriptor};
    line.telnet = telnet;
  };
  switch (options.line) {
    case Line::kLocal:
      // Nothing is set, as a new CallerLine is already local.
      return line;
    case Line::kStdio:
      // The standard streams are named by their kind, so no descriptor is given, and telnet stays
      // off whatever options.telnet says.
      handed(HandedLine::Kind::kStdio, -1, false);
      return line;
    case Line::kSocket:
      handed(HandedLine::Kind::kSocket, options.socket, options.telnet);
      return line;
    case Line::kFromDropFile:
      break;
  }
  switch (dropLine.kind) {
    case DropFileLine::Kind::kLocal:
      break;
    case DropFileLine::Kind::kComPort:
      line.kind = CallerLine::Kind::kComPort;
      // COM1 comes in as 1 and goes out as index 0.
      line.portIndex = dropLine.port - 1;
      break;
    case DropFileLine::Kind::kSerialHandle:
    case DropFileLine::Kind::kSocketHandle:
      // Descriptor 0 is accepted; only negative values are turned away.
      if (dropLine.handle < 0) {
        line.kind = CallerLine::Kind::kNone;
      } else if (dropLine.kind == DropFileLine::Kind::kSerialHandle) {
        handed(HandedLine::Kind::kSerial, dropLine.handle, false);
      } else {
        handed(HandedLine::Kind::kSocket, dropLine.handle, options.telnet);
      }
      break;
    case DropFileLine::Kind::kUnknown:
      line.kind = CallerLine::Kind::kNone;
      break;
  }
  return line;
}

bool CallerOnStdio(const CommandLineOptions& options, bool anyComPortOnStdio) {
  switch (options.line) {
    case CommandLineOptions::Line::kStdio:
      return true;
    case CommandLineOptions::Line::kFromDropFile:
      // The port setting counts only here, because an explicit choice on the command line
      // overrides it.
      return anyComPortOnStdio;
    case CommandLineOptions::Line::kSocket:
    case CommandLineOptions::Line::kLocal:
      return false;
  }
  return false;
}

}  // namespace tavrin

#include <sys/prctl.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <new>
#include <string>

#include "app/bbs_app.h"
#include "drivers/clock.h"
#include "drivers/keyboard.h"
#include "drivers/line_device.h"
#include "drivers/local_console.h"
#include "drivers/program_runner.h"
#include "drivers/serial_port.h"
#include "drivers/signals.h"
#include "drivers/terminal.h"

namespace tavrin {

namespace {

// True when the host gives the caller's line the door's standard streams; then they are never
// drawn on or read as the sysop's console.
bool StdioIsCallersLine() {
  for (int n = 1; n <= 9; ++n) {
    const char* value = std::getenv(("TAVRIN_COM" + std::to_string(n)).c_str());
    if (value != nullptr && std::string(value) == "stdio") return true;
  }
  return false;
}

std::string CommandTail(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

}  // namespace

int RunMain(int argc, char** argv) {
  // Before anything opens a descriptor, so none of the door's own lands on a closed stream.
  const StandardStreams streams = HoldStandardStreams();
  // No core image of a door may hold a caller's data.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  InstallSignalHandlers();

  SystemClock clock;
  std::unique_ptr<Terminal> terminal = StdioIsCallersLine() ? nullptr : Terminal::Open();
  NoKeyboard noKeyboard;
  Keyboard& keyboard = terminal ? terminal->GetKeyboard() : static_cast<Keyboard&>(noKeyboard);
  LocalConsole console(keyboard, terminal.get());
  DeviceLineOpener opener(streams);
  SerialPort serial(opener, clock);
  PosixRunner runner;
  Door door(DoorServices{clock, console, serial, runner});
  BbsApp app(door);

  // Every ending unwinds to here as DoorExit; run-time failures go to the fatal error handler,
  // which ends with DoorExit too. Whatever happens, the exit code is 0.
  try {
    try {
      app.RunDoor(CommandTail(argc, argv));
    } catch (const RuntimeFailure& failure) {
      app.FatalErrorHandler(failure.code);
    } catch (const std::bad_alloc&) {
      app.FatalErrorHandler(kErrOther + 1);
    } catch (const std::exception&) {
      app.FatalErrorHandler(kErrOther);
    }
  } catch (const DoorExit&) {
  } catch (...) {
    // A failure inside the fatal error handler itself (the line died while it wrote).
  }
  serial.ComRemove();
  return 0;
}

}  // namespace tavrin

#include <sys/prctl.h>

#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <variant>

#include "app/bbs_app.h"
#include "door/caller_line.h"
#include "door/command_line.h"
#include "door/kept_options.h"
#include "drivers/clock.h"
#include "drivers/keyboard.h"
#include "drivers/line_device.h"
#include "drivers/line_opener.h"
#include "drivers/local_console.h"
#include "drivers/program_runner.h"
#include "drivers/serial_port.h"
#include "drivers/signals.h"
#include "drivers/terminal.h"

namespace tavrin {

int RunMain(int argc, char** argv) {
  // Asked at a shell, not by a host: the version alone, on standard output.
  if (AsksForVersion(argc, argv)) {
    std::cout << VersionText() << std::endl;
    return 0;
  }
  // Before anything opens a descriptor, so none of the door's own lands on a closed stream.
  const StandardStreams streams = HoldStandardStreams();
  // No core image of a door may hold a caller's data.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  InstallSignalHandlers();

  // The command line first, with the options kept in the configuration file: it says where the
  // caller is, and so whether the standard streams may be the sysop's console. A refused one
  // still knows whether it named -STDIO.
  const CommandLine commandLine = DoorCommandLine(argc, argv);
  const auto* refused = std::get_if<CommandLineError>(&commandLine);
  CommandLineOptions options;
  if (refused != nullptr && refused->stdio) options.line = CommandLineOptions::Line::kStdio;
  if (refused == nullptr) options = std::get<CommandLineOptions>(commandLine);

  SystemClock clock;
  std::unique_ptr<Terminal> terminal =
      CallerOnStdio(options, AnyComPortOnStdio()) ? nullptr : Terminal::Open(clock);
  NoKeyboard noKeyboard;
  Keyboard& keyboard = terminal ? terminal->GetKeyboard() : static_cast<Keyboard&>(noKeyboard);
  LocalConsole console(keyboard, terminal.get());
  DeviceLineOpener opener(streams);
  SerialPort serial(opener, clock);
  PosixRunner runner(clock);
  Door door(DoorServices{clock, console, serial, runner});
  door.options = options;
  BbsApp app(door);

  // Every ending unwinds to here as DoorExit; run-time failures go to the fatal error handler,
  // which ends with DoorExit too. Whatever happens, the exit code is 0.
  try {
    try {
      if (refused != nullptr) door.RefuseCommandLine(*refused);
      app.RunDoor(options.configPath);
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

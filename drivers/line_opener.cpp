#include "drivers/line_opener.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "drivers/socket_line.h"
#include "drivers/tty_line.h"

namespace tavrin {

namespace {

// True when fd is open and its access mode allows reading (forReading) or writing.
bool StreamUsable(int fd, bool forReading) {
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  const int mode = flags & O_ACCMODE;
  return mode == O_RDWR || mode == (forReading ? O_RDONLY : O_WRONLY);
}

}  // namespace

std::string ComPortSetting(int n) {
  const char* value = std::getenv(("TAVRIN_COM" + std::to_string(n)).c_str());
  return value != nullptr ? value : "";
}

bool AnyComPortOnStdio() {
  for (int n = 1; n <= 9; ++n)
    if (ComPortSetting(n) == "stdio") return true;
  return false;
}

std::unique_ptr<LineDevice> DeviceLineOpener::Open(int portIndex) {
  if (portIndex < 0) return nullptr;
  const int n = portIndex + 1;
  const std::string setting = ComPortSetting(n);
  const std::string path = !setting.empty() ? setting : "/dev/ttyS" + std::to_string(n - 1);
  if (path == "stdio") return OpenStdio();
  return TtyLine::Open(path);
}

std::unique_ptr<LineDevice> DeviceLineOpener::OpenHanded(const HandedLine& line) {
  switch (line.kind) {
    case HandedLine::Kind::kStdio:
      return OpenStdio();
    case HandedLine::Kind::kSocket:
      return SocketLine::Adopt(line.descriptor);
    case HandedLine::Kind::kSerial:
      // The host's open serial line, read and written in place like the standard streams.
      if (line.descriptor < 0 || isatty(line.descriptor) != 1 ||
          !StreamUsable(line.descriptor, true) || !StreamUsable(line.descriptor, false))
        return nullptr;
      return std::make_unique<StdioLine>(line.descriptor, line.descriptor);
  }
  return nullptr;
}

std::unique_ptr<LineDevice> DeviceLineOpener::OpenStdio() const {
  if (!streams_.input || !streams_.output || !StreamUsable(STDIN_FILENO, true) ||
      !StreamUsable(STDOUT_FILENO, false)) {
    return nullptr;
  }
  return std::make_unique<StdioLine>(STDIN_FILENO, STDOUT_FILENO);
}

StandardStreams HoldStandardStreams() {
  const StandardStreams streams{StreamUsable(STDIN_FILENO, true),
                                StreamUsable(STDOUT_FILENO, false)};
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0) continue;
    // open() gives the lowest free descriptor, which is fd itself when all below it are open.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
  return streams;
}

}  // namespace tavrin

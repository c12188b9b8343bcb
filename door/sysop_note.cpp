#include <unistd.h>

#include <cstdio>
#include <string>

#include "door/door.h"

namespace tavrin {

void Door::TellSysop(std::string_view reason) {
  // A path from the configuration may hold any byte; none of them may move the screen.
  std::string line(reason);
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
  console_.WriteLocal(line + "\r\n");
  // A terminal on standard error is the sysop's own, which shows the screen already, or the
  // caller's pty (a host running the door on its standard streams), which must not get it.
  if (isatty(STDERR_FILENO) == 1) return;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tavrin

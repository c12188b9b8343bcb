#include "drivers/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "drivers/file_io.h"

namespace tavrin {

bool AppendLogLine(const std::string& path, std::string_view line) {
  if (path.empty()) return false;
  const UniqueFd fd(::open(path.c_str(),
                           O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                           0640));
  if (!fd.Valid()) return false;
  struct stat st {};
  // Only a regular file: a terminal or a device named by mistake never gets the door's lines.
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  ssize_t n = -1;
  do {
    n = ::write(fd.Get(), line.data(), line.size());
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(line.size());
}

}  // namespace tavrin

#include "sysop/rewrite.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "sysop/failure.h"

namespace tavrin::sysop {

namespace {

[[noreturn]] void FailWith(const std::string& what, int err) {
  throw CommandFailure{what + ": " + std::strerror(err)};
}

// A file written under a temporary name beside the file it is to become; removed again unless
// it was renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(std::string target, const std::string& bytes,
                const std::optional<struct stat>& like)
      : target_(std::move(target)) {
    std::string pattern = "." + target_ + ".XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) FailWith("cannot create a file beside " + target_, errno);
    path_ = pattern;
    try {
      Write(fd, bytes, like);
    } catch (...) {
      ::close(fd);
      ::unlink(path_.c_str());
      throw;
    }
    if (::close(fd) != 0) {
      const int err = errno;
      ::unlink(path_.c_str());
      FailWith("cannot write " + path_, err);
    }
  }
  ~TemporaryFile() {
    if (!placed_) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  void RenameIntoPlace() {
    if (::rename(path_.c_str(), target_.c_str()) != 0)
      FailWith("cannot rename " + path_ + " to " + target_, errno);
    placed_ = true;
  }

 private:
  // The file gets the owner and mode of the file it replaces, so that doors run by the BBS's
  // user can still append to it when the sysop runs this tool as root.
  void Write(int fd, const std::string& bytes, const std::optional<struct stat>& like) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) FailWith("cannot write " + path_, n < 0 ? errno : ENOSPC);
      done += static_cast<std::size_t>(n);
    }
    const mode_t mode = like ? (like->st_mode & 07777) : 0644;
    if (::fchmod(fd, mode) != 0) FailWith("cannot set the mode of " + path_, errno);
    if (like && (like->st_uid != ::geteuid() || like->st_gid != ::getegid()) &&
        ::fchown(fd, like->st_uid, like->st_gid) != 0 && errno != EPERM)
      FailWith("cannot set the owner of " + path_, errno);
    if (::fsync(fd) != 0) FailWith("cannot write " + path_, errno);
  }

  std::string target_;
  std::string path_;
  bool placed_ = false;
};

// The replacement of one file: its new contents and its backup.
struct Replacement {
  const char* path;
  const HeldRecordFile& held;
  const std::string& before;
  const std::string& after;
  std::optional<TemporaryFile> next;
  std::optional<TemporaryFile> backup;
};

void SyncDirectory() {
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

void ReplaceDirectoryFiles(const HeldDirectory& held, const std::string& entries,
                           const std::string& descriptions) {
  Replacement files[] = {
      {kDataFileName, held.Entries(), held.Files().EntriesFile(), entries, {}, {}},
      {kLongDescFileName,
       held.Descriptions(),
       held.Files().DescriptionsFile(),
       descriptions,
       {},
       {}},
  };
  // A missing file's replacement takes the owner and mode of the other one.
  const std::optional<struct stat> entriesStatus = held.Entries().Status();
  for (Replacement& f : files) {
    const std::optional<struct stat> status = f.held.Status() ? f.held.Status() : entriesStatus;
    if (f.held.Exists()) f.backup.emplace(std::string(f.path) + ".bak", f.before, status);
    if (f.held.Exists() || !f.after.empty()) f.next.emplace(f.path, f.after, status);
  }
  // Everything is written; now the backups, then the files themselves.
  for (Replacement& f : files) {
    if (f.backup) {
      f.backup->RenameIntoPlace();
    } else {
      ::unlink((std::string(f.path) + ".bak").c_str());  // the pair says: there was none
    }
  }
  if (files[0].next) files[0].next->RenameIntoPlace();
  if (files[1].next) {
    try {
      files[1].next->RenameIntoPlace();
    } catch (const CommandFailure&) {
      // Put tavrin.dat back as it was, so the two files still belong together.
      TemporaryFile restore(kDataFileName, files[0].before, files[0].held.Status());
      restore.RenameIntoPlace();
      throw;
    }
  }
  SyncDirectory();
}

}  // namespace tavrin::sysop

#include "sysop/rewrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "directory/pair_lock.h"
#include "sysop/failure.h"

namespace tavrin::sysop {

namespace {

[[noreturn]] void FailWith(const std::string& what, int err) {
  throw CommandFailure{what + ": " + std::strerror(err)};
}

std::string UserName(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return pw != nullptr ? std::string(pw->pw_name) : "uid " + std::to_string(uid);
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Reads a whole file of dir; nullopt when it is not there.
std::optional<std::string> ReadAt(int dir, const std::string& name) {
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) bytes.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  if (n < 0) return std::nullopt;
  return bytes;
}

// The temporary files of one rewrite, created new in the directory; those not renamed into
// place are removed again unless the rewrite was committed (the next holder then renames them).
class Temporaries {
 public:
  explicit Temporaries(int dir) : dir_(dir), tag_(RunTag()) {}
  ~Temporaries() {
    if (committed_) return;
    for (const std::string& name : made_) ::unlinkat(dir_, name.c_str(), 0);
  }
  Temporaries(const Temporaries&) = delete;
  Temporaries& operator=(const Temporaries&) = delete;

  // Writes bytes as a new file that is to become target, with like's owner, group and mode.
  std::string Write(const std::string& target, std::string_view bytes, const struct stat* like) {
    const std::string name = std::string(kRewriteTempPrefix) + tag_ + "." + target;
    const int fd =
        ::openat(dir_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) FailWith("cannot create a file beside " + target, errno);
    made_.push_back(name);
    try {
      WriteAll(fd, target + " (as " + name + ")", bytes);
      // The owner first: a change of owner may clear mode bits.
      if (like != nullptr && (like->st_uid != ::geteuid() || like->st_gid != ::getegid()) &&
          ::fchown(fd, like->st_uid, like->st_gid) != 0)
        throw CommandFailure{"cannot give the new " + target + " the owner and group of the old (" +
                             UserName(like->st_uid) + ":" + std::to_string(like->st_gid) +
                             "): " + std::strerror(errno) + "; nothing was changed"};
      const mode_t mode = like != nullptr ? (like->st_mode & 07777) : 0644;
      if (::fchmod(fd, mode) != 0) FailWith("cannot set the mode of " + name, errno);
      if (::fsync(fd) != 0) FailWith("cannot write " + target + " (as " + name + ")", errno);
    } catch (...) {
      ::close(fd);
      throw;
    }
    if (::close(fd) != 0) FailWith("cannot write " + target + " (as " + name + ")", errno);
    return name;
  }
  void Committed() { committed_ = true; }

 private:
  static void WriteAll(int fd, const std::string& name, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) FailWith("cannot write " + name, n < 0 ? errno : ENOSPC);
      done += static_cast<std::size_t>(n);
    }
  }

  int dir_;
  std::string tag_;
  std::vector<std::string> made_;
  bool committed_ = false;
};

void SyncDirectory(int dir) {
  if (::fsync(dir) != 0) FailWith("cannot write the directory", errno);
}

// One of the pair in a rewrite.
struct Pair {
  const char* shown;        // the name in the door's directory
  const std::string& name;  // the name of the file behind it, in the directory holding it
  const HeldRecordFile& held;
  std::string_view before;
  std::string_view after;
};

}  // namespace

bool ReplaceDirectoryFiles(const HeldDirectory& held, const std::string& entries,
                           const std::string& descriptions, Backup backup) {
  const PairLock& lock = held.Lock();
  const PairPlace& place = lock.Place();
  if (place.descriptionsDir != place.dir)
    throw CommandFailure{"tavrin.dat and longdesc.dat lie in different directories (" + place.dir +
                         " and " + place.descriptionsDir + "); a rewrite needs them side by side"};
  const int dir = lock.DirFd();
  (void)RemoveDeadLeftovers(held);

  const Pair files[] = {
      {kDataFileName, place.entries, held.Entries(), held.Files().EntriesFile(), entries},
      {kLongDescFileName, place.descriptions, held.Descriptions(), held.Files().DescriptionsFile(),
       descriptions},
  };
  // The new files are the BBS user's as the old ones were: a rewrite that could not keep their
  // owner, or by a user who could not write them, would leave doors unable to add a board.
  for (const Pair& f : files) {
    const auto status = f.held.Status();
    if (!status) continue;
    if (::faccessat(AT_FDCWD, f.shown, W_OK, AT_EACCESS) != 0)
      throw CommandFailure{std::string("cannot rewrite ") + f.shown + ": user " +
                           UserName(::geteuid()) + " may not write it (owner " +
                           UserName(status->st_uid) + ", mode " + ModeText(status->st_mode) +
                           "); nothing was changed"};
  }
  bool writeBackups = true;
  if (backup == Backup::kKeepGoodPair && !held.Files().InStep()) {
    const auto entriesBak = ReadAt(dir, place.entries + ".bak");
    const auto descriptionsBak = ReadAt(dir, place.descriptions + ".bak");
    writeBackups =
        !entriesBak || !DirectoryFiles(*entriesBak, descriptionsBak.value_or("")).InStep();
  }

  // A missing file's replacement takes the owner and mode of the other one.
  const std::optional<struct stat> entriesStatus = held.Entries().Status();
  Temporaries temporaries(dir);
  std::vector<RewriteStep> steps;
  std::vector<RewriteStep> renames;
  for (const Pair& f : files) {
    std::optional<struct stat> status = f.held.Status();
    if (!status) status = entriesStatus;
    const struct stat* like = status ? &*status : nullptr;
    const std::string bak = f.name + ".bak";
    if (writeBackups) {
      if (f.held.Exists()) {
        steps.push_back({false, temporaries.Write(bak, f.before, like), bak});
      } else {
        steps.push_back({true, "", bak});  // the pair says: there was none
      }
    }
    if (f.held.Exists() || !f.after.empty())
      renames.push_back({false, temporaries.Write(f.name, f.after, like), f.name});
  }
  // The backups are in place before either file is replaced.
  steps.insert(steps.end(), renames.begin(), renames.end());
  const std::string record = temporaries.Write("record", EncodeRewriteSteps(steps), nullptr);
  SyncDirectory(dir);
  if (::renameat(dir, record.c_str(), dir, kRewriteRecordName) != 0) {
    const int err = errno;
    struct stat st {};
    // A rename reported failed that was made all the same is a commit.
    if (::fstatat(dir, record.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || !RewriteRecordThere(dir))
      FailWith("cannot commit the rewrite; nothing was changed", err);
  }
  temporaries.Committed();
  const int err = ::fsync(dir) != 0 ? errno : FinishRewrite(dir);
  if (err != 0)
    throw CommandFailure{std::string("the rewrite stopped after its commit (") +
                         std::strerror(err) +
                         "); the next run of the door or of this tool finishes it"};
  return writeBackups;
}

std::vector<std::string> RemoveDeadLeftovers(const HeldDirectory& held) {
  std::vector<std::string> kept;
  const int dir = held.Lock().DirFd();
  if (dir < 0) return kept;
  const bool pending = RewriteRecordThere(dir);
  if (pending)
    kept.push_back(std::string("a committed rewrite is not finished (") + kRewriteRecordName +
                   "): this user may not finish it; run the tool as the directory's owner");
  const int copy = ::dup(dir);
  if (copy < 0) return kept;
  DIR* d = ::fdopendir(copy);
  if (d == nullptr) {
    ::close(copy);
    return kept;
  }
  ::rewinddir(d);
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind(kRewriteTempPrefix, 0) == 0) names.push_back(name);
  }
  ::closedir(d);
  for (const std::string& name : names) {
    if (pending) {
      kept.push_back("kept " + name + ": the unfinished rewrite names it");
    } else if (RunAlive(name)) {
      kept.push_back("kept " + name + ": the run that made it is still alive");
    } else if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
      kept.push_back("kept " + name + ", left by an ended run: " + std::strerror(errno));
    }
  }
  return kept;
}

}  // namespace tavrin::sysop

#include "directory/pair_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "directory/data_file.h"
#include "drivers/failure.h"

namespace tavrin {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRecordHeader = "tavrin rewrite\n";

// The lock as this thread holds it.
struct Held {
  UniqueFd dir;  // not valid: a reader going on without the lock
  PairLock::Mode mode = PairLock::Mode::kShared;
  int depth = 0;
  PairPlace place;
  std::map<std::string, std::string> pending;  // file name -> the new file a rewrite names
};
thread_local Held held;

// The directory and name of the file behind path, links followed (a dangling link too).
std::pair<std::string, std::string> Behind(const char* path) {
  struct stat st {};
  if (::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return {".", path};
  std::error_code ec;
  fs::path target = fs::canonical(path, ec);
  if (ec) {
    // A dangling link: where it points, its last part not resolved.
    fs::path link = fs::read_symlink(path, ec);
    if (ec) return {".", path};
    if (link.is_relative()) link = fs::current_path(ec) / link;
    target = fs::weakly_canonical(link, ec);
    if (ec) return {".", path};
  }
  return {target.parent_path().string(), target.filename().string()};
}

void Flock(int fd, int how) {
  while (::flock(fd, how) != 0) {
    if (errno == EINTR) continue;
    FailWithErrno(errno);
  }
}

}  // namespace

bool RewriteRecordThere(int dir) {
  struct stat st {};
  return ::fstatat(dir, kRewriteRecordName, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

namespace {

std::optional<std::vector<RewriteStep>> ReadRecord(int dir, int& err) {
  UniqueFd fd(::openat(dir, kRewriteRecordName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) {
    err = errno;
    return std::nullopt;
  }
  std::string bytes;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd.Get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
    if (bytes.size() > 64 * 1024) break;  // no record of a rewrite is this long
  }
  auto steps = DecodeRewriteSteps(bytes);
  if (!steps) err = EINVAL;
  return steps;
}

}  // namespace

// A rename whose file is gone was done.
int FinishRewrite(int dir) {
  int err = 0;
  const auto steps = ReadRecord(dir, err);
  if (!steps) return err == ENOENT ? 0 : err;
  for (const RewriteStep& s : *steps) {
    if (s.remove) {
      if (::unlinkat(dir, s.to.c_str(), 0) != 0 && errno != ENOENT) return errno;
    } else if (::renameat(dir, s.from.c_str(), dir, s.to.c_str()) != 0 && errno != ENOENT) {
      return errno;
    }
  }
  if (::fsync(dir) != 0) return errno;
  if (::unlinkat(dir, kRewriteRecordName, 0) != 0 && errno != ENOENT) return errno;
  (void)::fsync(dir);
  return 0;
}

namespace {

// The new files of a committed rewrite, by the names they are to take.
std::map<std::string, std::string> PendingFiles(int dir) {
  int err = 0;
  std::map<std::string, std::string> pending;
  const auto steps = ReadRecord(dir, err);
  if (!steps) FailWithErrno(err);
  for (const RewriteStep& s : *steps) {
    struct stat st {};
    if (!s.remove && ::fstatat(dir, s.from.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      pending[s.to] = s.from;
  }
  return pending;
}

bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

}  // namespace

PairPlace FindPairPlace() {
  PairPlace place;
  std::tie(place.dir, place.entries) = Behind(kDataFileName);
  std::tie(place.descriptionsDir, place.descriptions) = Behind(kLongDescFileName);
  return place;
}

PairLock::PairLock(Mode mode, bool readOnly) {
  if (held.depth > 0) {
    // A shared hold is never made exclusive in place: that would let another holder in between.
    if (held.mode == Mode::kShared && mode == Mode::kExclusive) Fail(kErrIllegalFunction);
    ++held.depth;
    return;
  }
  held.place = FindPairPlace();
  held.pending.clear();
  held.mode = mode;
  held.dir.Reset(::open(held.place.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!held.dir.Valid() && !(readOnly && (errno == EACCES || errno == EPERM))) FailWithErrno(errno);
  held.depth = 1;
  if (!held.dir.Valid()) return;
  const int fd = held.dir.Get();
  const int how = mode == Mode::kShared ? LOCK_SH : LOCK_EX;
  try {
    Flock(fd, how);
    while (RewriteRecordThere(fd)) {
      if (how == LOCK_SH) Flock(fd, LOCK_EX);
      const int err = FinishRewrite(fd);
      if (err != 0 && !(readOnly && (err == EACCES || err == EPERM || err == EROFS)))
        FailWithErrno(err);
      if (err != 0) held.pending = PendingFiles(fd);
      if (how == LOCK_SH) Flock(fd, LOCK_SH);
      if (err != 0) break;
    }
  } catch (...) {
    held.dir.Reset();
    held.depth = 0;
    throw;
  }
}

PairLock::~PairLock() {
  if (--held.depth > 0) return;
  held.dir.Reset();  // closing the descriptor lets the lock go
  held.pending.clear();
}

int PairLock::DirFd() const {
  return held.dir.Get();
}

const PairPlace& PairLock::Place() const {
  return held.place;
}

std::string PairLock::ReadName(const std::string& name) const {
  const auto it = held.pending.find(name);
  return it == held.pending.end() ? name : it->second;
}

std::string EncodeRewriteSteps(const std::vector<RewriteStep>& steps) {
  std::string bytes(kRecordHeader);
  for (const RewriteStep& s : steps) {
    if (s.remove) {
      bytes += std::string("remove") + '\0' + s.to + '\0';
    } else {
      bytes += std::string("rename") + '\0' + s.from + '\0' + s.to + '\0';
    }
  }
  bytes += std::string("end") + '\0';
  return bytes;
}

std::optional<std::vector<RewriteStep>> DecodeRewriteSteps(const std::string& bytes) {
  if (bytes.compare(0, kRecordHeader.size(), kRecordHeader) != 0) return std::nullopt;
  std::size_t at = kRecordHeader.size();
  auto next = [&]() -> std::optional<std::string> {
    const std::size_t end = bytes.find('\0', at);
    if (end == std::string::npos) return std::nullopt;
    std::string word = bytes.substr(at, end - at);
    at = end + 1;
    return word;
  };
  std::vector<RewriteStep> steps;
  for (;;) {
    const auto word = next();
    if (!word) return std::nullopt;
    if (*word == "end") return at == bytes.size() ? std::optional(steps) : std::nullopt;
    RewriteStep s;
    if (*word == "remove") {
      s.remove = true;
    } else if (*word == "rename") {
      const auto from = next();
      // Only a rewrite's own temporary file is ever renamed.
      if (!from || !PlainName(*from) || from->rfind(kRewriteTempPrefix, 0) != 0)
        return std::nullopt;
      s.from = *from;
    } else {
      return std::nullopt;
    }
    const auto to = next();
    if (!to || !PlainName(*to)) return std::nullopt;
    s.to = *to;
    steps.push_back(std::move(s));
  }
}

namespace {

// The start time of process pid (clock ticks after boot), from /proc; empty when not there.
std::string StartTime(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/stat");
  const std::string stat{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return "";
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  // After the name come the state (field 3) ... the start time is field 22.
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) return field;
  }
  return "";
}

}  // namespace

std::string RunTag() {
  const std::string pid = std::to_string(::getpid());
  return pid + "." + StartTime(pid);
}

bool RunAlive(const std::string& name) {
  const std::string_view prefix = kRewriteTempPrefix;
  if (name.compare(0, prefix.size(), prefix) != 0) return true;
  const std::size_t pidEnd = name.find('.', prefix.size());
  if (pidEnd == std::string::npos) return true;
  const std::size_t startEnd = name.find('.', pidEnd + 1);
  if (startEnd == std::string::npos) return true;
  const std::string pid = name.substr(prefix.size(), pidEnd - prefix.size());
  const std::string start = name.substr(pidEnd + 1, startEnd - pidEnd - 1);
  if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) return true;
  struct stat st {};
  if (::stat("/proc/self/stat", &st) != 0) return true;  // no /proc: nothing can be told
  return StartTime(pid) == start;
}

}  // namespace tavrin

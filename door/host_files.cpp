#include "door/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "door/drop_files.h"
#include "door/errors.h"
#include "door/text_file.h"
#include "drivers/ascii.h"
#include "drivers/file_io.h"

namespace tavrin {

namespace {

// The bytes of a host file that holds the caller's password. Every buffer that held them is
// overwritten before it is given back, so no copy is left in freed memory.
class SecretBytes {
 public:
  SecretBytes() = default;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  ~SecretBytes() { Wipe(data_.get(), capacity_); }

  void Append(const char* bytes, std::size_t n) {
    if (size_ + n > capacity_) {
      const std::size_t capacity = std::max(size_ + n, capacity_ * 2);
      std::unique_ptr<char[]> grown(new char[capacity]);
      if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
      Wipe(data_.get(), capacity_);
      data_ = std::move(grown);
      capacity_ = capacity;
    }
    std::memcpy(data_.get() + size_, bytes, n);
    size_ += n;
  }
  std::string_view View() const { return {data_.get(), size_}; }
  // Forgets the bytes, overwriting them; the buffer is kept for the next ones.
  void Clear() {
    Wipe(data_.get(), size_);
    size_ = 0;
  }

  static void Wipe(char* bytes, std::size_t n) {
    if (bytes != nullptr && n > 0) explicit_bzero(bytes, n);
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Reads a text file far enough to hold its first `lines` lines (or whole, when shorter), and
// no further: a line longer than kMaxLineLength fails with code 62 and the reason.
void ReadLeadingLines(const std::string& path, std::size_t lines, SecretBytes& out) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) {
    const int error = errno;
    Fail(ErrorCodeFromErrno(error), path + " cannot be opened: " + std::strerror(error));
  }
  char chunk[4096];
  std::size_t ended = 0;       // lines whose end has been read
  std::size_t lineLength = 0;  // bytes of the line being read
  bool afterCr = false;
  int error = 0;
  bool tooLong = false;
  while (ended < lines && !tooLong) {
    const ssize_t n = ::read(fd.Get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    std::size_t kept = 0;
    for (; kept < static_cast<std::size_t>(n) && ended < lines; ++kept) {
      const char c = chunk[kept];
      if (c == '\n' && afterCr) {
        afterCr = false;  // the LF of a CR LF: the line ended at the CR
      } else if (c == '\r' || c == '\n') {
        ++ended;
        lineLength = 0;
        afterCr = c == '\r';
      } else if (++lineLength > kMaxLineLength) {
        tooLong = true;
        break;
      } else {
        afterCr = false;
      }
    }
    out.Append(chunk, kept);
  }
  SecretBytes::Wipe(chunk, sizeof chunk);
  if (tooLong) Fail(kErrPastEndOfFile, LongLineReason(path, ended + 1));
  if (error != 0) {
    Fail(ErrorCodeFromErrno(error),
         FileLine(path, ended + 1) + " cannot be read: " + std::strerror(error));
  }
}

// The first `count` lines of bytes; fewer there: code 62, the reason naming the missing line.
std::vector<std::string_view> LeadingLines(const std::string& path, std::string_view bytes,
                                           std::size_t count) {
  std::vector<std::string_view> lines = SplitLineViews(bytes);
  if (lines.size() < count) Fail(kErrPastEndOfFile, MissingLineReason(path, lines.size()));
  lines.resize(count);
  return lines;
}

// Reads up to size bytes from offset; a file that ends early gives fewer.
std::string ReadBytes(const std::string& path, off_t offset, std::size_t size) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid()) {
    const int error = errno;
    Fail(ErrorCodeFromErrno(error), path + " cannot be opened: " + std::strerror(error));
  }
  std::string bytes(size, '\0');
  const std::optional<std::size_t> got = ReadFullyAt(fd.Get(), bytes.data(), size, offset);
  if (!got) {
    const int error = errno;
    Fail(ErrorCodeFromErrno(error),
         path + " cannot be read at byte " + std::to_string(offset) + ": " + std::strerror(error));
  }
  bytes.resize(*got);
  return bytes;
}

// Up to max lines of a text file that FileTest has passed.
std::vector<std::string> ReadLines(const std::string& path, std::size_t max) {
  TextFile file;
  if (!file.Open(path)) {
    const int error = errno;
    Fail(ErrorCodeFromErrno(error), path + " cannot be opened: " + std::strerror(error));
  }
  std::vector<std::string> lines;
  std::string line;
  while (lines.size() < max && file.ReadLine(line)) lines.push_back(line);
  return lines;
}

}  // namespace

std::int16_t HostFileTest(const std::string& path) {
  if (path.empty()) return 1;
  // Non-blocking, so a FIFO or device name cannot hang the test.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.Valid()) return 1;
  struct stat st {};
  return fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) ? 0 : 1;
}

std::string FindHostFile(const std::string& dir, const std::string& name) {
  namespace fs = std::filesystem;
  const std::string exact = dir + "/" + name;
  std::error_code error;
  if (fs::exists(exact, error)) return exact;
  // The smallest matching name wins, so the choice does not depend on the directory's order.
  std::string match;
  for (fs::directory_iterator entries(dir, error), end; !error && entries != end;
       entries.increment(error)) {
    const std::string entry = entries->path().filename().string();
    if (ascii::EqualIgnoringCase(entry, name) && (match.empty() || entry < match)) match = entry;
  }
  return match.empty() ? exact : dir + "/" + match;
}

HostFiles::Result HostFiles::Unreadable(const std::string& path) {
  reason_ = UnreadableFileReason(path);
  return Result::kUnreadable;
}

HostFiles::Result HostFiles::ReadPcboardDat() {
  const std::string path = FindHostFile(place_.dropFileDirectory, "PCBOARD.DAT");
  if (HostFileTest(path) == 1) return Unreadable(path);
  const std::vector<std::string> lines = ReadLines(path, kPcboardDatLines);
  PcboardDatResult result = PcboardDatResult::kOk;
  try {
    result = ParsePcboardDat(lines, caller_);
  } catch (RuntimeFailure& failure) {
    if (failure.reason.empty()) failure.reason = MissingLineReason(path, lines.size());
    throw;
  }
  if (result == PcboardDatResult::kWrongVersion) {
    reason_ = FileLine(path, 1) + " does not give version 14";
    return Result::kWrongVersion;
  }
  return Result::kRead;
}

HostFiles::Result HostFiles::ReadDropFile() {
  if (!place_.dropFile && place_.pcboard) {
    const std::string sysPath = FindHostFile(place_.dropFileDirectory, "PCBOARD.SYS");
    if (HostFileTest(sysPath) == 1) return Unreadable(sysPath);
    std::string record = ReadBytes(sysPath, 0, kPcboardSysSize);
    ApplyPcboardSys(record, caller_);
    SecretBytes::Wipe(record.data(), record.size());
    // The users file is optional: when it cannot be read the caller's record stays empty.
    if (HostFileTest(caller_.hostPath) == 0) {
      if (caller_.userRecordNumber < 1) {
        Fail(kErrBadRecordNumber, sysPath + " gives the caller's record in the users file as " +
                                      std::to_string(caller_.userRecordNumber) +
                                      "; records count from 1");
      }
      const off_t offset = static_cast<off_t>(caller_.userRecordNumber - 1) * kUserRecordSize;
      ApplyUserRecord(ReadBytes(caller_.hostPath, offset, kUserRecordSize), caller_);
    }
  } else {
    // The drop file -D names (DOOR.SYS or DOOR32.SYS), else DOOR.SYS in the configured directory.
    const std::string path =
        place_.dropFile ? *place_.dropFile : FindHostFile(place_.dropFileDirectory, "DOOR.SYS");
    if (HostFileTest(path) == 1) return Unreadable(path);
    SecretBytes bytes;
    if (place_.dropFile) {
      // The kind shows in line 1, so only that is read before the kind's own lines.
      ReadLeadingLines(path, 1, bytes);
      const bool door32 = DropFileKindOf(path, bytes.View()) == DropFileKind::kDoor32Sys;
      bytes.Clear();
      if (door32) {
        ReadLeadingLines(path, kDoor32SysLines, bytes);
        const std::vector<std::string_view> lines =
            LeadingLines(path, bytes.View(), kDoor32SysLines);
        const std::vector<std::string> texts(lines.begin(), lines.end());
        const Door32Sys file = ParseDoor32Sys(texts);
        ApplyDoor32Sys(file, caller_);
        line_ = DropFileLineOfDoor32(file.commType, file.handle);
        return Result::kRead;
      }
    }
    ReadLeadingLines(path, kDoorSysLines, bytes);
    const std::vector<std::string_view> lines = LeadingLines(path, bytes.View(), kDoorSysLines);
    ParseDoorSys(std::span<const std::string_view>(lines), caller_);
    // Without DUMMYLOK.DAT in the BBS main directory the host runs a single node.
    if (HostFileTest(FindHostFile(caller_.hostPath, "DUMMYLOK.DAT")) == 1) caller_.nodeNumber = 0;
  }
  line_ = DropFileLineOfPort(caller_.portNumber);
  return Result::kRead;
}

}  // namespace tavrin

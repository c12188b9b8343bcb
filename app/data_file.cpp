#include "app/data_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <string_view>
#include <utility>

#include "door/errors.h"

namespace tavrin {

namespace {

// Reads are served from blocks of this many bytes (whole records only).
constexpr std::size_t kBlockBytes = 64 * 1024;
// The reference number is a signed 16-bit field.
constexpr std::int32_t kMaxRefNumber = std::numeric_limits<std::int16_t>::max();

// Opens a record file for reading and writing, creating it empty (mode 0644) when missing.
int OpenRecordFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) FailWithErrno(errno);
  return fd;
}

// Whole records in the file; a trailing partial record is not counted.
std::int32_t CountRecords(int fd, std::size_t recordSize) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) FailWithErrno(errno);
  const auto records = static_cast<std::uint64_t>(st.st_size) / recordSize;
  if (records > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    Fail(kErrOverflow);
  return static_cast<std::int32_t>(records);
}

// Reads records first .. first + n - 1 into out, continuing short reads.
void ReadRecords(int fd, std::size_t recordSize, std::int32_t first, std::int32_t n,
                 std::uint8_t* out) {
  const std::size_t want = static_cast<std::size_t>(n) * recordSize;
  const auto at = static_cast<off_t>(first - 1) * static_cast<off_t>(recordSize);
  std::size_t got = 0;
  while (got < want) {
    const ssize_t r = ::pread(fd, out + got, want - got, at + static_cast<off_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      FailWithErrno(errno);
    }
    if (r == 0) Fail(kErrPastEndOfFile);  // the file shrank under us
    got += static_cast<std::size_t>(r);
  }
}

std::int32_t RecordsPerBlock(std::size_t recordSize) {
  return static_cast<std::int32_t>(std::max<std::size_t>(1, kBlockBytes / recordSize));
}

// A record file opened for one append and held under an exclusive lock, so that door runs on
// several nodes never interleave their appends. The lock goes with the descriptor.
class LockedAppend {
 public:
  LockedAppend(const char* path, std::size_t recordSize) : recordSize_(recordSize) {
    fd_ = OpenRecordFile(path);
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd_);
      FailWithErrno(err);
    }
    try {
      count_ = CountRecords(fd_, recordSize_);
    } catch (...) {
      ::close(fd_);
      throw;
    }
  }
  ~LockedAppend() { ::close(fd_); }
  LockedAppend(const LockedAppend&) = delete;
  LockedAppend& operator=(const LockedAppend&) = delete;

  int Fd() const { return fd_; }
  std::int32_t Count() const { return count_; }

  // Writes one whole record as record Count() + 1, in one write at its own offset (never at
  // the file's end, so a partial record left by a crash is overwritten). When the write fails
  // or comes up short the file is cut back to its whole records before the failure is raised:
  // no torn record is ever left behind.
  void WriteNext(const std::uint8_t* bytes) {
    const auto at = static_cast<off_t>(count_) * static_cast<off_t>(recordSize_);
    ssize_t r;
    do {
      r = ::pwrite(fd_, bytes, recordSize_, at);
    } while (r < 0 && errno == EINTR);
    if (r == static_cast<ssize_t>(recordSize_)) return;
    // A short write means the disk (or the file size limit) ran out.
    const int err = r < 0 ? errno : ENOSPC;
    while (::ftruncate(fd_, at) != 0 && errno == EINTR) {
    }
    FailWithErrno(err);
  }

 private:
  std::size_t recordSize_;
  int fd_ = -1;
  std::int32_t count_ = 0;
};

std::string_view WithoutLeadingBlanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

// True when any stored entry carries phone (compared after the stored field's leading blanks
// are removed). Every record is read, to the last one.
bool PhoneOnFile(int fd, std::int32_t count, std::string_view phone) {
  const std::int32_t perBlock = RecordsPerBlock(BbsRecord::kSize);
  std::vector<std::uint8_t> block(static_cast<std::size_t>(perBlock) * BbsRecord::kSize);
  bool found = false;
  for (std::int32_t first = 1; first <= count; first += perBlock) {
    const std::int32_t n = std::min(perBlock, count - first + 1);
    ReadRecords(fd, BbsRecord::kSize, first, n, block.data());
    for (std::int32_t i = 0; i < n; ++i) {
      const auto* rec = block.data() + static_cast<std::size_t>(i) * BbsRecord::kSize;
      const BbsRecord stored =
          DecodeBbsRecord(std::span<const std::uint8_t, BbsRecord::kSize>(rec, BbsRecord::kSize));
      if (WithoutLeadingBlanks(stored.phone) == phone) found = true;
    }
  }
  return found;
}

}  // namespace

RecordFile::RecordFile(std::string path, std::size_t recordSize)
    : path_(std::move(path)), recordSize_(recordSize) {}

RecordFile::~RecordFile() {
  Close();
}

std::int32_t RecordFile::Open() {
  Close();
  fd_ = OpenRecordFile(path_);
  try {
    count_ = CountRecords(fd_, recordSize_);
  } catch (...) {
    Close();
    throw;
  }
  return count_;
}

void RecordFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  count_ = 0;
  blockFirst_ = 0;
  blockCount_ = 0;
}

void RecordFile::Read(std::int32_t n, std::uint8_t* out) {
  std::copy_n(View(n), recordSize_, out);
}

const std::uint8_t* RecordFile::View(std::int32_t n) {
  if (fd_ < 0 || n < 1 || n > count_) Fail(kErrBadRecordNumber);
  if (blockFirst_ == 0 || n < blockFirst_ || n >= blockFirst_ + blockCount_) {
    const std::int32_t perBlock = RecordsPerBlock(recordSize_);
    const std::int32_t records = std::min(perBlock, count_ - n + 1);
    block_.resize(static_cast<std::size_t>(records) * recordSize_);
    blockFirst_ = 0;
    ReadRecords(fd_, recordSize_, n, records, block_.data());
    blockFirst_ = n;
    blockCount_ = records;
  }
  const auto offset = static_cast<std::size_t>(n - blockFirst_) * recordSize_;
  return block_.data() + offset;
}

BbsRecord DataFile::ReadEntry(std::int32_t n) {
  BbsRecord record;
  ReadEntryInto(n, record);
  return record;
}

void DataFile::ReadEntryInto(std::int32_t n, BbsRecord& out) {
  std::array<std::uint8_t, BbsRecord::kSize> bytes{};
  file_.Read(n, bytes.data());
  DecodeBbsRecordInto(bytes, out);
}

std::optional<std::int16_t> AppendEntry(BbsRecord& record, bool refuseDuplicatePhone) {
  LockedAppend file(kDataFileName, BbsRecord::kSize);
  // Another node may have stored the same board since the form's own test; the test is
  // repeated here, under the lock, against what is on file now.
  if (refuseDuplicatePhone && PhoneOnFile(file.Fd(), file.Count(), record.phone))
    return std::nullopt;
  // The reference number is the record number the entry is written at.
  const std::int32_t refNumber = file.Count() + 1;
  if (refNumber > kMaxRefNumber) Fail(kErrOverflow);
  record.refNumber = static_cast<std::int16_t>(refNumber);
  const auto bytes = EncodeBbsRecord(record);
  file.WriteNext(bytes.data());
  return record.refNumber;
}

void AppendLongDesc(const LongDescRecord& record) {
  LockedAppend file(kLongDescFileName, LongDescRecord::kSize);
  const auto bytes = EncodeLongDesc(record);
  file.WriteNext(bytes.data());
}

std::int32_t LongDescCount() {
  RecordFile file(kLongDescFileName, LongDescRecord::kSize);
  return file.Open();
}

LongDescLookup FindLongDesc(std::int32_t n) {
  RecordFile file(kLongDescFileName, LongDescRecord::kSize);
  const std::int32_t count = file.Open();
  LongDescLookup result;
  if (n < 1 || n > count) return result;  // out of range: bounded by longdesc.dat's own count

  std::array<std::uint8_t, LongDescRecord::kSize> bytes{};
  auto read = [&](std::int32_t i) {
    file.Read(i, bytes.data());
    return DecodeLongDesc(bytes);
  };
  // Descriptions normally stand at their entry's record number; a lost one shifts the later
  // ones forward, so when record n belongs to another entry the whole file is searched.
  std::optional<LongDescRecord> match;
  LongDescRecord atN = read(n);
  if (atN.refNumber == n) {
    match = std::move(atN);
  } else {
    for (std::int32_t i = 1; i <= count && !match; ++i) {
      LongDescRecord r = read(i);
      if (r.refNumber == n) match = std::move(r);
    }
  }
  file.Close();

  result.kind = LongDescLookup::Kind::kNotAvailable;
  if (!match || WithoutLeadingBlanks(match->lines[0]).empty()) return result;
  result.kind = LongDescLookup::Kind::kFound;
  result.lines = match->lines;
  return result;
}

}  // namespace tavrin

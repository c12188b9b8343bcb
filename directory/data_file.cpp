#include "directory/data_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "directory/pair_lock.h"
#include "drivers/failure.h"
#include "drivers/file_io.h"

namespace tavrin {

namespace {

// Reads are served from blocks of this many bytes (whole records only).
constexpr std::size_t kBlockBytes = 64 * 1024;
// The reference number is a signed 16-bit field.
constexpr std::int32_t kMaxRefNumber = std::numeric_limits<std::int16_t>::max();

// What a record file is opened for. Only adding needs write access: a directory on read-only
// media, owned by someone else or write-protected by the sysop can still be read. kInspect
// reads without creating a missing file.
enum class Access { kRead, kWrite, kInspect };

// A record file that is not a regular file (a device such as /dev/zero, a FIFO, a directory)
// cannot hold records: reading it would block or never end, and writing to it stores nothing.
[[noreturn]] void FailNotRegular() {
  Fail(kErrPathFileAccess);
}

std::string UserName(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  if (pw == nullptr) return "uid " + std::to_string(uid);
  return std::string(pw->pw_name) + " (uid " + std::to_string(uid) + ")";
}

// The sysop's tool follows a link to a directory file only to a file of the directory's owner:
// anyone else who could make the link could have it read (exported, copied into a repair) or
// written as the tool's user, root as often as not. fd is the file opened through the link.
void CheckLinkedFile(const std::string& path, int fd) {
  struct stat file {};
  struct stat dir {};
  if (::fstat(fd, &file) != 0 || ::stat(".", &dir) != 0) FailWithErrno(errno);
  if (file.st_uid == dir.st_uid) return;
  std::error_code ec;
  const std::string target = std::filesystem::read_symlink(path, ec).string();
  throw DirectoryRefused(path + " is a link to " + (ec ? std::string("another file") : target) +
                         ", a file of " + UserName(file.st_uid) +
                         ", not of the directory's owner " + UserName(dir.st_uid) +
                         "; refusing to follow it");
}

// Opens a record file, creating it empty (mode 0644) when missing. Returns no descriptor for a
// missing file that is only to be inspected, or that cannot be created where only reading is asked
// for (a read-only directory): it is read as an empty file. The open never waits (O_NONBLOCK, so a
// FIFO cannot hold it) and anything but a regular file is refused. For the sysop's tool
// (ownLinksOnly) a link is followed only to a file of the directory's owner.
UniqueFd OpenRecordFile(const std::string& path, Access access, bool ownLinksOnly = false) {
  const int flags =
      O_CLOEXEC | O_NONBLOCK | (access == Access::kWrite ? O_RDWR | O_CREAT : O_RDONLY);
  const int first = ownLinksOnly ? flags | O_NOFOLLOW : flags;
  UniqueFd fd(::open(path.c_str(), first, 0644));
  const bool linked = !fd.Valid() && ownLinksOnly && errno == ELOOP;
  if (linked) {
    fd.Reset(::open(path.c_str(), flags & ~O_CREAT, 0644));
    if (!fd.Valid() && errno == ENOENT) {
      std::error_code ec;
      throw DirectoryRefused(path + " is a link to " +
                             std::filesystem::read_symlink(path, ec).string() +
                             ", which does not exist");
    }
  }
  if (!fd.Valid() && errno == ENOENT && access == Access::kInspect) return {};
  if (!fd.Valid() && errno == ENOENT && access == Access::kRead) {
    fd.Reset(::open(path.c_str(), flags | O_CREAT, 0644));
    if (!fd.Valid() && (errno == EACCES || errno == EPERM || errno == EROFS)) return {};
  }
  if (!fd.Valid()) {
    if (errno == EISDIR) FailNotRegular();
    FailWithErrno(errno);
  }
  if (linked) CheckLinkedFile(path, fd.Get());
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) FailWithErrno(errno);
  if (!S_ISREG(st.st_mode)) FailNotRegular();
  (void)::fcntl(fd.Get(), F_SETFL, ::fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Opens a directory file for reading under lock: while a rewrite this user could not finish
// is pending, the new file it names.
UniqueFd OpenHeldFile(const PairLock& lock, const char* path, Access access,
                      bool ownLinksOnly = false) {
  const std::string& name =
      std::string_view(path) == kDataFileName ? lock.Place().entries : lock.Place().descriptions;
  const std::string readName = lock.ReadName(name);
  if (readName == name || lock.DirFd() < 0) return OpenRecordFile(path, access, ownLinksOnly);
  UniqueFd fd(::openat(lock.DirFd(), readName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.Valid()) FailWithErrno(errno);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) FailWithErrno(errno);
  if (!S_ISREG(st.st_mode)) FailNotRegular();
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
  const std::optional<std::size_t> got = ReadFullyAt(fd, out, want, at);
  if (!got) FailWithErrno(errno);
  if (*got < want) Fail(kErrPastEndOfFile);  // the file shrank under us
}

std::int32_t RecordsPerBlock(std::size_t recordSize) {
  return static_cast<std::int32_t>(std::max<std::size_t>(1, kBlockBytes / recordSize));
}

// Reads a whole file from its start, continuing short reads.
std::string ReadWhole(int fd) {
  std::string bytes;
  struct stat st {};
  if (::fstat(fd, &st) != 0) FailWithErrno(errno);
  bytes.resize(static_cast<std::size_t>(st.st_size));
  // A file that shrank meanwhile gives fewer bytes: what is there is what it holds.
  const std::optional<std::size_t> got = ReadFullyAt(fd, bytes.data(), bytes.size(), 0);
  if (!got) FailWithErrno(errno);
  bytes.resize(*got);
  return bytes;
}

// A record file opened for one change while its holder holds the pair's lock exclusively, so
// that door runs on several nodes and the sysop's tool never interleave their writes, and no
// rewrite renames a file between this change's steps.
class LockedAppend {
 public:
  LockedAppend(const char* path, std::size_t recordSize, bool ownLinksOnly = false)
      : recordSize_(recordSize), fd_(OpenRecordFile(path, Access::kWrite, ownLinksOnly)) {
    count_ = CountRecords(fd_.Get(), recordSize_);
  }
  LockedAppend(const LockedAppend&) = delete;
  LockedAppend& operator=(const LockedAppend&) = delete;

  int Fd() const { return fd_.Get(); }
  std::int32_t Count() const { return count_; }
  // Records counted but held in memory, not yet written (Defer).
  bool Pending() const { return !pending_.empty(); }

  // From now on WriteAtEnd keeps its records in memory, in the order given to log, until
  // log's Flush writes them: many small appends under one hold of the lock become few writes.
  void Defer(class DeferredWrites* log) { log_ = log; }

  // Writes one whole record as record Count() + 1.
  void WriteNext(const std::uint8_t* bytes) { WriteAtEnd(bytes, recordSize_); }

  // Writes whole records from record Count() + 1 on, in one write at their own offset (never
  // at the file's end, so a partial record left by a crash is overwritten), and counts them.
  // When the write fails or comes up short the file is cut back to its whole records before
  // the failure is raised: no torn record is ever left behind.
  void WriteAtEnd(const std::uint8_t* bytes, std::size_t size);

  // Writes size bytes at `at` as WriteAtEnd writes them, cutting back to `at` on a failure;
  // the count follows.
  void WriteAt(off_t at, const std::uint8_t* bytes, std::size_t size) {
    ssize_t r;
    do {
      r = ::pwrite(fd_.Get(), bytes, size, at);
    } while (r < 0 && errno == EINTR);
    if (r == static_cast<ssize_t>(size)) {
      count_ = static_cast<std::int32_t>((at + static_cast<off_t>(size)) /
                                         static_cast<off_t>(recordSize_));
      return;
    }
    // A short write means the disk (or the file size limit) ran out.
    const int err = r < 0 ? errno : ENOSPC;
    CutTo(at);
    FailWithErrno(err);
  }

  // Writes the records held in memory in one write (continuing short ones); false, with
  // nothing counted as written and errno set, when the file took fewer.
  bool WritePending() {
    std::size_t done = 0;
    while (done < pending_.size()) {
      const ssize_t r = ::pwrite(fd_.Get(), pending_.data() + done, pending_.size() - done,
                                 PendingAt() + static_cast<off_t>(done));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        if (r == 0) errno = ENOSPC;
        return false;
      }
      done += static_cast<std::size_t>(r);
    }
    return true;
  }
  // The records held in memory are on file (WritePending wrote them, or they were written
  // again one by one).
  void PendingWritten() {
    pending_.clear();
    written_ = count_;
  }
  // Takes the file back to the records written before those held in memory, which are let go;
  // the count follows.
  void DropPending() {
    if (pending_.empty()) return;
    CutTo(PendingAt());
    count_ = written_;
  }
  off_t PendingAt() const {
    return static_cast<off_t>(written_) * static_cast<off_t>(recordSize_);
  }
  // Bytes of the records held in memory that begin at file offset at.
  const std::uint8_t* PendingBytes(off_t at) const {
    return pending_.data() + static_cast<std::size_t>(at - PendingAt());
  }

  // Writes record n (1 <= n <= Count()) in place.
  void Overwrite(std::int32_t n, const std::uint8_t* bytes) {
    const auto at = static_cast<off_t>(n - 1) * static_cast<off_t>(recordSize_);
    ssize_t r;
    do {
      r = ::pwrite(fd_.Get(), bytes, recordSize_, at);
    } while (r < 0 && errno == EINTR);
    if (r != static_cast<ssize_t>(recordSize_)) FailWithErrno(r < 0 ? errno : ENOSPC);
  }

 private:
  void CutTo(off_t at) {
    while (::ftruncate(fd_.Get(), at) != 0 && errno == EINTR) {
    }
  }

  std::size_t recordSize_;
  UniqueFd fd_;
  std::int32_t count_ = 0;
  // Deferred appends: the log they are kept in order in, their bytes, and the count of records
  // on file before them.
  class DeferredWrites* log_ = nullptr;
  std::vector<std::uint8_t> pending_;
  std::int32_t written_ = 0;
};

// The appends of several record files kept in memory in the order they were made, each with the
// change (a numbered step of the caller's) it belongs to, and written in one write per file.
// Should a write come up short, the files are taken back to where they stood before and every
// append is written again on its own, in its order, as it would have been at once: the first
// one that fails is cut back to the whole records before it and raised, so a full disk leaves
// exactly what writing each record at once would have left, and Stored() says how many steps
// went in whole.
class DeferredWrites {
 public:
  // Bytes held in memory after which Add asks for a Flush.
  static constexpr std::size_t kFlushBytes = 1 << 20;

  void Add(LockedAppend& file, off_t at, std::size_t size) {
    log_.push_back({&file, at, size, step_});
    if (std::find(files_.begin(), files_.end(), &file) == files_.end()) files_.push_back(&file);
    held_ += size;
  }
  bool Full() const { return held_ >= kFlushBytes; }
  // The appends from now on belong to the next step.
  void NextStep() { ++step_; }
  std::size_t Stored() const { return stored_; }

  // Writes what is held; after a failure, nothing more.
  void Flush() {
    if (failed_) return;
    bool whole = true;
    for (LockedAppend* f : files_)
      if (whole && f->Pending() && !f->WritePending()) whole = false;
    if (whole) {
      for (LockedAppend* f : files_) f->PendingWritten();
      Clear();
      stored_ = step_;
      return;
    }
    // Taken back and written again one append at a time, as they came.
    std::vector<Logged> log = std::move(log_);
    for (LockedAppend* f : files_) f->DropPending();
    std::size_t at = 0;
    try {
      for (; at < log.size(); ++at) {
        const Logged& w = log[at];
        w.file->WriteAt(w.at, w.file->PendingBytes(w.at), w.size);
      }
    } catch (...) {
      failed_ = true;
      stored_ = log[at].step;
      for (LockedAppend* f : files_) f->PendingWritten();
      Clear();
      throw;
    }
    for (LockedAppend* f : files_) f->PendingWritten();
    Clear();
    stored_ = step_;
  }

 private:
  struct Logged {
    LockedAppend* file;
    off_t at;
    std::size_t size;
    std::size_t step;
  };
  void Clear() {
    log_.clear();
    held_ = 0;
  }
  std::vector<Logged> log_;
  std::vector<LockedAppend*> files_;
  std::size_t held_ = 0;
  std::size_t step_ = 0;
  std::size_t stored_ = 0;
  bool failed_ = false;
};

void LockedAppend::WriteAtEnd(const std::uint8_t* bytes, std::size_t size) {
  const auto at = static_cast<off_t>(count_) * static_cast<off_t>(recordSize_);
  if (log_ == nullptr) {
    WriteAt(at, bytes, size);
    return;
  }
  if (pending_.empty()) {
    written_ = count_;
    pending_.reserve(DeferredWrites::kFlushBytes + size);
  }
  pending_.insert(pending_.end(), bytes, bytes + size);
  count_ += static_cast<std::int32_t>(size / recordSize_);
  log_->Add(*this, at, size);
}

// Calls each(record bytes) for records 1 to count of a file, read in blocks.
template <std::size_t kRecordSize, class Each>
void ForEachRecord(int fd, std::int32_t count, Each each) {
  const std::int32_t perBlock = RecordsPerBlock(kRecordSize);
  std::vector<std::uint8_t> block(static_cast<std::size_t>(perBlock) * kRecordSize);
  for (std::int32_t first = 1; first <= count; first += perBlock) {
    const std::int32_t n = std::min(perBlock, count - first + 1);
    ReadRecords(fd, kRecordSize, first, n, block.data());
    for (std::int32_t i = 0; i < n; ++i)
      each(std::span<const std::uint8_t, kRecordSize>(
          block.data() + static_cast<std::size_t>(i) * kRecordSize, kRecordSize));
  }
}

// True when any stored entry carries phone (compared as PhoneKey gives the stored field).
// Every record is read, to the last one.
bool PhoneOnFile(int fd, std::int32_t count, std::string_view phone) {
  bool found = false;
  ForEachRecord<BbsRecord::kSize>(fd, count, [&](auto entry) {
    if (PhoneKey(ViewBbsRecord(entry).phone) == phone) found = true;
  });
  return found;
}

// Writes the entry as the next record of tavrin.dat; its reference number is that record's
// number.
std::int16_t WriteEntry(LockedAppend& file, BbsRecord& record) {
  const std::int32_t refNumber = file.Count() + 1;
  if (refNumber > kMaxRefNumber) Fail(kErrOverflow);
  record.refNumber = static_cast<std::int16_t>(refNumber);
  const auto bytes = EncodeBbsRecord(record);
  file.WriteNext(bytes.data());
  return record.refNumber;
}

// The numbers the stored descriptions carry, as storing a description asks about them: looked
// up in the file each time (one store under the lock), or, when kept, read once and kept up to
// date in memory (many stores under one hold of the lock).
class CarriedNumbers {
 public:
  CarriedNumbers(const LockedAppend& file, bool keep) : file_(file) {
    if (!keep) return;
    carried_.assign(static_cast<std::size_t>(kMaxRefNumber) + 1, false);
    ForEachRecord<LongDescRecord::kSize>(file.Fd(), file.Count(), [this](auto description) {
      const std::int16_t n = StoredRefNumber(description);
      if (n >= 1) carried_[static_cast<std::size_t>(n)] = true;
    });
  }

  // True when a stored description carries a number from low to high.
  bool Any(std::int32_t low, std::int32_t high) const {
    if (low > high) return false;
    if (!carried_.empty()) {
      for (std::int32_t n = std::max(low, 1); n <= std::min(high, kMaxRefNumber); ++n)
        if (carried_[static_cast<std::size_t>(n)]) return true;
      return false;
    }
    bool found = false;
    ForEachRecord<LongDescRecord::kSize>(file_.Fd(), file_.Count(), [&](auto description) {
      const std::int16_t n = StoredRefNumber(description);
      if (n >= low && n <= high) found = true;
    });
    return found;
  }

  // Descriptions carrying low to high have just been written.
  void Add(std::int32_t low, std::int32_t high) {
    if (carried_.empty()) return;
    for (std::int32_t n = std::max(low, 1); n <= std::min(high, kMaxRefNumber); ++n)
      carried_[static_cast<std::size_t>(n)] = true;
  }

 private:
  const LockedAppend& file_;
  std::vector<bool> carried_;  // by number; empty when looked up in the file
};

// A blank description carrying its own slot's number: what stands in for a description that
// has not been written yet (or was lost), and which only that entry's description replaces.
bool IsPlaceHolder(int fd, std::int32_t slot) {
  std::array<std::uint8_t, LongDescRecord::kSize> bytes{};
  ReadRecords(fd, LongDescRecord::kSize, slot, 1, bytes.data());
  if (StoredRefNumber(bytes) != slot) return false;
  return std::all_of(bytes.begin() + LongDescRecord::kLinesAt, bytes.end(),
                     [](std::uint8_t b) { return b == ' '; });
}

// Stores a description at its entry's record number (record.refNumber) in longdesc.dat, held
// by file; see AppendLongDesc.
void StoreLongDesc(LockedAppend& file, const LongDescRecord& record, CarriedNumbers& carried) {
  const std::int32_t count = file.Count();
  const std::int32_t slot = record.refNumber;
  const auto bytes = EncodeLongDesc(record);
  // The description belongs at its entry's record number. Slots still missing before it
  // (entries whose call ended before their description was saved, or whose run has not saved
  // it yet) get blank place-holders carrying their own numbers, in the same write. That is
  // only done while none of those numbers is already on file: in a file shifted by a lost
  // description, a place-holder would give an entry a second description.
  if (slot > count && !carried.Any(count + 1, slot - 1)) {
    std::vector<std::uint8_t> run(static_cast<std::size_t>(slot - count) * LongDescRecord::kSize);
    for (std::int32_t n = count + 1; n <= slot; ++n) {
      LongDescRecord placeHolder;
      placeHolder.refNumber = static_cast<std::int16_t>(n);
      const auto encoded = n == slot ? bytes : EncodeLongDesc(placeHolder);
      std::copy(encoded.begin(), encoded.end(),
                run.begin() + static_cast<std::ptrdiff_t>((n - count - 1) * LongDescRecord::kSize));
    }
    file.WriteAtEnd(run.data(), run.size());
    carried.Add(count + 1, slot);
    return;
  }
  // The entry's own place-holder is replaced; any other stored description is never
  // overwritten, and this one goes after the last (FindLongDesc searches for it).
  if (slot >= 1 && slot <= count && IsPlaceHolder(file.Fd(), slot)) {
    file.Overwrite(slot, bytes.data());
    return;
  }
  file.WriteNext(bytes.data());
  carried.Add(slot, slot);
}

// The description of entry n in a longdesc.dat of count records (the door's extended view).
LongDescLookup LookUpLongDesc(RecordFile& file, std::int32_t count, std::int32_t n) {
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

  result.kind = LongDescLookup::Kind::kNotAvailable;
  if (!match || match->lines[0].find_first_not_of(' ') == std::string::npos) return result;
  result.kind = LongDescLookup::Kind::kFound;
  result.lines = match->lines;
  return result;
}

}  // namespace

RecordFile::RecordFile(std::string path, std::size_t recordSize)
    : path_(std::move(path)), recordSize_(recordSize) {}

RecordFile::~RecordFile() {
  Close();
}

std::int32_t RecordFile::Open() {
  return Adopt(OpenRecordFile(path_, Access::kRead));
}

std::int32_t RecordFile::Adopt(UniqueFd fd) {
  Close();
  fd_ = std::move(fd);
  open_ = true;
  if (!fd_.Valid()) return count_;  // missing, and the directory takes no new file: empty
  try {
    count_ = CountRecords(fd_.Get(), recordSize_);
  } catch (...) {
    Close();
    throw;
  }
  return count_;
}

std::int32_t RecordFile::Recount() {
  if (!fd_.Valid()) return count_;
  count_ = CountRecords(fd_.Get(), recordSize_);
  // A place-holder read earlier may have been replaced by its description since.
  blockFirst_ = 0;
  blockCount_ = 0;
  return count_;
}

void RecordFile::Close() {
  fd_.Reset();
  open_ = false;
  count_ = 0;
  blockFirst_ = 0;
  blockCount_ = 0;
}

void RecordFile::Read(std::int32_t n, std::uint8_t* out) {
  std::copy_n(View(n), recordSize_, out);
}

const std::uint8_t* RecordFile::ReadBlock(std::int32_t n) {
  if (!open_ || n < 1 || n > count_) Fail(kErrBadRecordNumber);
  const std::int32_t perBlock = RecordsPerBlock(recordSize_);
  const std::int32_t records = std::min(perBlock, count_ - n + 1);
  block_.resize(static_cast<std::size_t>(records) * recordSize_);
  blockFirst_ = 0;
  blockCount_ = 0;
  ReadRecords(fd_.Get(), recordSize_, n, records, block_.data());
  blockFirst_ = n;
  blockCount_ = records;
  return block_.data();
}

std::int32_t DataFile::OpenDataFile() {
  Close();
  // Both files are opened under one shared hold of the pair's lock, which is then let go;
  // the files stay open.
  const PairLock lock(PairLock::Mode::kShared, true);
  UniqueFd entries = OpenHeldFile(lock, kDataFileName, Access::kRead);
  UniqueFd descriptions = OpenHeldFile(lock, kLongDescFileName, Access::kInspect);
  descriptionsMissing_ = !descriptions.Valid();
  descriptions_.Adopt(std::move(descriptions));
  return file_.Adopt(std::move(entries));
}

LongDescLookup DataFile::FindLongDesc(std::int32_t n) {
  // A longdesc.dat that was missing at the opening is looked for again, as it is now.
  if (descriptionsMissing_) return tavrin::FindLongDesc(n);
  return LookUpLongDesc(descriptions_, descriptions_.Recount(), n);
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
  const PairLock lock(PairLock::Mode::kExclusive, false);
  LockedAppend file(kDataFileName, BbsRecord::kSize);
  // Another node may have stored the same board since the form's own test; the test is
  // repeated here, under the lock, against what is on file now.
  if (refuseDuplicatePhone && PhoneOnFile(file.Fd(), file.Count(), record.phone))
    return std::nullopt;
  return WriteEntry(file, record);
}

void AppendLongDesc(const LongDescRecord& record) {
  const PairLock lock(PairLock::Mode::kExclusive, false);
  LockedAppend file(kLongDescFileName, LongDescRecord::kSize);
  CarriedNumbers carried(file, false);
  StoreLongDesc(file, record, carried);
}

struct DirectoryAppend::Held {
  // The sysop's tool: links are followed only to the directory owner's files.
  PairLock lock{PairLock::Mode::kExclusive, false};
  LockedAppend entries{kDataFileName, BbsRecord::kSize, true};
  LockedAppend descriptions{kLongDescFileName, LongDescRecord::kSize, true};
  CarriedNumbers carried{descriptions, true};
  std::unordered_set<std::string> phones;
  DeferredWrites deferred;
};

DirectoryAppend::DirectoryAppend() : held_(std::make_unique<Held>()) {
  held_->phones.reserve(static_cast<std::size_t>(held_->entries.Count()));
  ForEachRecord<BbsRecord::kSize>(held_->entries.Fd(), held_->entries.Count(), [this](auto e) {
    held_->phones.emplace(PhoneKey(ViewBbsRecord(e).phone));
  });
  held_->entries.Defer(&held_->deferred);
  held_->descriptions.Defer(&held_->deferred);
}

DirectoryAppend::~DirectoryAppend() {
  // Whatever ended the appends early, those made are written before the lock is let go.
  try {
    held_->deferred.Flush();
  } catch (...) {
  }
}

std::optional<std::int16_t> DirectoryAppend::Append(
    BbsRecord& record, const std::optional<LongDescRecord>& description) {
  if (held_->phones.count(record.phone) != 0) return std::nullopt;
  DeferredWrites& deferred = held_->deferred;
  try {
    const std::int16_t refNumber = WriteEntry(held_->entries, record);
    held_->phones.insert(record.phone);
    if (description) {
      LongDescRecord d = *description;
      d.refNumber = refNumber;
      // A description stored within the file may replace a place-holder there, which is
      // looked at on file: what is held in memory is written first.
      if (d.refNumber <= held_->descriptions.Count()) deferred.Flush();
      StoreLongDesc(held_->descriptions, d, held_->carried);
    }
    deferred.NextStep();
    if (deferred.Full()) deferred.Flush();
    return refNumber;
  } catch (const RuntimeFailure&) {
    // A failure of this entry's own comes after every earlier one is on file.
    deferred.Flush();
    throw;
  }
}

void DirectoryAppend::Finish() {
  held_->deferred.Flush();
}

std::size_t DirectoryAppend::Stored() const {
  return held_->deferred.Stored();
}

bool StoreDescription(LongDescRecord record, const BbsRecord& entry) {
  // Both files are held until the description is stored, so that no rewrite of the sysop's
  // tool can renumber the entries in between.
  const PairLock lock(PairLock::Mode::kExclusive, false);
  const UniqueFd held = OpenRecordFile(kDataFileName, Access::kInspect);
  if (!held.Valid()) return false;
  const int fd = held.Get();
  const std::int32_t count = CountRecords(fd, BbsRecord::kSize);
  auto carriesPhone = [&](std::int32_t n) {
    std::array<std::uint8_t, BbsRecord::kSize> bytes{};
    ReadRecords(fd, BbsRecord::kSize, n, 1, bytes.data());
    return PhoneKey(ViewBbsRecord(bytes).phone) == PhoneKey(entry.phone);
  };
  // The phone is the one thing that tells the entry: no two entries share it. Where it was
  // stored is looked at first; renumbering only moves it up.
  const std::int32_t was = entry.refNumber;
  std::int32_t at = was >= 1 && was <= count && carriesPhone(was) ? was : 0;
  for (std::int32_t n = std::min<std::int32_t>(was - 1, count); n >= 1 && at == 0; --n)
    if (carriesPhone(n)) at = n;
  for (std::int32_t n = std::max<std::int32_t>(was + 1, 1); n <= count && at == 0; ++n)
    if (carriesPhone(n)) at = n;
  if (at == 0) return false;
  LockedAppend descriptions(kLongDescFileName, LongDescRecord::kSize);
  record.refNumber = static_cast<std::int16_t>(at);
  CarriedNumbers carried(descriptions, false);
  StoreLongDesc(descriptions, record, carried);
  return true;
}

HeldRecordFile::HeldRecordFile(const char* path, Lock lock)
    : lock_(lock == Lock::kShared ? PairLock::Mode::kShared : PairLock::Mode::kExclusive,
            lock == Lock::kShared),
      fd_(OpenHeldFile(lock_, path, Access::kInspect, true)) {}

HeldRecordFile::~HeldRecordFile() = default;

FileBytes::FileBytes(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) FailWithErrno(errno);
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size == 0) return;
  // Huge pages are 2 MiB; the mapping is made one longer so that its start can be aligned.
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  mapped_ = (size + kHuge - 1) / kHuge * kHuge + kHuge;
  mapping_ = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping_ == MAP_FAILED) {
    mapping_ = nullptr;
    FailWithErrno(errno);
  }
  const auto start = reinterpret_cast<std::uintptr_t>(mapping_);
  data_ = reinterpret_cast<char*>((start + kHuge - 1) / kHuge * kHuge);
  // Only advice: where the system has no huge pages, the memory is ordinary.
  (void)::madvise(data_, mapped_ - (static_cast<std::size_t>(data_ - static_cast<char*>(mapping_))),
                  MADV_HUGEPAGE);
  const std::optional<std::size_t> got = ReadFullyAt(fd, data_, size, 0);
  if (!got) {
    const int err = errno;
    ::munmap(mapping_, mapped_);
    mapping_ = nullptr;
    FailWithErrno(err);
  }
  size_ = *got;
}

FileBytes::~FileBytes() {
  if (mapping_ != nullptr) ::munmap(mapping_, mapped_);
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mapped_(std::exchange(other.mapped_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
  if (this != &other) {
    if (mapping_ != nullptr) ::munmap(mapping_, mapped_);
    mapping_ = std::exchange(other.mapping_, nullptr);
    mapped_ = std::exchange(other.mapped_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void AdviseHugePages(char* data, std::size_t size) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto start = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) / kHuge * kHuge;
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) / kHuge * kHuge;
  // Only advice: where the system has no huge pages, the memory is ordinary.
  if (end > start) (void)::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

FileBytes HeldRecordFile::ReadBytes() const {
  return fd_.Valid() ? FileBytes(fd_.Get()) : FileBytes();
}

std::string HeldRecordFile::ReadAll() const {
  return fd_.Valid() ? ReadWhole(fd_.Get()) : std::string();
}

std::optional<struct stat> HeldRecordFile::Status() const {
  struct stat st {};
  if (!fd_.Valid() || ::fstat(fd_.Get(), &st) != 0) return std::nullopt;
  return st;
}

void CheckDirectoryFiles() {
  for (const char* path : {kDataFileName, kLongDescFileName}) {
    struct stat st {};
    if (::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) Fail(kErrPathFileAccess);
  }
}

std::int32_t LongDescCount() {
  const PairLock lock(PairLock::Mode::kShared, true);
  RecordFile file(kLongDescFileName, LongDescRecord::kSize);
  return file.Adopt(OpenHeldFile(lock, kLongDescFileName, Access::kRead));
}

LongDescLookup FindLongDesc(std::int32_t n) {
  RecordFile file(kLongDescFileName, LongDescRecord::kSize);
  std::int32_t count = 0;
  {
    const PairLock lock(PairLock::Mode::kShared, true);
    count = file.Adopt(OpenHeldFile(lock, kLongDescFileName, Access::kRead));
  }
  return LookUpLongDesc(file, count, n);
}

}  // namespace tavrin

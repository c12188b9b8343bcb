#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "directory/pair_lock.h"
#include "directory/records.h"
#include "drivers/file_io.h"

namespace tavrin {

inline constexpr const char* kDataFileName = "tavrin.dat";
inline constexpr const char* kLongDescFileName = "longdesc.dat";

// A file of fixed-length records opened for reading for one command. A missing file is created
// empty (or read as empty where the directory takes no new file); anything but a regular file
// is refused with kErrPathFileAccess. The record count is taken at opening; reads are served
// from large blocks, not one system call per record. A file replaced at its path meanwhile
// (the sysop's tool renames a rewritten file into place) is still read as it was opened.
// Failures throw RuntimeFailure with the door's error number.
class RecordFile {
 public:
  RecordFile(std::string path, std::size_t recordSize);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Opens (creating when missing) and returns the record count.
  std::int32_t Open();
  // Takes over a descriptor opened on the file (none: a missing file read as empty) and returns
  // the record count.
  std::int32_t Adopt(UniqueFd fd);
  // The record count of the opened file as it is now (records appended since the opening
  // count; blocks read earlier are read again).
  std::int32_t Recount();
  void Close();
  bool IsOpen() const { return open_; }
  std::int32_t Count() const { return count_; }
  // Record n, 1 <= n <= Count(), into out (recordSize bytes).
  void Read(std::int32_t n, std::uint8_t* out);
  // Record n's bytes in the block read from the file; valid until the next Read or View. The
  // look into the block in hand is inline: a scan pays a subtraction and a compare per record.
  const std::uint8_t* View(std::int32_t n) {
    const auto i = static_cast<std::uint32_t>(n - blockFirst_);
    if (i < static_cast<std::uint32_t>(blockCount_)) return block_.data() + i * recordSize_;
    return ReadBlock(n);
  }
  // Records n, n + 1, ... up to the end of the block that holds n: whole records, at least one.
  // A scan walks them with a pointer of its own; valid until the next Read, View or ViewFrom.
  std::span<const std::uint8_t> ViewFrom(std::int32_t n) {
    const std::uint8_t* first = View(n);
    const auto left = static_cast<std::size_t>(blockFirst_ + blockCount_ - n);
    return {first, left * recordSize_};
  }

 private:
  std::string path_;
  std::size_t recordSize_;
  UniqueFd fd_;
  bool open_ = false;
  std::int32_t count_ = 0;
  // Reads the block that begins with record n (checked against the count) and gives n's bytes.
  const std::uint8_t* ReadBlock(std::int32_t n);

  std::vector<std::uint8_t> block_;
  std::int32_t blockFirst_ = 0;  // record number of the block's first record; 0 when empty
  std::int32_t blockCount_ = 0;  // records in the block; 0 when empty
};

// Result of a description lookup.
struct LongDescLookup {
  enum class Kind { kOutOfRange, kNotAvailable, kFound } kind = Kind::kOutOfRange;
  std::array<std::string, 3> lines;
};

// tavrin.dat opened for a command, with the longdesc.dat that belongs to it.
class DataFile {
 public:
  DataFile()
      : file_(kDataFileName, BbsRecord::kSize),
        descriptions_(kLongDescFileName, LongDescRecord::kSize) {}
  // Opens tavrin.dat (creating it when missing) and longdesc.dat and returns the entry count. The
  // two are opened as a pair that belongs together, under a shared hold of the pair's lock for that
  // moment: a rewrite of the sysop's tool, which renames a new pair into place under it,
  // lies wholly before the opening or wholly after it, so a listing never shows its entries with
  // the descriptions of renumbered ones.
  std::int32_t OpenDataFile();
  void Close() {
    file_.Close();
    descriptions_.Close();
  }
  bool IsOpen() const { return file_.IsOpen(); }
  std::int32_t Count() const { return file_.Count(); }
  BbsRecord ReadEntry(std::int32_t n);
  // The same into an existing record, for scans that read every entry.
  void ReadEntryInto(std::int32_t n, BbsRecord& out);
  // Entry n's bytes, valid until the next read of this file.
  std::span<const std::uint8_t, BbsRecord::kSize> EntryBytes(std::int32_t n) {
    return std::span<const std::uint8_t, BbsRecord::kSize>(file_.View(n), BbsRecord::kSize);
  }
  // Entries n, n + 1, ... as far as the block read from the file goes (RecordFile::ViewFrom).
  std::span<const std::uint8_t> EntriesFrom(std::int32_t n) { return file_.ViewFrom(n); }
  // The description of entry n in the longdesc.dat opened with the entries, as FindLongDesc
  // finds it; descriptions stored there since the opening are found too.
  LongDescLookup FindLongDesc(std::int32_t n);

 private:
  RecordFile file_;
  RecordFile descriptions_;
  bool descriptionsMissing_ = false;  // longdesc.dat was not there at the opening
};

// Appends an entry under an exclusive lock. The whole record is written at count * size in one
// write; a short write is cut back to the last whole record before the failure is raised.
// When refuseDuplicatePhone is set, the phone is tested again under the lock against every
// stored entry. Returns the record number written (= its reference number), or nullopt when
// the phone number was already on file. record.refNumber is set to the number written.
std::optional<std::int16_t> AppendEntry(BbsRecord& record, bool refuseDuplicatePhone = true);
// Stores a description under an exclusive lock at its entry's record number (record.refNumber),
// filling the slots missing before it with blank descriptions carrying their own numbers; an
// existing description is never overwritten (a blank one carrying the same number stands in
// for this one and is replaced). Where the file is out of step the description is appended.
void AppendLongDesc(const LongDescRecord& record);
// Adds many entries, each with its description, under one exclusive hold of the pair's lock
// (PairLock), for as long as this object lives: the sysop's import. Links are followed only to
// the directory owner's files (HeldRecordFile). The phones on file are read once when the lock
// is taken; each entry is written as AppendEntry
// writes it and its description stored as AppendLongDesc stores it, so a door waiting to add a
// board meanwhile finds every imported entry and description in place. Creates missing files.
// The records are kept in memory and written many at a time (at the latest by Finish, or when
// this object goes); a failure to write them, whenever it comes, leaves the files and Stored()
// just as writing each record at once would have: whole records only, the appends before the
// first one that did not fit.
class DirectoryAppend {
 public:
  DirectoryAppend();
  ~DirectoryAppend();
  DirectoryAppend(const DirectoryAppend&) = delete;
  DirectoryAppend& operator=(const DirectoryAppend&) = delete;

  // Appends the entry (record.refNumber is set to its number) and, when given, its description
  // (with that number). Returns nullopt, writing nothing, when the phone is already on file.
  std::optional<std::int16_t> Append(BbsRecord& record,
                                     const std::optional<LongDescRecord>& description);
  // Writes every append still held in memory.
  void Finish();
  // After a RuntimeFailure: how many of the appends that returned a number (and the one that
  // failed, when its own write failed) went in whole, counted from the first.
  std::size_t Stored() const;

 private:
  struct Held;
  std::unique_ptr<Held> held_;
};

// Stores the description of the entry stored as entry (entry.refNumber is where it was stored)
// at that entry's record number as it is now: while the caller types the description, the
// sysop's tool may renumber the entries (removing an earlier one). The entry is the one that
// carries its phone, which no other entry shares. Both files are held under the pair's lock
// until the description is stored. Returns false, storing nothing, when no entry carries the
// phone any more (the sysop removed the board, or changed its phone, meanwhile).
bool StoreDescription(LongDescRecord record, const BbsRecord& entry);

// A file's bytes as read once into memory of their own, for the sysop's tool that looks at every
// record of a whole directory. Large files are read into memory backed by huge pages, where the
// system offers them: a full directory then costs a handful of page faults instead of thousands,
// which on a loaded machine cost more than the read itself.
class FileBytes {
 public:
  FileBytes() = default;
  // Reads the file from its start to the size it has now (fewer bytes when it shrinks meanwhile).
  explicit FileBytes(int fd);
  ~FileBytes();
  FileBytes(FileBytes&& other) noexcept;
  FileBytes& operator=(FileBytes&& other) noexcept;
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  std::string_view View() const { return {data_, size_}; }

 private:
  void* mapping_ = nullptr;
  std::size_t mapped_ = 0;
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

// Advises the system to back the 2 MiB pages wholly inside a large buffer, not yet written, with
// huge pages: a text of a whole directory's size then costs a handful of page faults.
void AdviseHugePages(char* data, std::size_t size);

// A directory file held under the pair's lock (PairLock) for as long as this object lives, opened
// for reading only, for the sysop's tool: a shared lock keeps every writer out while it is read,
// an exclusive one every other holder too (a rewrite renames new files into place while it holds
// it). A missing file is not created: it reads as empty. A link is followed only to a file of the
// directory's owner (else DirectoryRefused says why).
class HeldRecordFile {
 public:
  enum class Lock { kShared, kExclusive };
  HeldRecordFile(const char* path, Lock lock);
  ~HeldRecordFile();
  HeldRecordFile(const HeldRecordFile&) = delete;
  HeldRecordFile& operator=(const HeldRecordFile&) = delete;

  bool Exists() const { return fd_.Valid(); }
  // Every byte the file holds now, a torn record at its end included.
  std::string ReadAll() const;
  // The same, in memory of their own (FileBytes); empty for a missing file.
  FileBytes ReadBytes() const;
  // Its owner and mode, for a file that replaces it; nullopt for a missing file.
  std::optional<struct stat> Status() const;

 private:
  PairLock lock_;
  UniqueFd fd_;
};

// Fails with kErrPathFileAccess when tavrin.dat or longdesc.dat is there but is not a regular
// file, so that a command which would meet it stops before it asks the caller anything. Missing
// files pass: opening creates them.
void CheckDirectoryFiles();
// Opens longdesc.dat (creating it) and gives its record count.
std::int32_t LongDescCount();
LongDescLookup FindLongDesc(std::int32_t n);

}  // namespace tavrin

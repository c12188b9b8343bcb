#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "directory/data_file.h"
#include "directory/records.h"

namespace tavrin {

// The two directory files as they were read, every byte of them, torn records included.
// Entries and descriptions are counted from 1, as the door numbers them.
class DirectoryFiles {
 public:
  // The most entries that can be numbered: the reference number is a signed 16-bit field.
  static constexpr std::int32_t kMaxEntries = 32767;

  DirectoryFiles(std::string entries, std::string descriptions);
  // The same, over bytes read from the files.
  DirectoryFiles(FileBytes entries, FileBytes descriptions);
  // The views below point into the object's own storage.
  DirectoryFiles(const DirectoryFiles&) = delete;
  DirectoryFiles& operator=(const DirectoryFiles&) = delete;

  std::int32_t EntryCount() const { return entryCount_; }
  std::int32_t DescriptionCount() const { return descriptionCount_; }
  // Bytes of a torn record at the end of each file.
  std::size_t EntryTail() const { return entries_.size() % BbsRecord::kSize; }
  std::size_t DescriptionTail() const { return descriptions_.size() % LongDescRecord::kSize; }

  std::span<const std::uint8_t, BbsRecord::kSize> EntryBytes(std::int32_t n) const;
  std::span<const std::uint8_t, LongDescRecord::kSize> DescriptionBytes(std::int32_t slot) const;
  BbsRecord Entry(std::int32_t n) const { return DecodeBbsRecord(EntryBytes(n)); }
  LongDescRecord Description(std::int32_t slot) const {
    return DecodeLongDesc(DescriptionBytes(slot));
  }
  // The number a stored description carries.
  std::int16_t NumberAt(std::int32_t slot) const;

  // The slot of entry n's description where the door's extended view finds it: slot n when it
  // carries n, else the first slot that does; 0 when none does.
  std::int32_t DescriptionOf(std::int32_t n) const;
  // True when neither file ends in a torn record and every description stands at its entry's
  // slot: what a change that renumbers the entries keeps. Past the last number a record can
  // carry, a description carries its slot's number as the 16-bit field holds it.
  bool InStep() const;

  std::string_view EntriesFile() const { return entries_; }
  std::string_view DescriptionsFile() const { return descriptions_; }

 private:
  void Index();

  // The bytes are held in one of the two kinds of storage; the views are of them.
  std::string ownEntries_;
  std::string ownDescriptions_;
  FileBytes readEntries_;
  FileBytes readDescriptions_;
  std::string_view entries_;
  std::string_view descriptions_;
  std::int32_t entryCount_ = 0;
  std::int32_t descriptionCount_ = 0;
  std::vector<std::int32_t> firstSlot_;  // by entry number: the first slot carrying it, or 0
};

// Both directory files held under one hold of the pair's lock for as long as this object lives,
// and read whole once held. Taking the lock finishes an interrupted rewrite first.
class HeldDirectory {
 public:
  explicit HeldDirectory(HeldRecordFile::Lock lock);

  const PairLock& Lock() const { return lock_; }
  const DirectoryFiles& Files() const { return files_; }
  const HeldRecordFile& Entries() const { return entries_; }
  const HeldRecordFile& Descriptions() const { return descriptions_; }

 private:
  PairLock lock_;
  HeldRecordFile entries_;
  HeldRecordFile descriptions_;
  DirectoryFiles files_;
};

// The bytes of line (0 to 2) of a stored description.
inline std::string_view LineText(std::span<const std::uint8_t, LongDescRecord::kSize> description,
                                 std::size_t line) {
  return {reinterpret_cast<const char*>(description.data()) + LongDescRecord::kLinesAt +
              line * LongDescRecord::kLineWidth,
          LongDescRecord::kLineWidth};
}

}  // namespace tavrin

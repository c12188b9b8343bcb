/*
 * Splits the raw bytes of the two directory files into fixed-size records and matches each entry
 * to its description. Both constructors take over the bytes, point the views at them and run
 * Index. DescriptionOf tries slot n first and falls back on the table Index built.
 */
#include "directory/directory_files.h"

#include <utility>

namespace tavrin {

namespace {

std::int32_t Count(std::size_t bytes, std::size_t recordSize) {
  // The division rounds down, so a torn record at the end is not counted.
  return static_cast<std::int32_t>(bytes / recordSize);
}

}  // namespace

// Members are initialised in the order the class declares them, so the storage must stay declared
// above the views made from it.
DirectoryFiles::DirectoryFiles(std::string entries, std::string descriptions)
    : ownEntries_(std::move(entries)),
      ownDescriptions_(std::move(descriptions)),
      entries_(ownEntries_),
      descriptions_(ownDescriptions_) {
  Index();
}

DirectoryFiles::DirectoryFiles(FileBytes entries, FileBytes descriptions)
    : readEntries_(std::move(entries)),
      readDescriptions_(std::move(descriptions)),
      entries_(readEntries_.View()),
      descriptions_(readDescriptions_.View()) {
  Index();
}

void DirectoryFiles::Index() {
  entryCount_ = Count(entries_.size(), BbsRecord::kSize);
  descriptionCount_ = Count(descriptions_.size(), LongDescRecord::kSize);
  firstSlot_.assign(static_cast<std::size_t>(entryCount_) + 1, 0);
  // Runs downwards so that the lowest slot is written last: if slots 5 and 3 both carry 2,
  // firstSlot_[2] ends as 3.
  for (std::int32_t slot = descriptionCount_; slot >= 1; --slot) {
    const std::int16_t n = NumberAt(slot);
    if (n >= 1 && n <= entryCount_) firstSlot_[static_cast<std::size_t>(n)] = slot;
  }
}

std::span<const std::uint8_t, BbsRecord::kSize> DirectoryFiles::EntryBytes(std::int32_t n) const {
  // n is not checked here; the caller keeps it from 1 to EntryCount().
  const auto* p = reinterpret_cast<const std::uint8_t*>(entries_.data()) +
                  static_cast<std::size_t>(n - 1) * BbsRecord::kSize;
  return std::span<const std::uint8_t, BbsRecord::kSize>(p, BbsRecord::kSize);
}

std::span<const std::uint8_t, LongDescRecord::kSize> DirectoryFiles::DescriptionBytes(
    std::int32_t slot) const {
  const auto* p = reinterpret_cast<const std::uint8_t*>(descriptions_.data()) +
                  static_cast<std::size_t>(slot - 1) * LongDescRecord::kSize;
  return std::span<const std::uint8_t, LongDescRecord::kSize>(p, LongDescRecord::kSize);
}

std::int16_t DirectoryFiles::NumberAt(std::int32_t slot) const {
  return StoredRefNumber(DescriptionBytes(slot));
}

std::int32_t DirectoryFiles::DescriptionOf(std::int32_t n) const {
  if (n < 1 || n > entryCount_) return 0;
  // The cast wraps as the 16-bit field does: entry 40000 is carried as -25536, which Index skips,
  // so only this test can find its description.
  if (n <= descriptionCount_ && NumberAt(n) == static_cast<std::int16_t>(n)) return n;
  return firstSlot_[static_cast<std::size_t>(n)];
}

bool DirectoryFiles::InStep() const {
  if (EntryTail() != 0 || DescriptionTail() != 0 || descriptionCount_ > entryCount_) return false;
  for (std::int32_t slot = 1; slot <= descriptionCount_; ++slot)
    if (NumberAt(slot) != static_cast<std::int16_t>(slot)) return false;
  return true;
}

// lock_ is declared first, so it is taken before the files are read and released last.
HeldDirectory::HeldDirectory(HeldRecordFile::Lock lock)
    : lock_(lock == HeldRecordFile::Lock::kShared ? PairLock::Mode::kShared
                                                  : PairLock::Mode::kExclusive,
            lock == HeldRecordFile::Lock::kShared),
      entries_(kDataFileName, lock),
      descriptions_(kLongDescFileName, lock),
      files_(entries_.ReadBytes(), descriptions_.ReadBytes()) {}

}  // namespace tavrin

/*
 * Carries out the list, show, check, repair, remove and edit commands on tavrin.dat and
 * longdesc.dat. Each command works through a HeldDirectory, shared for reading or exclusive for
 * rewriting. The rewriting commands copy record bytes into two new strings, change them there and
 * hand both to ReplaceDirectoryFiles in one call, so a UsageError or CommandFailure thrown earlier
 * comes before any replacement. Entries and descriptions are tied by position, counted from 1;
 * remove and edit rely on that tie and send the user to repair when it does not hold.
 */
#include "sysop/commands.h"

#include <algorithm>
#include <set>
#include <span>
#include <string>

#include "directory/entry_rules.h"
#include "sysop/directory.h"
#include "sysop/entry_values.h"
#include "sysop/failure.h"
#include "sysop/rewrite.h"
#include "sysop/text.h"

namespace tavrin::sysop {

namespace {

using Lock = HeldRecordFile::Lock;

// Shared by remove and edit, which place records by position and so cannot work on files in this
// state.
constexpr const char* kRepairFirst =
    "tavrin.dat and longdesc.dat are out of step or end in a torn record; run "
    "'tavrin-sysop repair' first";

// Called before an entry is read or removed, since record numbers run from 1 to EntryCount(). In
// an empty directory every n is refused, as even 1 is above 0.
void RequireEntry(const DirectoryFiles& files, std::int32_t n) {
  if (n < 1 || n > files.EntryCount())
    throw UsageError{"there is no entry " + std::to_string(n) + "; the directory holds " +
                     std::to_string(files.EntryCount())};
}

// Fields are blank-filled to their width, so the filler is dropped before the conversion to UTF-8.
std::string Text(std::string_view field) {
  return ToUtf8(WithoutTrailingBlanks(field));
}

// A record held as text, as its bytes.
template <std::size_t kSize>
std::span<std::uint8_t, kSize> BytesOf(std::string& record) {
  // The span points into the string itself, so writes through it change the record. The string
  // must hold at least kSize bytes and must not be resized while the span is in use.
  return std::span<std::uint8_t, kSize>(reinterpret_cast<std::uint8_t*>(record.data()), kSize);
}

// The stored number has 16 bits: an n of 32768 would read back as -32768.
void SetNumber(std::string& entry, std::int32_t n) {
  SetStoredRefNumber(BytesOf<BbsRecord::kSize>(entry), static_cast<std::int16_t>(n));
}

void SetDescriptionNumber(std::string& description, std::int32_t n) {
  SetStoredRefNumber(BytesOf<LongDescRecord::kSize>(description), static_cast<std::int16_t>(n));
}

// Blanks the control bytes of record[from, to); true when there were any.
bool BlankControlBytes(std::string& record, std::size_t from, std::size_t to) {
  // Bytes are overwritten in place and the record keeps its length, so the offsets of the other
  // fields stay valid. The caller must keep `to` within the record.
  bool any = false;
  for (std::size_t i = from; i < to; ++i) {
    if (IsControlByte(static_cast<unsigned char>(record[i]))) {
      record[i] = ' ';
      any = true;
    }
  }
  return any;
}

// A whole encoded description record that carries number n and the default lines of
// LongDescRecord; repair and SetDescriptionAt use it to fill a slot that has no description of its
// own.
std::string PlaceHolder(std::int32_t n) {
  LongDescRecord d;
  d.refNumber = static_cast<std::int16_t>(n);
  const auto bytes = EncodeLongDesc(d);
  return std::string(bytes.begin(), bytes.end());
}

// Makes a copy, so a command can change the record while the held files keep their bytes.
std::string Bytes(std::span<const std::uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

int ListCommand(std::ostream& out) {
  const HeldDirectory held(Lock::kShared);
  const DirectoryFiles& files = held.Files();
  if (files.EntryCount() == 0) out << EmptyDirectoryNote() << '\n';
  for (std::int32_t n = 1; n <= files.EntryCount(); ++n) out << ListLine(files.Entry(n)) << '\n';
  return 0;
}

// Throws UsageError through RequireEntry when n is out of range, before anything is written to
// out.
int ShowCommand(std::int32_t n, std::ostream& out) {
  const HeldDirectory held(Lock::kShared);
  const DirectoryFiles& files = held.Files();
  RequireEntry(files, n);
  const BbsRecord e = files.Entry(n);
  out << "Reference   : " << e.refNumber << '\n';
  for (const EntryField& f : kEntryFields) {
    std::string label = f.label;
    // Twelve is the width of "Reference   " and "Description ", so the colons line up; the max
    // keeps a longer label from being cut.
    label.resize(std::max<std::size_t>(label.size(), 12), ' ');
    out << label << ": " << Text(InForm(e.*f.member, f.shown));
    // A menu whose choices have names of their own gives the name beside a code it offers.
    const bool named = std::any_of(f.choices.begin(), f.choices.end(),
                                   [](const MenuChoice& c) { return c.shown != c.code; });
    if (const MenuChoice* c = ChoiceOfCode(f.choices, e.*f.member);
        named && c != nullptr && IsMenuCode(f.choices, e.*f.member))
      out << " (" << c->shown << ")";
    out << '\n';
  }
  // Slots count from 1, which leaves 0 free to mean that the entry has no description.
  const std::int32_t slot = files.DescriptionOf(n);
  if (slot == 0) {
    out << "Description : none\n";
    return 0;
  }
  out << "Description :\n";
  for (const std::string& line : files.Description(slot).lines) {
    const std::string text = Text(line);
    // A blank line is written without the indent, so the output gets no trailing blanks.
    out << (text.empty() ? "" : "  " + text) << '\n';
  }
  return 0;
}

int CheckCommand(std::ostream& out) {
  const HeldDirectory held(Lock::kShared);
  // What RemoveDeadLeftovers reports counts as a problem too: check then gives 1 even when
  // Problems finds nothing in the two files.
  std::vector<std::string> problems = RemoveDeadLeftovers(held);
  for (std::string& p : Problems(held.Files())) problems.push_back(std::move(p));
  if (problems.empty()) {
    out << (held.Files().EntryCount() == 0 ? EmptyDirectoryNote("no problems") : "no problems")
        << '\n';
    return 0;
  }
  for (const std::string& p : problems) out << p << '\n';
  return 1;
}

// Builds both files anew in memory, noting each difference in changes, and writes only when there
// is one. The exit code tells what is left, not what was done: a repair that mends everything
// gives 0.
int RepairCommand(std::ostream& out) {
  const HeldDirectory held(Lock::kExclusive);
  const DirectoryFiles& files = held.Files();
  // Repair sets each reference number to the record number, which works only while the count fits
  // the number field. This stands before any change, as its message promises.
  if (files.EntryCount() > DirectoryFiles::kMaxEntries)
    throw CommandFailure{"cannot number the entries: tavrin.dat holds " +
                         std::to_string(files.EntryCount()) + ", more than " +
                         std::to_string(DirectoryFiles::kMaxEntries) +
                         "; remove entries first, nothing was changed"};
  std::vector<std::string> changes;
  // The tails need no cutting step of their own: the loops below copy whole records only, so the
  // torn bytes are simply not carried over.
  if (files.EntryTail() != 0)
    changes.push_back("cut a torn record of " + std::to_string(files.EntryTail()) +
                      " bytes from the end of tavrin.dat");
  if (files.DescriptionTail() != 0)
    changes.push_back("cut a torn record of " + std::to_string(files.DescriptionTail()) +
                      " bytes from the end of longdesc.dat");

  std::string entries;
  entries.reserve(static_cast<std::size_t>(files.EntryCount()) * BbsRecord::kSize);
  for (std::int32_t n = 1; n <= files.EntryCount(); ++n) {
    std::string record = Bytes(files.EntryBytes(n));
    const std::string at = "entry " + std::to_string(n) + ": ";
    const std::int16_t ref = StoredRefNumber(files.EntryBytes(n));
    // Position decides, not the stored number: if the third record carries 7, it is set to 3.
    if (ref != n) {
      SetNumber(record, n);
      changes.push_back(at + "reference number " + std::to_string(ref) + " set to " +
                        std::to_string(n));
    }
    for (const EntryField* f : kFieldsByOffset)
      if (BlankControlBytes(record, f->at, f->at + f->width))
        changes.push_back(at + "control bytes in the " + f->name + " blanked");
    entries += record;
  }

  // Every entry gets its description at its own slot: the one the door's view finds for it,
  // or a blank one. Descriptions that belong to no entry, or are a second one, are dropped.
  std::string descriptions;
  // Each turn of the loop below appends exactly one record, found or blank, and this is what puts
  // entry n's description at slot n.
  descriptions.reserve(static_cast<std::size_t>(files.EntryCount()) * LongDescRecord::kSize);
  // One element more than there are descriptions, so that slots can index it directly from 1;
  // element 0 stays unused.
  std::vector<bool> used(static_cast<std::size_t>(files.DescriptionCount()) + 1, false);
  for (std::int32_t n = 1; n <= files.EntryCount(); ++n) {
    const std::int32_t slot = files.DescriptionOf(n);
    const std::string at = "description of entry " + std::to_string(n) + ": ";
    if (slot == 0) {
      descriptions += PlaceHolder(n);
      changes.push_back("entry " + std::to_string(n) + ": blank description added");
      continue;
    }
    used[static_cast<std::size_t>(slot)] = true;
    std::string record = Bytes(files.DescriptionBytes(slot));
    // Only the place changes; the record keeps the number it carries. If slot 1 belongs to entry 2
    // and slot 2 to entry 1, the two are swapped and both moves are reported.
    if (slot != n) changes.push_back(at + "moved from description " + std::to_string(slot));
    for (std::size_t line = 0; line < 3; ++line) {
      const std::size_t from = LongDescRecord::kLinesAt + line * LongDescRecord::kLineWidth;
      if (BlankControlBytes(record, from, from + LongDescRecord::kLineWidth))
        changes.push_back(at + "control bytes in line " + std::to_string(line + 1) + " blanked");
    }
    descriptions += record;
  }
  // Slots not marked above were not copied, so this loop only reports them. With 10 entries, an
  // unused description numbered 12 names no entry, while one numbered 4 is a second description of
  // entry 4.
  for (std::int32_t slot = 1; slot <= files.DescriptionCount(); ++slot) {
    if (used[static_cast<std::size_t>(slot)]) continue;
    const std::int16_t n = files.NumberAt(slot);
    changes.push_back("description " + std::to_string(slot) + " dropped: " +
                      (n >= 1 && n <= files.EntryCount()
                           ? "a second description of entry " + std::to_string(n)
                           : "it names no entry (number " + std::to_string(n) + ")"));
  }

  // The rebuilt bytes are judged, not the held ones, so this lists just what repair does not mend,
  // such as a phone that is not ten digits or is stored twice.
  const std::vector<std::string> left = Problems(DirectoryFiles(entries, descriptions));
  if (changes.empty()) {
    out << (files.EntryCount() == 0 ? EmptyDirectoryNote("nothing to repair") : "nothing to repair")
        << '\n';
  } else {
    // The changes are printed after this returns, so a replacement that throws is not reported as
    // done. The result picks the note on the backup.
    const bool backedUp = ReplaceDirectoryFiles(held, entries, descriptions, Backup::kKeepGoodPair);
    for (const std::string& c : changes) out << c << '\n';
    out << (backedUp ? kBackupNote : kKeptBackupNote) << '\n';
  }
  if (left.empty()) return 0;
  out << "left for edit or remove:\n";
  for (const std::string& p : left) out << "  " << p << '\n';
  return 1;
}

// Takes the numbers by value because it sorts them; the list must not be empty, as front() is read
// at the end.
int RemoveCommand(std::vector<std::int32_t> numbers, std::ostream& out) {
  // Sorting puts equal numbers side by side for adjacent_find and the lowest one at the front.
  std::sort(numbers.begin(), numbers.end());
  if (std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end())
    throw UsageError{"entry " +
                     std::to_string(*std::adjacent_find(numbers.begin(), numbers.end())) +
                     " is named twice"};
  const HeldDirectory held(Lock::kExclusive);
  const DirectoryFiles& files = held.Files();
  // All numbers are checked before anything is built, so one bad number stops the whole removal.
  for (std::int32_t n : numbers) RequireEntry(files, n);
  if (!files.InStep()) throw CommandFailure{kRepairFirst};

  const std::set<std::int32_t> removed(numbers.begin(), numbers.end());
  std::string entries;
  std::string descriptions;
  std::int32_t next = 0;
  for (std::int32_t n = 1; n <= files.EntryCount(); ++n) {
    if (removed.count(n) != 0) continue;
    // Counts the entries kept, which gives each its new number: with 2 removed from 1 to 4,
    // entries 1, 3 and 4 become 1, 2 and 3.
    ++next;
    std::string entry = Bytes(files.EntryBytes(n));
    SetNumber(entry, next);
    entries += entry;
    // The files are in step: entry n's description, if it has been stored, is at slot n.
    if (n <= files.DescriptionCount()) {
      // The description gets the same new number as its entry, which keeps the pair in step. With
      // four entries and three descriptions, removing 2 leaves descriptions 1 and 2, and old entry
      // 4, now 3, still has none stored.
      std::string desc = Bytes(files.DescriptionBytes(n));
      SetDescriptionNumber(desc, next);
      descriptions += desc;
    }
  }
  ReplaceDirectoryFiles(held, entries, descriptions);
  for (std::int32_t n : numbers) {
    const BbsRecord e = files.Entry(n);
    out << "removed entry " << n << ": " << Text(e.name) << ", " << Text(e.city) << ", "
        << Text(FormatPhone(e.phone)) << '\n';
  }
  // True just when an entry behind the first removed one was kept. Removing 3 of 5 leaves 4, and 4
  // >= 3; removing 5 of 5 leaves 4, and 4 < 5, so no number changed.
  if (next >= numbers.front())
    out << "renumbered the entries after entry " << numbers.front() << '\n';
  out << kBackupNote << '\n';
  return 0;
}

void SetDescriptionAt(std::string& descriptions, std::int32_t n,
                      const std::array<std::string, 3>& lines) {
  const auto slot = static_cast<std::size_t>(n - 1);
  // Fills the gap up to slot n - 1. With two descriptions stored and n = 5, blank ones numbered 3
  // and 4 are added and the new one is then appended as the fifth.
  for (auto have = static_cast<std::int32_t>(descriptions.size() / LongDescRecord::kSize) + 1;
       have < n; ++have)
    descriptions += PlaceHolder(have);
  LongDescRecord d;
  d.refNumber = static_cast<std::int16_t>(n);
  for (std::size_t line = 0; line < 3; ++line)
    d.lines[line] = FitField(lines[line], LongDescRecord::kLineWidth);
  const std::string bytes = Bytes(EncodeLongDesc(d));
  // Slot n exists already when the text reaches its end; then just that record is overwritten and
  // those behind it stay.
  if (descriptions.size() >= (slot + 1) * LongDescRecord::kSize) {
    descriptions.replace(slot * LongDescRecord::kSize, LongDescRecord::kSize, bytes);
  } else {
    descriptions += bytes;
  }
}

int EditCommand(std::int32_t n, const EntryChanges& changes, std::ostream& out) {
  // Every value is checked before a file is opened, and every one refused is named.
  std::vector<std::pair<std::string BbsRecord::*, std::string>> values;
  std::vector<std::string> problems;
  const CalendarDay today = Today();
  for (std::size_t i = 0; i < kEntryFieldCount; ++i) {
    // An unset field is skipped and so keeps its stored value; a field given as empty text still
    // goes through its rule.
    if (!changes.fields[i]) continue;
    const EntryField& f = kEntryFields[i];
    const FieldValue v = ValueOf(f, *changes.fields[i], ValueRules::kAddForm, today);
    if (!v.stored) {
      problems.push_back(v.problem);
    } else {
      values.emplace_back(f.member, *v.stored);
    }
  }
  // Its lines stay unset unless a description was given, and the steps below test that to leave
  // longdesc.dat's bytes as they are.
  DescriptionValue description;
  if (changes.description) {
    description = DescriptionLinesValue(*changes.description);
    problems.insert(problems.end(), description.problems.begin(), description.problems.end());
  }
  if (!problems.empty()) {
    std::string all;
    for (const std::string& p : problems) all += (all.empty() ? "" : "; ") + p;
    throw UsageError{all};
  }

  const HeldDirectory held(Lock::kExclusive);
  const DirectoryFiles& files = held.Files();
  RequireEntry(files, n);
  // A torn tavrin.dat stops every edit. Descriptions out of step stop only an edit that sets one,
  // because SetDescriptionAt finds the slot by position.
  if (files.EntryTail() != 0 || (changes.description && !files.InStep()))
    throw CommandFailure{kRepairFirst};
  BbsRecord entry = files.Entry(n);
  for (const auto& [field, stored] : values) entry.*field = stored;
  // The phone must not be on file for another entry, as the form refuses a phone on file.
  for (std::int32_t other = 1; other <= files.EntryCount(); ++other) {
    // The entry itself is passed over, so giving it the phone it already has is no clash. Without
    // a new phone nothing is compared, and a duplicate already on file does not block other edits.
    if (other == n || !changes.Given(&BbsRecord::phone)) continue;
    if (PhoneKey(ViewBbsRecord(files.EntryBytes(other)).phone) == entry.phone)
      throw UsageError{"the phone " + entry.phone + " is already on file (entry " +
                       std::to_string(other) + ")"};
  }
  std::string entries(files.EntriesFile());
  const auto bytes = EncodeBbsRecord(entry);
  // Overwrites one record in the copied file: entry 3 starts at 2 * kSize. The encoded record is
  // as long as the old one, so no other entry moves.
  std::copy(bytes.begin(), bytes.end(),
            entries.begin() + static_cast<std::ptrdiff_t>((n - 1) * BbsRecord::kSize));
  std::string descriptions(files.DescriptionsFile());
  if (description.lines) SetDescriptionAt(descriptions, n, *description.lines);
  ReplaceDirectoryFiles(held, entries, descriptions);
  out << "edited entry " << n << ":\n" << ListLine(entry) << '\n';
  if (description.lines) {
    out << "Description :\n";
    for (const std::string& line : *description.lines) {
      const std::string text = Text(line);
      out << (text.empty() ? "" : "  " + text) << '\n';
    }
  }
  out << kBackupNote << '\n';
  return 0;
}

// A null verdict, the default, leaves just the count, as list prints it.
std::string EmptyDirectoryNote(const char* verdict) {
  return verdict == nullptr ? "0 entries" : std::string("0 entries; ") + verdict;
}

}  // namespace tavrin::sysop

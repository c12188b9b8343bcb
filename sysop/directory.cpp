#include "sysop/directory.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "directory/entry_rules.h"
#include "sysop/text.h"

namespace tavrin::sysop {

namespace {

// Sixteen bytes at a time, as one vector compare each for a byte below 0x20 and for 0x7F; a block
// that holds one, and the last few bytes, are looked at byte by byte.
bool HoldsControlBytes(std::string_view text) {
  using Block = unsigned char __attribute__((vector_size(16)));
  const auto mayHold = [](const char* at) {
    Block v;
    std::memcpy(&v, at, sizeof v);
    const auto marks = (v < 0x20) | (v == 0x7F);
    std::uint64_t halves[2];
    std::memcpy(halves, &marks, sizeof halves);
    return (halves[0] | halves[1]) != 0;
  };
  std::size_t i = 0;
  for (; i + 32 <= text.size(); i += 32)
    if (mayHold(text.data() + i) || mayHold(text.data() + i + 16)) break;
  for (; i + 16 <= text.size(); i += 16)
    if (mayHold(text.data() + i)) break;
  for (; i < text.size(); ++i)
    if (IsControlByte(static_cast<unsigned char>(text[i]))) return true;
  return false;
}

std::string Quoted(std::string_view field) {
  return "\"" + ToUtf8(WithoutTrailingBlanks(field)) + "\"";
}

std::string TornProblem(const char* file, std::size_t size, std::size_t recordSize) {
  return std::string(file) + ": " + std::to_string(size) + " bytes are not whole " +
         std::to_string(recordSize) + "-byte records (a torn record of " +
         std::to_string(size % recordSize) + " bytes at its end)";
}

}  // namespace

std::vector<std::string> Problems(const DirectoryFiles& files) {
  std::vector<std::string> problems;
  if (files.EntryTail() != 0)
    problems.push_back(TornProblem(kDataFileName, files.EntriesFile().size(), BbsRecord::kSize));
  if (files.DescriptionTail() != 0)
    problems.push_back(
        TornProblem(kLongDescFileName, files.DescriptionsFile().size(), LongDescRecord::kSize));
  // Entries past the last number are not numbered one by one: this line says it for all.
  if (files.EntryCount() > DirectoryFiles::kMaxEntries)
    problems.push_back(
        std::string(kDataFileName) + ": it holds " + std::to_string(files.EntryCount()) +
        " entries, more than can be numbered (at most " +
        std::to_string(DirectoryFiles::kMaxEntries) + "); remove entries to bring it under");

  // Every record is looked at in its stored bytes; only a problem builds text. A phone of ten
  // digits is kept as its number: sorted with the entries holding it, each entry after the first
  // of a number learns that first one, without a node of a hash table for every entry.
  std::vector<std::pair<std::uint64_t, std::int32_t>> phones;
  phones.reserve(static_cast<std::size_t>(files.EntryCount()));
  for (std::int32_t n = 1; n <= files.EntryCount(); ++n) {
    const auto bytes = files.EntryBytes(n);
    for (const EntryField& f : kEntryFields) {
      if (f.rule != FieldRule::kPhone) continue;
      const std::string_view text = FieldBytes(bytes, f);
      if (!IsPhoneNumber(text)) continue;
      std::uint64_t number = 0;
      for (char c : text) number = number * 10 + static_cast<std::uint64_t>(c - '0');
      phones.emplace_back(number, n);
    }
  }
  std::sort(phones.begin(), phones.end());
  std::vector<std::int32_t> firstWithPhone(static_cast<std::size_t>(files.EntryCount()) + 1, 0);
  for (std::size_t i = 1; i < phones.size(); ++i)
    if (phones[i].first == phones[i - 1].first)
      firstWithPhone[static_cast<std::size_t>(phones[i].second)] =
          firstWithPhone[static_cast<std::size_t>(phones[i - 1].second)] != 0
              ? firstWithPhone[static_cast<std::size_t>(phones[i - 1].second)]
              : phones[i - 1].second;
  for (std::int32_t n = 1; n <= files.EntryCount(); ++n) {
    const auto bytes = files.EntryBytes(n);
    auto at = [n] { return "entry " + std::to_string(n) + ": "; };
    const std::int16_t ref = StoredRefNumber(bytes);
    if (ref != n && n <= DirectoryFiles::kMaxEntries)
      problems.push_back(at() + "reference number " + std::to_string(ref) +
                         " is not its record number");
    if (HoldsControlBytes(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), BbsRecord::kRefAt))) {
      for (const EntryField* f : kFieldsByOffset)
        if (HoldsControlBytes(FieldBytes(bytes, *f)))
          problems.push_back(at() + f->name + " holds control bytes");
    }
    // The phone and the menu codes are held to their rules; a phone is stored once.
    for (const EntryField& f : kEntryFields) {
      const std::string_view text = FieldBytes(bytes, f);
      if (f.rule == FieldRule::kMenu && !IsMenuCode(f.choices, text))
        problems.push_back(at() + f.name + " " + Quoted(text) + " is not a choice of the menu");
      if (f.rule != FieldRule::kPhone) continue;
      if (!IsPhoneNumber(text)) {
        problems.push_back(at() + f.name + " " + Quoted(text) + " is not ten digits");
        continue;
      }
      if (const std::int32_t first = firstWithPhone[static_cast<std::size_t>(n)]; first != 0)
        problems.push_back(at() + f.name + " " + std::string(text) +
                           " is stored twice (also entry " + std::to_string(first) + ")");
    }
    if (files.DescriptionOf(n) == 0) problems.push_back(at() + "description missing");
  }

  for (std::int32_t slot = 1; slot <= files.DescriptionCount(); ++slot) {
    const std::int16_t n = files.NumberAt(slot);
    auto at = [slot] { return "description " + std::to_string(slot) + ": "; };
    if (slot > DirectoryFiles::kMaxEntries && slot <= files.EntryCount() &&
        n == static_cast<std::int16_t>(slot)) {
      // Past the last number: it stands at its entry, carrying what the field can hold.
    } else if (n < 1 || n > files.EntryCount()) {
      problems.push_back(at() + "names no entry (it carries number " + std::to_string(n) + ")");
    } else if (files.DescriptionOf(n) != slot) {
      problems.push_back(at() + "a second description of entry " + std::to_string(n));
    } else if (n != slot) {
      problems.push_back(at() + "out of step (it carries number " + std::to_string(n) + ")");
    }
    const auto bytes = files.DescriptionBytes(slot);
    // The three lines are looked at together; only lines that may hold one are named.
    const std::string_view lines(
        reinterpret_cast<const char*>(bytes.data()) + LongDescRecord::kLinesAt,
        3 * LongDescRecord::kLineWidth);
    if (!HoldsControlBytes(lines)) continue;
    for (std::size_t line = 0; line < 3; ++line) {
      if (HoldsControlBytes(LineText(bytes, line)))
        problems.push_back(at() + "line " + std::to_string(line + 1) + " holds control bytes");
    }
  }
  return problems;
}

std::string ListLine(const BbsRecord& e) {
  std::string ref = std::to_string(e.refNumber);
  if (ref.size() < 5) ref.insert(0, 5 - ref.size(), ' ');
  std::string line = ref;
  for (const EntryField& f : kEntryFields) {
    line += "  ";
    line += f.shown == FieldForm::kStored ? FitField(e.*f.member, f.width)
                                          : InForm(e.*f.member, f.shown);
  }
  return ToUtf8(WithoutTrailingBlanks(line));
}

}  // namespace tavrin::sysop

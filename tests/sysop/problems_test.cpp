// check's look for control bytes, in process: a control byte is found at every place a record
// can hold one, and no other byte is taken for one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "directory/entry_fields.h"
#include "sysop/directory.h"
#include "sysop/sysop_fixture.h"

namespace tavrin::test {
namespace {

// Damages one byte at a time in a fresh copy, from the first line to the end of the record. The
// whole list of problems is compared, so the damage must be reported once and bring nothing else
// with it.
TEST(ControlBytes, EveryPlaceOfADescriptionsLinesIsLookedAt) {
  const std::string entry = Bytes(MakeEntry(1, "Starlight Express", "Austin", "TX", "2400",
                                            "5125550101", "PCB"));
  const std::string description = Bytes(MakeDesc(1, "Twelve lines of fun.", "Second line."));
  // The edges of both control ranges, with their nearest neighbours below: 0x1F is a control byte
  // and 0x20 is not, 0x7F is one and 0x7E and 0x80 are not.
  const unsigned char controls[] = {0x00, 0x07, 0x1F, 0x7F};
  const unsigned char others[] = {0x20, 0x7E, 0x80, 0xFF};
  for (std::size_t at = LongDescRecord::kLinesAt; at < description.size(); ++at) {
    const std::size_t line = (at - LongDescRecord::kLinesAt) / LongDescRecord::kLineWidth;
    for (unsigned char c : controls) {
      SCOPED_TRACE("byte " + std::to_string(c) + " at " + std::to_string(at));
      std::string damaged = description;
      damaged[at] = static_cast<char>(c);
      const DirectoryFiles files(entry, damaged);
      EXPECT_EQ(sysop::Problems(files),
                std::vector<std::string>{"description 1: line " + std::to_string(line + 1) +
                                         " holds control bytes"});
    }
    for (unsigned char c : others) {
      std::string changed = description;
      changed[at] = static_cast<char>(c);
      const DirectoryFiles files(entry, changed);
      EXPECT_TRUE(sysop::Problems(files).empty()) << "byte " << int{c} << " at " << at;
    }
  }
}

// Walks the fields of kEntryFields, each from its offset over its full width, so a field added to
// that table is covered without a change here.
TEST(ControlBytes, EveryPlaceOfAnEntrysFieldsIsLookedAt) {
  const std::string entry = Bytes(MakeEntry(1, "Starlight Express", "Austin", "TX", "2400",
                                            "5125550101", "PCB"));
  const std::string description = Bytes(MakeDesc(1, "Twelve lines of fun."));
  for (const EntryField& f : kEntryFields) {
    for (std::size_t at = f.at; at < f.at + f.width; ++at) {
      for (unsigned char c : {0x01, 0x7F}) {
        SCOPED_TRACE(std::string(f.name) + ", byte " + std::to_string(c) + " at " +
                     std::to_string(at));
        std::string damaged = entry;
        damaged[at] = static_cast<char>(c);
        const DirectoryFiles files(damaged, description);
        const std::vector<std::string> problems = sysop::Problems(files);
        const std::string expected = std::string("entry 1: ") + f.name + " holds control bytes";
        // Counted rather than compared whole, so other complaints about the damaged field are
        // allowed. The second count makes sure no neighbouring field is blamed as well.
        EXPECT_EQ(std::count(problems.begin(), problems.end(), expected), 1);
        EXPECT_EQ(std::count_if(problems.begin(), problems.end(),
                                [](const std::string& p) {
                                  return p.ends_with("holds control bytes");
                                }),
                  1);
      }
    }
  }
}

}  // namespace
}  // namespace tavrin::test

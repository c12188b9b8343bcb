#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "directory/entry_fields.h"

namespace tavrin::sysop {

// The commands that look after the directory in the working directory. Each writes what it has
// to say to out and returns the exit code: 0 done (for check: no problems), 1 problems found or
// left. A bad value throws UsageError, a failure CommandFailure; neither leaves a file changed.

int ListCommand(std::ostream& out);
int ShowCommand(std::int32_t n, std::ostream& out);
int CheckCommand(std::ostream& out);
int RepairCommand(std::ostream& out);
int RemoveCommand(std::vector<std::int32_t> numbers, std::ostream& out);

// New values of an entry's fields as given on the command line (UTF-8); unset ones stay. The
// description is given as up to three texts (each may hold line breaks); none given keeps it.
struct EntryChanges {
  std::array<std::optional<std::string>, kEntryFieldCount> fields;  // by the field table's rows
  std::optional<std::vector<std::string>> description;

  // True when the field of the record that member names is given.
  bool Given(std::string BbsRecord::*member) const {
    for (std::size_t i = 0; i < kEntryFieldCount; ++i)
      if (kEntryFields[i].member == member) return fields[i].has_value();
    return false;
  }
};
// Checks every value by the add form's rules (ValueRules::kAddForm) before a file is opened and
// refuses them all in one UsageError naming each problem.
int EditCommand(std::int32_t n, const EntryChanges& changes, std::ostream& out);

// Puts a description with these lines (blank-filled) at entry n's slot of a longdesc.dat whose
// descriptions stand at their entries' slots (DirectoryFiles::InStep), carrying n; the slots
// before it that are missing get blank descriptions carrying their own numbers, as the door
// fills them.
void SetDescriptionAt(std::string& descriptions, std::int32_t n,
                      const std::array<std::string, 3>& lines);

// What list and check say of a directory that holds no entry, so a wrong -C never looks like a
// clean directory: "0 entries", and with a verdict "0 entries; no problems".
std::string EmptyDirectoryNote(const char* verdict = nullptr);

}  // namespace tavrin::sysop

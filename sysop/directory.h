#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "directory/directory_files.h"
#include "directory/entry_fields.h"
#include "directory/records.h"

namespace tavrin::sysop {

using tavrin::DirectoryFiles;
using tavrin::HeldDirectory;

// Every problem with the files, one line each, in file order: whole records, then each entry,
// then each description. Empty when there is none.
std::vector<std::string> Problems(const DirectoryFiles& files);

// One entry as `list` shows it: the reference number and every field, the phone as the listing
// shows it, control bytes as blanks, in UTF-8.
std::string ListLine(const BbsRecord& entry);

}  // namespace tavrin::sysop

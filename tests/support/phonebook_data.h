#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tavrin::test {

// The directory of the public BBS list in the four terminals' formats, shared beside the
// source tree (TAVRIN_PHONEBOOK_DATA names another); empty when it is not there.
inline std::filesystem::path PhonebookDataDir(const std::filesystem::path& sourceDir) {
  namespace fs = std::filesystem;
  if (const char* given = std::getenv("TAVRIN_PHONEBOOK_DATA")) return given;
  for (const fs::path& up : {sourceDir / "../shared/data", sourceDir / "../../shared/data"})
    if (fs::exists(up / "internet-bbs-list.syncterm.lst")) return fs::weakly_canonical(up);
  return {};
}

}  // namespace tavrin::test

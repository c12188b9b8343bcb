#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "directory/records.h"

namespace tavrin {

// The counters and switches of a listing, one instance for the whole run.
struct ListingState {
  // Wide enough for every entry of a file written by another program (more than 32,767).
  std::int32_t matchesShown = 0;
  std::int16_t linesOnPage = 0;
  bool listToFile = false;
  std::FILE* listFile = nullptr;  // YOURBBS.LST while listToFile is set
  std::int16_t progressColumn = 0;
};

inline constexpr const char* kListingHeader =
    "Ref     BBS Name           City           State     Phone    Max Baud  BBS Type";
inline constexpr const char* kListingUnderline =
    "~~~     ~~~~~~~~           ~~~~           ~~~~~     ~~~~~    ~~~~~~~~  ~~~~~~~~";

// The 78-character listing line of an entry.
std::string FormatListingLine(const BbsRecord& record);
// The line of an entry in the list file YOURBBS.LST: the same, with a five-digit reference
// number kept whole.
std::string ListFileLine(const BbsRecord& record);

}  // namespace tavrin

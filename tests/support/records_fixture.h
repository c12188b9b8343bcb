#pragma once

#include <cstdint>
#include <string_view>

#include "directory/records.h"

namespace tavrin::test {

// A directory entry with every field cut and filled to its width, as the add form stores it.
inline BbsRecord MakeEntry(std::int16_t ref, std::string_view name, std::string_view city,
                           std::string_view state, std::string_view baud, std::string_view phone,
                           std::string_view type) {
  BbsRecord r;
  r.refNumber = ref;
  r.name = FitField(name, 20);
  r.city = FitField(city, 15);
  r.state = FitField(state, 2);
  r.maxBaud = FitField(baud, 5);
  r.phone = FitField(phone, 10);
  r.bbsType = FitField(type, 5);
  r.enteredBy = FitField("JOHN DOE", 32);
  r.dateEntered = FitField("103089", 10);
  return r;
}

inline LongDescRecord MakeDesc(std::int16_t ref, std::string_view first,
                               std::string_view second = "", std::string_view third = "") {
  LongDescRecord d;
  d.refNumber = ref;
  d.lines = {FitField(first, 71), FitField(second, 71), FitField(third, 71)};
  return d;
}

}  // namespace tavrin::test

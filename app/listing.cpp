#include "app/listing.h"

#include <string>

namespace tavrin {

namespace {

constexpr std::size_t kRefWidth = 4;

// Everything of the line after the reference number and its separating blank, as shown.
std::string LineAfterRef(const BbsRecord& record) {
  std::string line;
  line.reserve(78);
  line += FitField(record.name, 20);
  line += "  ";
  line += FitField(record.city, 15);
  line += "  ";
  line += FitField(record.state, 2);
  line += "  ";
  line += FormatPhone(record.phone);
  line += "  ";
  line += FitField(record.maxBaud, 5);
  line += "     ";
  line += FitField(record.bbsType, 5);
  return ShownField(line);
}

}  // namespace

std::string FormatListingLine(const BbsRecord& record) {
  // A five-digit reference number does not fit its column and is cut to its first four
  // characters, so every line keeps its 78 columns.
  return FitField(std::to_string(record.refNumber), kRefWidth) + " " + LineAfterRef(record);
}

std::string ListFileLine(const BbsRecord& record) {
  // The list file keeps a five-digit reference number whole, followed by one blank; shorter
  // numbers are filled to four columns as on the screen.
  std::string ref = std::to_string(record.refNumber);
  if (ref.size() < kRefWidth) ref.resize(kRefWidth, ' ');
  return ref + " " + LineAfterRef(record);
}

}  // namespace tavrin

/*
 * Converts directory entries and long descriptions between fixed-width byte records and structs of
 * strings. Encoding and decoding an entry both walk kEntryFields, so offset, width and member
 * agree in both directions. Text is cut or blank-filled on its way into a record and comes back
 * with the blanks still on it. The functions after the codecs turn single stored fields into the
 * forms used for comparing and showing, and leave the record as it is.
 */
#include "directory/records.h"

#include <algorithm>

#include "directory/entry_fields.h"

namespace tavrin {

namespace {

// The reference number follows the text fields of a tavrin.dat record.
constexpr std::size_t kRefAt = BbsRecord::kRefAt;
constexpr std::size_t kPhoneWidth = BbsRecord::kPhoneWidth;
constexpr std::size_t kDateWidth = BbsRecord::kDateWidth;

// The fields fill the record before its reference number, each byte held by one field.
constexpr bool FieldsTileTheRecord() {
  std::size_t covered = 0;
  for (const EntryField& f : kEntryFields) {
    if (f.at + f.width > kRefAt) return false;
    // Ranges are half open, so fields that only touch pass: bytes 0 to 19 and 20 to 34 give 0 < 35
    // but not 20 < 20.
    for (const EntryField& g : kEntryFields)
      if (&f != &g && f.at < g.at + g.width && g.at < f.at + f.width) return false;
    covered += f.width;
  }
  // Fields inside the range that do not overlap can add up to 99 only when they leave no gap.
  return covered == kRefAt;
}
static_assert(FieldsTileTheRecord(), "the entry fields must fill the record without overlap");

// A longdesc.dat record: the reference number, then three lines of 71 bytes.
constexpr std::size_t kDescRefAt = 0;
constexpr std::size_t kDescLinesAt = LongDescRecord::kLinesAt;

// There is no bounds check: at + width must lie inside the buffer. Exactly width bytes are
// written, so a neighbouring field is never touched.
void PutField(std::uint8_t* out, std::size_t at, std::string_view text, std::size_t width) {
  const std::string fitted = FitField(text, width);
  std::copy(fitted.begin(), fitted.end(), out + at);
}

// Assigns into the string's existing storage, so a record decoded again and again (a scan)
// allocates nothing after the first.
void GetField(const std::uint8_t* in, std::size_t at, std::size_t width, std::string& out) {
  out.assign(reinterpret_cast<const char*>(in + at), width);
}

// Integers are little-endian signed 16-bit.
void PutInt16(std::uint8_t* out, std::size_t at, std::int16_t value) {
  // Going through unsigned keeps the bit pattern of a negative number: -2 becomes 0xFFFE and is
  // stored as FE FF.
  const auto u = static_cast<std::uint16_t>(value);
  out[at] = static_cast<std::uint8_t>(u & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(u >> 8);
}

std::int16_t GetInt16(const std::uint8_t* in, std::size_t at) {
  // The bytes FE FF join to 65534, which the last cast turns back into -2.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(in[at] | in[at + 1] << 8));
}

}  // namespace

std::string FitField(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, std::min(text.size(), width)));
  // Only a short text grows here: "AB" at width 5 becomes "AB" and three blanks.
  out.resize(width, ' ');
  return out;
}

std::array<std::uint8_t, BbsRecord::kSize> EncodeBbsRecord(const BbsRecord& record) {
  std::array<std::uint8_t, BbsRecord::kSize> out{};
  std::uint8_t* p = out.data();
  // Text longer than its field is cut without notice, so decoding the result need not give back
  // the same strings.
  for (const EntryField& f : kEntryFields) PutField(p, f.at, record.*f.member, f.width);
  PutInt16(p, kRefAt, record.refNumber);
  return out;
}

BbsRecord DecodeBbsRecord(std::span<const std::uint8_t, BbsRecord::kSize> bytes) {
  BbsRecord r;
  DecodeBbsRecordInto(bytes, r);
  return r;
}

void DecodeBbsRecordInto(std::span<const std::uint8_t, BbsRecord::kSize> bytes, BbsRecord& r) {
  const std::uint8_t* p = bytes.data();
  for (const EntryField& f : kEntryFields) GetField(p, f.at, f.width, r.*f.member);
  r.refNumber = GetInt16(p, kRefAt);
}

std::array<std::uint8_t, LongDescRecord::kSize> EncodeLongDesc(const LongDescRecord& record) {
  std::array<std::uint8_t, LongDescRecord::kSize> out{};
  PutInt16(out.data(), kDescRefAt, record.refNumber);
  // The lines start at 2, 73 and 144, and the last ends at 215, the record's size.
  for (std::size_t i = 0; i < record.lines.size(); ++i)
    PutField(out.data(), kDescLinesAt + i * LongDescRecord::kLineWidth, record.lines[i],
             LongDescRecord::kLineWidth);
  return out;
}

LongDescRecord DecodeLongDesc(std::span<const std::uint8_t, LongDescRecord::kSize> bytes) {
  LongDescRecord r;
  r.refNumber = GetInt16(bytes.data(), kDescRefAt);
  for (std::size_t i = 0; i < r.lines.size(); ++i)
    GetField(bytes.data(), kDescLinesAt + i * LongDescRecord::kLineWidth,
             LongDescRecord::kLineWidth, r.lines[i]);
  return r;
}

// Overwrites only the two number bytes in place, so the text needs no decoding and encoding.
void SetStoredRefNumber(std::span<std::uint8_t, BbsRecord::kSize> entry, std::int16_t n) {
  PutInt16(entry.data(), kRefAt, n);
}

void SetStoredRefNumber(std::span<std::uint8_t, LongDescRecord::kSize> description,
                        std::int16_t n) {
  PutInt16(description.data(), kDescRefAt, n);
}

// The result points into the caller's bytes and must not outlive them. Trailing blanks stay, and a
// field of blanks gives an empty view.
std::string_view PhoneKey(std::string_view phoneField) {
  const std::size_t first = phoneField.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : phoneField.substr(first);
}

std::string ShownField(std::string_view field) {
  std::string out(field);
  for (char& c : out)
    if (IsControlByte(static_cast<unsigned char>(c))) c = ' ';
  return out;
}

std::string FormatPhone(std::string_view phone) {
  // Fitting to ten bytes first keeps positions 3 and 6 inside the string, as append throws when
  // its start is past the end. "5551234567" becomes "(555)123-4567".
  const std::string p = FitField(phone, kPhoneWidth);
  std::string out(1, '(');
  out.append(p, 0, 3);
  out += ')';
  out.append(p, 3, 3);
  out += '-';
  out.append(p, 6, 4);
  return out;
}

std::string FormatDateEntered(std::string_view date) {
  // Built in place: every part fits in the string's own small buffer, so an export that forms
  // the date of every entry allocates nothing for it.
  const std::string d = FitField(date, kDateWidth);
  std::string out(d, 0, 2);
  out += '/';
  out.append(d, 2, 2);
  out += '/';
  // Takes the year and all that follows it: "010295" with four blanks becomes "01/02/95" with four
  // blanks.
  out.append(d, 4);
  return out;
}

std::string InForm(std::string_view stored, FieldForm form) {
  switch (form) {
    case FieldForm::kPhone:
      return FormatPhone(stored);
    case FieldForm::kDate:
      return FormatDateEntered(stored);
    case FieldForm::kStored:
      break;
  }
  // A field in its stored form keeps its filling blanks.
  return std::string(stored);
}

}  // namespace tavrin

#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace tavrin {

// One entry of tavrin.dat: 101 bytes on disk. Text fields hold exactly their width in bytes
// (left-aligned, blank-filled) once encoded or decoded; SetField cuts and fills.
struct BbsRecord {
  static constexpr std::size_t kSize = 101;
  // Field widths in bytes.
  static constexpr std::size_t kNameWidth = 20;
  static constexpr std::size_t kCityWidth = 15;
  static constexpr std::size_t kStateWidth = 2;
  static constexpr std::size_t kMaxBaudWidth = 5;
  static constexpr std::size_t kPhoneWidth = 10;
  static constexpr std::size_t kBbsTypeWidth = 5;
  static constexpr std::size_t kEnteredByWidth = 32;
  static constexpr std::size_t kDateWidth = 10;
  // Field offsets in the record's bytes.
  static constexpr std::size_t kNameAt = 0;
  static constexpr std::size_t kCityAt = 20;
  static constexpr std::size_t kStateAt = 35;
  static constexpr std::size_t kMaxBaudAt = 37;
  static constexpr std::size_t kPhoneAt = 42;
  static constexpr std::size_t kBbsTypeAt = 52;
  static constexpr std::size_t kEnteredByAt = 57;
  static constexpr std::size_t kDateAt = 89;
  static constexpr std::size_t kRefAt = 99;
  std::string name;
  std::string city;
  std::string state;
  std::string maxBaud;
  std::string phone;  // 10 digits
  std::string bbsType;
  std::string enteredBy;
  std::string dateEntered;  // mmddyy and four blanks
  std::int16_t refNumber = 0;
};

// One extended description of longdesc.dat: 215 bytes on disk.
struct LongDescRecord {
  static constexpr std::size_t kSize = 215;
  static constexpr std::size_t kLineWidth = 71;
  // The reference number is at offset 0, the three lines from kLinesAt on.
  static constexpr std::size_t kLinesAt = 2;
  std::int16_t refNumber = 0;
  std::array<std::string, 3> lines;  // 71 each
};

// A stored field's text: without the blanks that fill it to its width. The blanks are passed
// over eight bytes a step, as an export takes every field of every entry so.
inline std::string_view StoredText(std::string_view field) {
  constexpr std::uint64_t kEightBlanks = 0x2020202020202020ULL;
  std::size_t end = field.size();
  for (; end >= 8; end -= 8) {
    std::uint64_t word;
    std::memcpy(&word, field.data() + end - 8, 8);
    if (word != kEightBlanks) break;
  }
  while (end > 0 && field[end - 1] == ' ') --end;
  return field.substr(0, end);
}

// Cuts text to width bytes or fills it with blanks up to width.
std::string FitField(std::string_view text, std::size_t width);

// The one place that knows the record layouts.
std::array<std::uint8_t, BbsRecord::kSize> EncodeBbsRecord(const BbsRecord& record);
BbsRecord DecodeBbsRecord(std::span<const std::uint8_t, BbsRecord::kSize> bytes);
// The text fields of a stored entry as views into its bytes, for scans that test every entry
// and decode only the matches.
struct BbsRecordView {
  std::string_view name, city, state, maxBaud, phone, bbsType, enteredBy, dateEntered;
};
// Inline, so that a scan's test of one field costs only that field's bytes.
inline BbsRecordView ViewBbsRecord(std::span<const std::uint8_t, BbsRecord::kSize> bytes) {
  const char* p = reinterpret_cast<const char*>(bytes.data());
  using R = BbsRecord;
  return {{p + R::kNameAt, R::kNameWidth},           {p + R::kCityAt, R::kCityWidth},
          {p + R::kStateAt, R::kStateWidth},         {p + R::kMaxBaudAt, R::kMaxBaudWidth},
          {p + R::kPhoneAt, R::kPhoneWidth},         {p + R::kBbsTypeAt, R::kBbsTypeWidth},
          {p + R::kEnteredByAt, R::kEnteredByWidth}, {p + R::kDateAt, R::kDateWidth}};
}
// The reference number a stored entry or description carries, read from and written into its
// bytes (little-endian, signed 16-bit).
// Inline, as every scan of a whole directory reads them for each record.
inline std::int16_t StoredRefNumber(std::span<const std::uint8_t, BbsRecord::kSize> entry) {
  const std::uint8_t* p = entry.data() + BbsRecord::kRefAt;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}
inline std::int16_t StoredRefNumber(
    std::span<const std::uint8_t, LongDescRecord::kSize> description) {
  const std::uint8_t* p = description.data();
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}
void SetStoredRefNumber(std::span<std::uint8_t, BbsRecord::kSize> entry, std::int16_t n);
void SetStoredRefNumber(std::span<std::uint8_t, LongDescRecord::kSize> description, std::int16_t n);
// The phone as the duplicate test compares it with ten typed digits: the stored field without
// its leading blanks.
std::string_view PhoneKey(std::string_view phoneField);
// The same into an existing record, reusing its strings' storage.
void DecodeBbsRecordInto(std::span<const std::uint8_t, BbsRecord::kSize> bytes, BbsRecord& out);
std::array<std::uint8_t, LongDescRecord::kSize> EncodeLongDesc(const LongDescRecord& record);
LongDescRecord DecodeLongDesc(std::span<const std::uint8_t, LongDescRecord::kSize> bytes);

// True for the bytes a terminal acts on instead of showing: below 32, and 127. Bytes 128..255
// are code page 437 characters.
constexpr bool IsControlByte(unsigned char c) {
  return c < 32 || c == 127;
}
// A stored field as it is shown to a caller or written to the list file: every control byte
// becomes a blank, so a file written by another program cannot reach a terminal with live
// escape sequences. The door's own writes hold none, so their fields show unchanged.
std::string ShownField(std::string_view field);

// "(aaa)bbb-cccc" from the 10-digit phone field.
std::string FormatPhone(std::string_view phone);
// "mm/dd/yy" and the field's four trailing blanks from the 10-byte date field.
std::string FormatDateEntered(std::string_view date);

}  // namespace tavrin

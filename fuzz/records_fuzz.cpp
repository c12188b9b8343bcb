// The directory's fixed records and files. The first input byte chooses: 0 a tavrin.dat record,
// 1 a longdesc.dat record (decoding then encoding gives the same bytes; the formatted texts
// keep their lengths: the phone 13, the date 12 (its 10 bytes and two slashes), the listing
// line 78), 2 the files themselves with any contents (the counts are whole records,
// every read stays inside the file, and a description lookup finds what the file holds).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/listing.h"
#include "directory/data_file.h"
#include "directory/records.h"
#include "drivers/failure.h"
#include "fuzz_support.h"

namespace {

using namespace tavrin;
using fuzz::Expect;
using fuzz::FailureCode;

// The input's bytes cut or zero-filled to n.
template <std::size_t N>
std::array<std::uint8_t, N> Exactly(std::string_view bytes) {
  std::array<std::uint8_t, N> out{};
  std::memcpy(out.data(), bytes.data(), std::min(N, bytes.size()));
  return out;
}

bool Blank(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

void CheckBbsRecord(std::string_view bytes) {
  const auto raw = Exactly<BbsRecord::kSize>(bytes);
  const BbsRecord record = DecodeBbsRecord(raw);
  Expect(EncodeBbsRecord(record) == raw);
  Expect(record.name.size() == 20 && record.city.size() == 15 && record.state.size() == 2 &&
         record.maxBaud.size() == 5 && record.phone.size() == 10 && record.bbsType.size() == 5 &&
         record.enteredBy.size() == 32 && record.dateEntered.size() == 10);
  Expect(FormatPhone(record.phone).size() == 13);
  Expect(FormatDateEntered(record.dateEntered).size() == 12);
  Expect(FormatListingLine(record).size() == 78);

  // The views a search tests are the decoded fields, and decoding into a record that held
  // another entry gives the same as decoding afresh.
  const BbsRecordView view = ViewBbsRecord(raw);
  Expect(view.name == record.name && view.city == record.city && view.state == record.state &&
         view.maxBaud == record.maxBaud && view.phone == record.phone &&
         view.bbsType == record.bbsType);
  BbsRecord reused;
  reused.name = std::string(100, 'x');
  reused.enteredBy = "A";
  reused.refNumber = 99;
  DecodeBbsRecordInto(raw, reused);
  Expect(EncodeBbsRecord(reused) == raw && reused.name == record.name &&
         reused.enteredBy == record.enteredBy && reused.dateEntered == record.dateEntered);

  // Fields of any length, as a form could hand them over, are cut or filled on the way out.
  BbsRecord loose;
  const std::size_t third = bytes.size() / 3;
  loose.name = bytes.substr(0, third);
  loose.city = bytes.substr(third, third);
  loose.phone = bytes.substr(2 * third);
  loose.refNumber = record.refNumber;
  const BbsRecord back = DecodeBbsRecord(EncodeBbsRecord(loose));
  Expect(back.name == FitField(loose.name, 20) && back.city == FitField(loose.city, 15) &&
         back.phone == FitField(loose.phone, 10) && back.state == "  " &&
         back.refNumber == loose.refNumber);
  Expect(FormatPhone(bytes).size() == 13 && FormatDateEntered(bytes).size() == 12);
  Expect(FormatListingLine(loose).size() == 78);
}

void CheckLongDesc(std::string_view bytes) {
  const auto raw = Exactly<LongDescRecord::kSize>(bytes);
  const LongDescRecord record = DecodeLongDesc(raw);
  Expect(EncodeLongDesc(record) == raw);
  for (const std::string& line : record.lines) Expect(line.size() == LongDescRecord::kLineWidth);
}

// Record n of a file's bytes.
std::string_view RecordAt(std::string_view file, std::size_t size, std::int32_t n) {
  return file.substr(static_cast<std::size_t>(n - 1) * size, size);
}

void CheckRecordFile(const char* name, std::string_view contents, std::size_t size,
                     std::string_view order) {
  RecordFile file(name, size);
  const std::int32_t count = file.Open();
  Expect(count == static_cast<std::int32_t>(contents.size() / size) && file.Count() == count);
  std::string buffer(size, '\0');
  auto* out = reinterpret_cast<std::uint8_t*>(buffer.data());
  Expect(FailureCode([&] { file.Read(0, out); }) == kErrBadRecordNumber);
  Expect(FailureCode([&] { file.Read(count + 1, out); }) == kErrBadRecordNumber);
  // Every record in turn, then jumps taken from the input, across the read blocks.
  for (std::int32_t n = 1; n <= count; ++n) {
    file.Read(n, out);
    Expect(buffer == RecordAt(contents, size, n));
    Expect(std::string_view(reinterpret_cast<const char*>(file.View(n)), size) == buffer);
  }
  for (std::size_t i = 0; i + 1 < order.size() && count > 0; i += 2) {
    const std::int32_t n =
        (static_cast<std::uint8_t>(order[i]) << 8 | static_cast<std::uint8_t>(order[i + 1])) %
            count +
        1;
    file.Read(n, out);
    Expect(buffer == RecordAt(contents, size, n));
  }
  file.Close();
  Expect(!file.IsOpen() && FailureCode([&] { file.Read(1, out); }) == kErrBadRecordNumber);
}

void CheckLookup(const std::vector<LongDescRecord>& descs, std::int32_t n) {
  const auto count = static_cast<std::int32_t>(descs.size());
  const LongDescLookup found = FindLongDesc(n);
  if (n < 1 || n > count) {
    Expect(found.kind == LongDescLookup::Kind::kOutOfRange);
    return;
  }
  // The record at n when it carries n, else the first record that does.
  const LongDescRecord* match = descs[n - 1].refNumber == n ? &descs[n - 1] : nullptr;
  for (std::size_t i = 0; i < descs.size() && match == nullptr; ++i)
    if (descs[i].refNumber == n) match = &descs[i];
  if (match == nullptr || Blank(match->lines[0])) {
    Expect(found.kind == LongDescLookup::Kind::kNotAvailable);
    return;
  }
  Expect(found.kind == LongDescLookup::Kind::kFound && found.lines == match->lines);
}

// Input: one byte r, two bytes s, then the file bytes: tavrin.dat is the first s % length of
// them and longdesc.dat the rest; when r has its top bit set each is repeated r % 64 + 1 times,
// so that a file can reach past one read block. The input's last bytes give the jumps of the reads
// and the lookups.
void CheckFiles(std::string_view bytes) {
  if (bytes.size() < 3) return;
  const auto r = static_cast<std::uint8_t>(bytes[0]);
  const std::size_t repeat = (r & 0x80) != 0 ? r % 64 + 1 : 1;
  const std::size_t split =
      static_cast<std::uint8_t>(bytes[1]) << 8 | static_cast<std::uint8_t>(bytes[2]);
  const std::string_view body = bytes.substr(3);
  const std::size_t cut = body.empty() ? 0 : split % (body.size() + 1);
  std::string entries, descs;
  for (std::size_t i = 0; i < repeat; ++i) {
    entries += body.substr(0, cut);
    descs += body.substr(cut);
  }
  fuzz::Scratch().Write(kDataFileName, entries);
  fuzz::Scratch().Write(kLongDescFileName, descs);
  const std::string_view order = body.substr(body.size() - std::min<std::size_t>(body.size(), 16));

  CheckRecordFile(kDataFileName, entries, BbsRecord::kSize, order);
  CheckRecordFile(kLongDescFileName, descs, LongDescRecord::kSize, order);

  DataFile data;
  const std::int32_t count = data.OpenDataFile();
  BbsRecord scanned;
  for (std::int32_t n = 1; n <= count; ++n) {
    const auto expected = Exactly<BbsRecord::kSize>(RecordAt(entries, BbsRecord::kSize, n));
    Expect(EncodeBbsRecord(data.ReadEntry(n)) == expected);
    const auto bytes = data.EntryBytes(n);
    Expect(std::equal(bytes.begin(), bytes.end(), expected.begin()));
    data.ReadEntryInto(n, scanned);
    Expect(EncodeBbsRecord(scanned) == expected);
  }
  data.Close();

  std::vector<LongDescRecord> decoded;
  for (std::size_t at = 0; at + LongDescRecord::kSize <= descs.size(); at += LongDescRecord::kSize)
    decoded.push_back(DecodeLongDesc(Exactly<LongDescRecord::kSize>(descs.substr(at))));
  const auto descCount = static_cast<std::int32_t>(decoded.size());
  Expect(LongDescCount() == descCount);
  for (std::int32_t n : {-1, 0, 1, 2, descCount, descCount + 1}) CheckLookup(decoded, n);
  for (std::size_t i = 0; i + 1 < order.size(); i += 2) {
    const auto n = static_cast<std::int16_t>(static_cast<std::uint8_t>(order[i]) << 8 |
                                             static_cast<std::uint8_t>(order[i + 1]));
    CheckLookup(decoded, n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The record files are opened by name in the working directory, as the door does.
  const fuzz::InScratch inScratch;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
    case 0:
      CheckBbsRecord(rest);
      break;
    case 1:
      CheckLongDesc(rest);
      break;
    default:
      CheckFiles(rest);
      break;
  }
  return 0;
}

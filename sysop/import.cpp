#include "sysop/import.h"

#include <array>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/data_file.h"
#include "app/records.h"
#include "door/errors.h"
#include "sysop/entry_values.h"
#include "sysop/export.h"
#include "sysop/failure.h"
#include "sysop/text.h"

namespace tavrin::sysop {

namespace {

constexpr std::size_t kColumns = std::size(kExportColumns);

// One board as the file gives it, its fields in the order of kExportColumns (UTF-8), or why
// the file's record cannot be one.
struct Given {
  std::vector<std::string> fields;
  bool described = true;  // JSON's null description: none to store
  std::string problem;
};

// RFC 4180 records: fields split at commas, quoted fields with doubled quotes and line breaks
// inside, records ending in CR LF or LF; blank lines between records are skipped.
std::vector<std::vector<std::string>> CsvRecords(std::string_view text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false;
  bool fieldStarted = false;
  auto endRecord = [&] {
    if (fieldStarted || !record.empty()) {
      record.push_back(std::move(field));
      records.push_back(std::move(record));
    }
    record.clear();
    field.clear();
    fieldStarted = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
      continue;
    }
    if (c == '"' && field.empty()) {
      quoted = true;
      fieldStarted = true;
    } else if (c == ',') {
      record.push_back(std::move(field));
      field.clear();
      fieldStarted = true;
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // the record ends at the LF
    } else if (c == '\n') {
      endRecord();
    } else {
      field += c;
      fieldStarted = true;
    }
  }
  if (quoted) throw UsageError{"the file is not a CSV export: a quoted field never ends"};
  endRecord();
  return records;
}

std::vector<Given> FromCsv(std::string_view text) {
  std::vector<std::vector<std::string>> records = CsvRecords(text);
  const std::vector<std::string> header(std::begin(kExportColumns), std::end(kExportColumns));
  if (records.empty() || records.front() != header)
    throw UsageError{"the file is neither a CSV export (its header line) nor a JSON export"};
  std::vector<Given> given;
  for (std::size_t i = 1; i < records.size(); ++i) {
    Given g;
    if (records[i].size() != kColumns) {
      g.problem = "it has " + std::to_string(records[i].size()) + " fields, not " +
                  std::to_string(kColumns);
    }
    g.fields = std::move(records[i]);
    given.push_back(std::move(g));
  }
  return given;
}

std::vector<Given> FromJson(std::string_view text) {
  nlohmann::json all;
  try {
    all = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    throw UsageError{std::string("the file is not a JSON export: ") + e.what()};
  }
  if (!all.is_array()) throw UsageError{"the file is not a JSON export: not an array"};
  std::vector<Given> given;
  for (const nlohmann::json& j : all) {
    Given g;
    g.fields.assign(kColumns, "");
    if (!j.is_object()) {
      g.problem = "it is not an object";
      given.push_back(std::move(g));
      continue;
    }
    // ref (column 0) is not read: the append gives the number.
    for (std::size_t c = 1; c < kColumns - 3 && g.problem.empty(); ++c) {
      const auto it = j.find(kExportColumns[c]);
      if (it == j.end() || !it->is_string()) {
        g.problem = std::string("it has no text \"") + kExportColumns[c] + "\"";
      } else {
        g.fields[c] = it->get<std::string>();
      }
    }
    const auto desc = j.find("description");
    if (desc == j.end() || desc->is_null()) {
      g.described = false;
    } else if (!desc->is_array() || desc->size() > 3) {
      if (g.problem.empty()) g.problem = "its description is not a list of up to three lines";
    } else {
      for (std::size_t line = 0; line < desc->size(); ++line) {
        if (!(*desc)[line].is_string()) {
          if (g.problem.empty()) g.problem = "its description is not a list of up to three lines";
        } else {
          g.fields[kColumns - 3 + line] = (*desc)[line].get<std::string>();
        }
      }
    }
    given.push_back(std::move(g));
  }
  return given;
}

// The entry and description the add form would store for a given board; the problem when it
// would refuse it.
struct Checked {
  BbsRecord entry;
  std::optional<LongDescRecord> description;
  std::string problem;
};

Checked Check(const Given& g) {
  Checked c;
  if (!g.problem.empty()) {
    c.problem = g.problem;
    return c;
  }
  struct Field {
    std::size_t column;
    FieldValue (*value)(std::string_view);
    std::string BbsRecord::*field;
  };
  const Field fields[] = {
      {1, NameValue, &BbsRecord::name},           {2, CityValue, &BbsRecord::city},
      {3, StateValue, &BbsRecord::state},         {4, PhoneValue, &BbsRecord::phone},
      {5, SpeedValue, &BbsRecord::maxBaud},       {6, SoftwareValue, &BbsRecord::bbsType},
      {7, EnteredByValue, &BbsRecord::enteredBy}, {8, DateEnteredValue, &BbsRecord::dateEntered},
  };
  for (const Field& f : fields) {
    FieldValue v = f.value(g.fields[f.column]);
    if (!v.stored) {
      c.problem = v.problem;
      return c;
    }
    c.entry.*f.field = *v.stored;
  }
  if (g.described) {
    LongDescRecord d;
    for (std::size_t line = 0; line < 3; ++line) {
      FieldValue v = DescriptionLineValue(g.fields[kColumns - 3 + line]);
      if (!v.stored) {
        c.problem = v.problem;
        return c;
      }
      d.lines[line] = *v.stored;
    }
    c.description = d;
  }
  return c;
}

std::string Label(std::size_t index, const Given& g) {
  std::string label = "entry " + std::to_string(index + 1);
  if (g.fields.size() > 1 && !g.fields[1].empty()) {
    std::string name = g.fields[1];
    for (char& ch : name)
      if (IsControlByte(static_cast<unsigned char>(ch))) ch = ' ';
    label += " (" + name + ")";
  }
  return label;
}

// The phones on file now, as the form compares them.
std::unordered_set<std::string> PhonesOnFile() {
  const HeldRecordFile held(kDataFileName, HeldRecordFile::Lock::kShared);
  const std::string bytes = held.ReadAll();
  std::unordered_set<std::string> phones;
  for (std::size_t at = 0; at + BbsRecord::kSize <= bytes.size(); at += BbsRecord::kSize) {
    const auto* entry = reinterpret_cast<const std::uint8_t*>(bytes.data()) + at;
    phones.emplace(PhoneKey(
        ViewBbsRecord(std::span<const std::uint8_t, BbsRecord::kSize>(entry, BbsRecord::kSize))
            .phone));
  }
  return phones;
}

}  // namespace

int ImportCommand(const std::string& path, bool dryRun, std::ostream& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError{"cannot read " + path};
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  const std::vector<Given> given =
      start != std::string::npos && text[start] == '[' ? FromJson(text) : FromCsv(text);

  // Every board is checked before a file is locked; then the boards that pass go in under one
  // hold of the door's locks, each tested against the phones on file as the door's append tests.
  std::vector<Checked> checked;
  checked.reserve(given.size());
  std::unordered_set<std::string> seen;
  for (const Given& g : given) {
    Checked c = Check(g);
    if (c.problem.empty() && !seen.insert(c.entry.phone).second)
      c.problem = "the phone " + c.entry.phone + " comes twice in the file";
    checked.push_back(std::move(c));
  }

  std::size_t imported = 0;
  std::size_t refused = 0;
  const char* refusing = dryRun ? "would refuse " : "refused ";
  auto onFile = [](const Checked& c) {
    return "the phone " + c.entry.phone + " is already on file";
  };
  auto report = [&](std::size_t i) {
    if (checked[i].problem.empty()) {
      ++imported;
      return;
    }
    out << refusing << Label(i, given[i]) << ": " << checked[i].problem << '\n';
    ++refused;
  };
  if (dryRun) {
    const std::unordered_set<std::string> phones = PhonesOnFile();
    for (std::size_t i = 0; i < checked.size(); ++i) {
      if (checked[i].problem.empty() && phones.count(checked[i].entry.phone) != 0)
        checked[i].problem = onFile(checked[i]);
      report(i);
    }
  } else {
    std::size_t i = 0;
    try {
      DirectoryAppend directory;
      for (; i < checked.size(); ++i) {
        Checked& c = checked[i];
        if (c.problem.empty() && !directory.Append(c.entry, c.description)) c.problem = onFile(c);
        report(i);
      }
    } catch (const RuntimeFailure& f) {
      out << "imported " << imported << " entries before the failure\n";
      throw CommandFailure{DescribeDoorFailure(f.code)};
    }
  }
  out << (dryRun ? "would import " : "imported ") << imported << " entries; " << refusing << refused
      << '\n';
  return refused == 0 ? 0 : 1;
}

}  // namespace tavrin::sysop

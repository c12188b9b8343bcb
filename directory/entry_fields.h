#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "directory/entry_rules.h"
#include "directory/records.h"

namespace tavrin {

// The text fields of a directory entry, each declared once: where it stands in the record, what
// it is called, what a value of it may be and how it is shown. The record's encoding, the sysop's
// list, show, check, repair, edit, export and import all walk this table, in its order (the
// order the exports give the fields in); a field added here reaches every one of them.

// What a field's value may be: free text (by the row's limits), a state, a phone of ten digits,
// a code of one of the form's menus, or a date.
enum class FieldRule { kText, kState, kPhone, kMenu, kDate };

// How a field's stored text is given to a reader: as it is stored, a phone as (aaa)bbb-cccc, a
// date as mm/dd/yy.
enum class FieldForm { kStored, kPhone, kDate };

struct EntryField {
  std::string BbsRecord::*member;
  std::size_t at;     // offset in the record's bytes
  std::size_t width;  // bytes on disk
  const char* name;   // in check's problems and repair's changes: "entered by"
  const char* key;    // the exports' column and key, which import reads back: "entered_by"
  const char* label;  // in the view of one entry: "Entered By"
  FieldRule rule;
  // A refused value is named so: "the name of who added it ...".
  const char* what;
  // Under FieldRule::kText: the longest text taken, whether under the add form's rules only what
  // its line input takes is allowed, and whether the form needs a text.
  std::size_t maxLength = 0;
  bool lineInput = false;
  bool required = false;
  std::span<const MenuChoice> choices = {};  // under FieldRule::kMenu
  FieldForm shown = FieldForm::kStored;      // in the list, the view of one entry
  FieldForm exported = FieldForm::kStored;   // in the CSV and JSON exports
  // The sysop's edit option that changes it ("entered-by"), its help and the kind of value.
  const char* option = "";
  const char* help = "";
  const char* valueName = "";
};

inline constexpr EntryField kEntryFields[] = {
    {&BbsRecord::name, BbsRecord::kNameAt, BbsRecord::kNameWidth, "name", "name", "BBS Name", FieldRule::kText, "name",
     BbsRecord::kNameWidth, true, true, {}, FieldForm::kStored, FieldForm::kStored, "name",
     "BBS name (up to 20 characters)"},
    {&BbsRecord::city, BbsRecord::kCityAt, BbsRecord::kCityWidth, "city", "city", "City", FieldRule::kText, "city",
     BbsRecord::kCityWidth, true, true, {}, FieldForm::kStored, FieldForm::kStored, "city",
     "City (up to 15 characters)"},
    {&BbsRecord::state, BbsRecord::kStateAt, BbsRecord::kStateWidth, "state", "state", "State", FieldRule::kState, "state",
     BbsRecord::kStateWidth, true, false, {}, FieldForm::kStored, FieldForm::kStored, "state",
     "Two letters A-Z"},
    {&BbsRecord::phone, BbsRecord::kPhoneAt, BbsRecord::kPhoneWidth, "phone", "phone", "Phone Number", FieldRule::kPhone,
     "phone", BbsRecord::kPhoneWidth, false, true, {}, FieldForm::kPhone, FieldForm::kStored, "phone",
     "Ten digits, not already on file: 5415550178, (541) 555-0178, 541-555-0178, +1 541 555 "
     "0178",
     "<number>"},
    {&BbsRecord::maxBaud, BbsRecord::kMaxBaudAt, BbsRecord::kMaxBaudWidth, "speed", "max_baud", "Max Baud",
     FieldRule::kMenu, "speed", BbsRecord::kMaxBaudWidth, false, true, kSpeedChoices, FieldForm::kStored,
     FieldForm::kStored, "speed", "300 1200 2400 4800 9600 19200 14400 38400 V32", "<code>"},
    {&BbsRecord::bbsType, BbsRecord::kBbsTypeAt, BbsRecord::kBbsTypeWidth, "software", "bbs_type", "BBS Type",
     FieldRule::kMenu, "software", BbsRecord::kBbsTypeWidth, false, true, kSoftwareChoices,
     FieldForm::kStored, FieldForm::kStored, "software", "GAP WCAT PCB RBBS QBBS WWIV OTHER",
     "<code>"},
    {&BbsRecord::enteredBy, BbsRecord::kEnteredByAt, BbsRecord::kEnteredByWidth, "entered by", "entered_by", "Entered By",
     FieldRule::kText, "name of who added it", BbsRecord::kEnteredByWidth, false, true, {},
     FieldForm::kStored, FieldForm::kStored, "entered-by", "Who added it (up to 32 characters)",
     "<text>"},
    {&BbsRecord::dateEntered, BbsRecord::kDateAt, BbsRecord::kDateWidth, "date entered", "date_entered", "Date Entered",
     FieldRule::kDate, "date entered", BbsRecord::kDateWidth, false, false, {}, FieldForm::kDate,
     FieldForm::kDate, "date",
     "The day it was added: mm/dd/yy, mm/dd/yyyy, dd.mm.yyyy or yyyy-mm-dd; \"\" for today",
     "<date>"},
};
inline constexpr std::size_t kEntryFieldCount = std::size(kEntryFields);

// The fields in the order they stand in the record's bytes, for what reads a record front to back
// (check's problems, repair's changes).
constexpr std::array<const EntryField*, kEntryFieldCount> FieldsByOffset() {
  std::array<const EntryField*, kEntryFieldCount> order{};
  for (std::size_t i = 0; i < kEntryFieldCount; ++i) {
    std::size_t j = i;
    for (; j > 0 && order[j - 1]->at > kEntryFields[i].at; --j) order[j] = order[j - 1];
    order[j] = &kEntryFields[i];
  }
  return order;
}
inline constexpr std::array<const EntryField*, kEntryFieldCount> kFieldsByOffset = FieldsByOffset();

// A field's bytes in a stored entry.
inline std::string_view FieldBytes(std::span<const std::uint8_t, BbsRecord::kSize> entry,
                                   const EntryField& field) {
  return {reinterpret_cast<const char*>(entry.data()) + field.at, field.width};
}

// The field's stored text in the given form (FormatPhone, FormatDateEntered); stored text as it
// is.
std::string InForm(std::string_view stored, FieldForm form);

}  // namespace tavrin

#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "directory/entry_fields.h"
#include "directory/records.h"

namespace tavrin::sysop {

// One field's value given in UTF-8 (on the command line, in an imported file) as it is to be
// stored, blank-filled to the field's width, or why it is refused. A text longer than its field
// is refused, never cut; a refusal quotes the value it refused.
struct FieldValue {
  std::optional<std::string> stored;
  std::string problem;  // when stored is empty: "the state \"Texas\" is not two letters A-Z", ...
};

// The rules a value is held to. kAddForm: the add form's own (app/entry_rules.h), for edit: only
// the characters the form's line input takes, a name, a city and who added it not empty, a state
// of two letters A-Z. kStored: what a stored entry may hold and check accepts, for import, so
// that an export of any directory check passes comes back as it was: any character of code page
// 437 but a control, empty texts, a state of any two characters (letters raised, as the form
// raises them).
enum class ValueRules { kAddForm, kStored };

FieldValue NameValue(std::string_view utf8, ValueRules rules);
FieldValue CityValue(std::string_view utf8, ValueRules rules);
FieldValue StateValue(std::string_view utf8, ValueRules rules);
// Ten digits, also in the common writings: (541) 555-0178, (541)555-0178, 541-555-0178,
// 541.555.0178, +1 541 555 0178, 1-541-555-0178.
FieldValue PhoneValue(std::string_view utf8);
// A code of the menu in any letter case.
FieldValue SpeedValue(std::string_view utf8);
FieldValue SoftwareValue(std::string_view utf8);
// Who added the entry (the caller's name from the drop file: any character but a control), at
// most 32 characters.
FieldValue EnteredByValue(std::string_view utf8, ValueRules rules);

// A day of the calendar; the date an entry is stored with.
struct CalendarDay {
  int year = 0;  // four digits
  int month = 0;
  int day = 0;
};
// Today by the local clock, as the door dates a board.
CalendarDay Today();
// The date an entry was added: mm/dd/yy as export writes it, also m/d/yy, mm/dd/yyyy,
// dd.mm.yyyy (day first, with dots, as in Germany) and yyyy-mm-dd; a day the calendar has; a
// four-digit year from 1970 to 2069, the years a two-digit year stands for (00 to 69 are read as
// 20xx). An empty date is today.
FieldValue DateEnteredValue(std::string_view utf8, const CalendarDay& today);

// A description line: at most 71 characters, the longest a change in the editor can make; any
// character of code page 437 but a control.
FieldValue DescriptionLineValue(std::string_view utf8);
// A description of up to three lines from the texts given, each split at its line breaks;
// lines not given are blank. The problems, every one, when it is refused.
struct DescriptionValue {
  std::optional<std::array<std::string, 3>> lines;
  std::vector<std::string> problems;
};
DescriptionValue DescriptionLinesValue(const std::vector<std::string>& texts);

// A value of any field of the table, by the field's rule: what edit and import take.
FieldValue ValueOf(const EntryField& field, std::string_view utf8, ValueRules rules,
                   const CalendarDay& today);

// The date field as export writes it: mm/dd/yy.
std::string DateEnteredText(std::string_view field);

}  // namespace tavrin::sysop

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::sysop {

// One field's value given in UTF-8 (on the command line, in an imported file) as the add form
// would store it, blank-filled to the field's width, or why the form would not take it. The
// rules are the form's own (app/entry_rules.h): texts cut to the form's lengths, the state two
// characters raised to upper case, ten phone digits, codes the menus offer.
struct FieldValue {
  std::optional<std::string> stored;
  std::string problem;  // when stored is empty: "the state must be two characters", ...
};

FieldValue NameValue(std::string_view utf8);
FieldValue CityValue(std::string_view utf8);
FieldValue StateValue(std::string_view utf8);
FieldValue PhoneValue(std::string_view utf8);
FieldValue SpeedValue(std::string_view utf8);
FieldValue SoftwareValue(std::string_view utf8);
// Who added the entry and when (the caller's name and the day; an imported entry keeps its
// own): cut to 32, and mm/dd/yy.
FieldValue EnteredByValue(std::string_view utf8);
FieldValue DateEnteredValue(std::string_view utf8);
// A description line: at most 71 characters, the longest a change in the editor can make.
FieldValue DescriptionLineValue(std::string_view utf8);

// The date field as export writes it: mm/dd/yy.
std::string DateEnteredText(std::string_view field);

}  // namespace tavrin::sysop

#include "sysop/entry_values.h"

#include <string>

#include "app/entry_rules.h"
#include "app/records.h"
#include "drivers/ascii.h"
#include "sysop/text.h"

namespace tavrin::sysop {

namespace {

FieldValue Refused(std::string problem) {
  return {std::nullopt, std::move(problem)};
}

// The text in code page 437, as line input leaves it: at most maxLength characters (the form
// takes no more), trailing blanks removed; then blank-filled to the field's width.
// A text the caller typed at the form also holds only what line input takes; the name of who
// added the entry comes from the drop file and holds any character but a control.
FieldValue TextValue(std::string_view utf8, const char* what, std::size_t maxLength,
                     std::size_t width, bool typed = true) {
  Cp437Text text = FromUtf8(utf8);
  if (!text.bytes) return Refused(std::string("the ") + what + " " + text.problem);
  for (char c : *text.bytes)
    if (typed && !IsLineInputCharacter(static_cast<unsigned char>(c)))
      return Refused(std::string("the ") + what + " holds a character the add form does not take");
  std::string_view cut = *text.bytes;
  cut = WithoutTrailingBlanks(cut.substr(0, std::min(cut.size(), maxLength)));
  return {FitField(cut, width), ""};
}

std::string CodesOf(std::span<const MenuChoice> choices) {
  std::string codes;
  for (const MenuChoice& c : choices) {
    if (c.code.empty()) continue;
    if (!codes.empty()) codes += ", ";
    codes += c.code;
  }
  return codes;
}

FieldValue CodeValue(std::string_view utf8, std::span<const MenuChoice> choices, const char* what,
                     std::size_t width) {
  const MenuChoice* choice = ChoiceOfCode(choices, utf8);
  if (choice == nullptr)
    return Refused("\"" + std::string(utf8) + "\" is not a choice of the " + what + " menu (" +
                   CodesOf(choices) + ")");
  return {FitField(choice->code, width), ""};
}

bool Digits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return !text.empty();
}

}  // namespace

FieldValue NameValue(std::string_view utf8) {
  return TextValue(utf8, "name", kNameLength, BbsRecord::kNameWidth);
}

FieldValue CityValue(std::string_view utf8) {
  return TextValue(utf8, "city", kCityLength, BbsRecord::kCityWidth);
}

FieldValue StateValue(std::string_view utf8) {
  FieldValue v = TextValue(utf8, "state", kStateLength, BbsRecord::kStateWidth);
  if (!v.stored) return v;
  if (WithoutTrailingBlanks(*v.stored).size() < kStateLength)
    return Refused("the state must be two characters");
  for (char& c : *v.stored) c = ascii::ToUpper(c);
  return v;
}

FieldValue PhoneValue(std::string_view utf8) {
  if (!IsPhoneNumber(utf8)) return Refused("the phone must be ten digits");
  return {std::string(utf8), ""};
}

FieldValue SpeedValue(std::string_view utf8) {
  return CodeValue(utf8, kSpeedChoices, "speed", BbsRecord::kMaxBaudWidth);
}

FieldValue SoftwareValue(std::string_view utf8) {
  return CodeValue(utf8, kSoftwareChoices, "software", BbsRecord::kBbsTypeWidth);
}

FieldValue EnteredByValue(std::string_view utf8) {
  return TextValue(utf8, "name of who added it", BbsRecord::kEnteredByWidth,
                   BbsRecord::kEnteredByWidth, false);
}

FieldValue DateEnteredValue(std::string_view utf8) {
  const bool shaped = utf8.size() == 8 && utf8[2] == '/' && utf8[5] == '/' &&
                      Digits(utf8.substr(0, 2)) && Digits(utf8.substr(3, 2)) &&
                      Digits(utf8.substr(6, 2));
  if (!shaped) return Refused("the date entered must be mm/dd/yy");
  const int month = std::stoi(std::string(utf8.substr(0, 2)));
  const int day = std::stoi(std::string(utf8.substr(3, 2)));
  if (month < 1 || month > 12 || day < 1 || day > 31)
    return Refused("the date entered must be mm/dd/yy");
  return {std::string(utf8.substr(0, 2)) + std::string(utf8.substr(3, 2)) +
              std::string(utf8.substr(6, 2)) + "    ",
          ""};
}

FieldValue DescriptionLineValue(std::string_view utf8) {
  Cp437Text text = FromUtf8(utf8);
  if (!text.bytes) return Refused("a description line " + text.problem);
  if (WithoutTrailingBlanks(*text.bytes).size() > LongDescRecord::kLineWidth)
    return Refused("a description line is longer than 71 characters");
  return {FitField(*text.bytes, LongDescRecord::kLineWidth), ""};
}

std::string DateEnteredText(std::string_view field) {
  return ToUtf8(WithoutTrailingBlanks(FormatDateEntered(field)));
}

}  // namespace tavrin::sysop

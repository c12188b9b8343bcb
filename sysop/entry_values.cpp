/*
 * Turns UTF-8 text given for an entry's fields or description into the blank-filled form the
 * records store, or into a message saying why it is refused. ValueOf picks the check by the
 * field's rule, and the named functions do the same for single fields. Text goes through
 * TextValue, menu codes through CodeValue, and state, phone and date have checks of their own. A
 * FieldValue has either its stored text or a problem, so callers test stored before using it. No
 * function here opens a directory file, which lets edit check everything first.
 */
#include "sysop/entry_values.h"

#include <ctime>
#include <string>

#include "directory/entry_rules.h"
#include "directory/records.h"
#include "drivers/ascii.h"
#include "sysop/text.h"

namespace tavrin::sysop {

namespace {

// Leaves stored unset, which is how callers recognise a refusal.
FieldValue Refused(std::string problem) {
  return {std::nullopt, std::move(problem)};
}

// The text in code page 437 without its trailing blanks (line input leaves none), at most
// maxLength characters, then blank-filled to the field's width. Under the add form's rules it
// holds only what line input takes and, where the form needs one, is not empty.
FieldValue TextValue(std::string_view utf8, const char* what, std::size_t maxLength,
                     std::size_t width, ValueRules rules, bool lineInput, bool required) {
  const std::string the = std::string("the ") + what + " ";
  // Converted first, so that the length below counts characters in code page 437, one byte each,
  // and not the bytes of the UTF-8 form.
  Cp437Text text = FromUtf8(utf8);
  if (!text.bytes) return Refused(the + text.problem);
  const std::string_view kept = WithoutTrailingBlanks(*text.bytes);
  if (rules == ValueRules::kAddForm) {
    for (char c : kept)
      if (lineInput && !IsLineInputCharacter(static_cast<unsigned char>(c)))
        return Refused(the + "holds a character the add form does not take");
    if (required && kept.empty()) return Refused(the + "must not be empty");
  }
  // Measured without the trailing blanks, so blanks typed after a value that fits do not get it
  // refused.
  if (kept.size() > maxLength)
    return Refused(the + ShownValue(utf8) + " is longer than " + std::to_string(maxLength) +
                   " characters");
  return {FitField(kept, width), ""};
}

// Lists the codes for a refusal message; a choice with an empty code is left out, as it would show
// as a gap between commas.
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
  const MenuChoice* choice = ChoiceOfCode(choices, ascii::WithoutLeadingBlanks(utf8));
  if (choice == nullptr)
    return Refused(ShownValue(utf8) + " is not a choice of the " + what + " menu (" +
                   CodesOf(choices) + ")");
  // Stores the code from the menu table and not the text as typed.
  return {FitField(choice->code, width), ""};
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The number written by one or more digits (at most maxDigits of them) at the front of text,
// taken off text; nullopt when there is none or more.
std::optional<int> TakeNumber(std::string_view& text, std::size_t maxDigits) {
  std::size_t n = 0;
  while (n < text.size() && IsDigit(text[n])) ++n;
  // A failure leaves text untouched. The callers allow at most 4 digits, so the sum cannot
  // overflow an int.
  if (n == 0 || n > maxDigits) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < n; ++i) value = value * 10 + (text[i] - '0');
  text.remove_prefix(n);
  return value;
}

// Takes c off the front only when it is there; otherwise text stays as it was.
bool TakeChar(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

// The month must be 1 to 12, since it indexes the table. 2000 is a leap year by the 400 rule, 2100
// is not.
int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

FieldValue LineValue(std::string_view utf8, const std::string& what) {
  Cp437Text text = FromUtf8(utf8);
  if (!text.bytes) return Refused(what + " " + text.problem);
  // Only the text before the trailing blanks has to fit, so whatever stands past the width in an
  // accepted line is blank.
  if (WithoutTrailingBlanks(*text.bytes).size() > LongDescRecord::kLineWidth)
    return Refused(what + " is longer than " + std::to_string(LongDescRecord::kLineWidth) +
                   " characters");
  return {FitField(*text.bytes, LongDescRecord::kLineWidth), ""};
}

// The first and last year a stored two-digit year stands for.
constexpr int kFirstYear = 1970;
constexpr int kLastYear = 2069;

}  // namespace

FieldValue NameValue(std::string_view utf8, ValueRules rules) {
  return TextValue(utf8, "name", kNameLength, BbsRecord::kNameWidth, rules, true, true);
}

FieldValue CityValue(std::string_view utf8, ValueRules rules) {
  return TextValue(utf8, "city", kCityLength, BbsRecord::kCityWidth, rules, true, true);
}

FieldValue StateValue(std::string_view utf8, ValueRules rules) {
  // Passed as not required, so that an empty state is refused below with the same message as any
  // other wrong one.
  FieldValue v = TextValue(utf8, "state", kStateLength, BbsRecord::kStateWidth, rules, true, false);
  if (!v.stored) {
    // Recognises the length refusal by the wording of TextValue's message; the two must be changed
    // together.
    if (rules == ValueRules::kAddForm && v.problem.find("longer than") != std::string::npos)
      return Refused("the state " + ShownValue(utf8) + " is not two letters A-Z");
    return v;
  }
  // Done before the letters are checked, so "or" is taken and stored as "OR".
  for (char& c : *v.stored) c = ascii::ToUpper(c);
  if (rules == ValueRules::kAddForm) {
    // The loop covers the blank filler too: "O" is stored as "O" and a blank, and the blank fails
    // the test.
    for (char c : *v.stored)
      if (c < 'A' || c > 'Z')
        return Refused("the state " + ShownValue(utf8) + " is not two letters A-Z");
  } else if (WithoutTrailingBlanks(*v.stored).size() < kStateLength) {
    return Refused("the state " + ShownValue(utf8) + " is not two characters");
  }
  return v;
}

// Collects the digits and skips blanks, brackets, dashes and dots. "+1 (541) 555-0178" gives the
// eleven digits 15415550178, loses the leading 1 and is stored as 5415550178.
FieldValue PhoneValue(std::string_view utf8) {
  std::string digits;
  bool plus = false;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (IsDigit(c)) {
      digits += c;
    } else if (c == '+' && digits.empty() && !plus) {
      // A + counts only once and before the first digit; anywhere else it falls to the branch
      // below and refuses the phone.
      plus = true;
    } else if (c != ' ' && c != '(' && c != ')' && c != '-' && c != '.') {
      // Emptying the digits makes the final check fail; without it, ten digits followed by a
      // letter would pass.
      digits.clear();
      break;
    }
  }
  // The country code of the numbers the directory holds, written or dialled before them.
  // A + is followed by that code and nothing else.
  if (digits.size() == kPhoneDigits + 1 && digits.front() == '1') {
    digits.erase(0, 1);
  } else if (plus) {
    // Reached by a + without an eleven-digit number starting with 1, so "+5415550178" is refused
    // although it has ten digits.
    digits.clear();
  }
  if (!IsPhoneNumber(digits))
    return Refused("the phone " + ShownValue(utf8) +
                   " is not ten digits (as 5415550178 or (541) 555-0178)");
  return {digits, ""};
}

FieldValue SpeedValue(std::string_view utf8) {
  return CodeValue(utf8, kSpeedChoices, "speed", BbsRecord::kMaxBaudWidth);
}

FieldValue SoftwareValue(std::string_view utf8) {
  return CodeValue(utf8, kSoftwareChoices, "software", BbsRecord::kBbsTypeWidth);
}

// Passes lineInput as false, so the characters are not held to what line input takes; under the
// add form's rules it still must not be empty.
FieldValue EnteredByValue(std::string_view utf8, ValueRules rules) {
  return TextValue(utf8, "name of who added it", BbsRecord::kEnteredByWidth,
                   BbsRecord::kEnteredByWidth, rules, false, true);
}

CalendarDay Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0. The day is that of the local time zone.
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

FieldValue DateEnteredValue(std::string_view utf8, const CalendarDay& today) {
  const std::string_view given = ascii::WithoutLeadingBlanks(WithoutTrailingBlanks(utf8));
  // Empty or blank text stands for today, as the caller passes it in.
  if (given.empty()) return {DateEnteredField(today.year, today.month, today.day), ""};
  // Put together only for a date refused.
  auto refusedAs = [utf8] { return "the date entered " + ShownValue(utf8); };
  std::string_view text = given;
  std::optional<int> year, month, day;
  bool fourDigits = false;
  // A dash after four places with digits at both ends marks the year-first form, so "2024-5-7" is
  // read here. Each part is read only if the one before it was, and a part left unset is refused
  // below.
  if (given.size() >= 5 && IsDigit(given[0]) && IsDigit(given[3]) && given[4] == '-') {
    year = TakeNumber(text, 4);
    fourDigits = true;
    if (year && TakeChar(text, '-')) month = TakeNumber(text, 2);
    if (month && TakeChar(text, '-')) day = TakeNumber(text, 2);
  } else {
    // Month first with slashes, as export writes it; day first with dots, as the spreadsheets
    // of the languages that write dates so save them.
    const char mark = given.find('.') != std::string_view::npos ? '.' : '/';
    // The references let one reading order serve both forms: "03/04/24" is March 4, "03.04.2024"
    // is April 3.
    std::optional<int>& first = mark == '/' ? month : day;
    std::optional<int>& second = mark == '/' ? day : month;
    first = TakeNumber(text, 2);
    if (first && TakeChar(text, mark)) second = TakeNumber(text, 2);
    // The year must be exactly the last two or four characters, so "3/4/124" is refused.
    if (second && TakeChar(text, mark) && (text.size() == 2 || text.size() == 4)) {
      fourDigits = text.size() == 4;
      year = TakeNumber(text, 4);
    }
  }
  // Text left over refuses the date as well, as in "3/4/24ab", where the year is read but "ab"
  // remains.
  if (!year || !month || !day || !text.empty())
    return Refused(refusedAs() + " is not a date (mm/dd/yy, mm/dd/yyyy, dd.mm.yyyy or yyyy-mm-dd)");
  int fullYear = *year;
  // A two-digit year of 70 or more belongs to the 1900s and a lower one to the 2000s: 70 gives
  // 1970, 69 gives 2069. A year written with four digits is taken as it is.
  if (!fourDigits) fullYear += *year >= kFirstYear % 100 ? 1900 : 2000;
  if (fullYear < kFirstYear || fullYear > kLastYear)
    return Refused(refusedAs() + " is outside the years a directory can store (" +
                   std::to_string(kFirstYear) + " to " + std::to_string(kLastYear) + ")");
  // The month is tested before DaysIn is called, which keeps its table index in range. 2/29/23 is
  // refused, 2/29/24 is taken.
  if (*month < 1 || *month > 12 || *day < 1 || *day > DaysIn(fullYear, *month))
    return Refused(refusedAs() + " is not a day of the calendar");
  return {DateEnteredField(fullYear, *month, *day), ""};
}

FieldValue DescriptionLineValue(std::string_view utf8) {
  static const std::string kWhat = "a description line";
  return LineValue(utf8, kWhat);
}

// Splits the texts at line breaks and checks the lines together. The result has either all three
// lines or at least one problem.
DescriptionValue DescriptionLinesValue(const std::vector<std::string>& texts) {
  std::vector<std::string_view> lines;
  for (const std::string& text : texts) {
    std::string_view rest = text;
    for (;;) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      // Drops the carriage return of a "\r\n" break, so it does not become part of the line.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines.push_back(line);
      // The last piece is added before the loop ends, so an empty text counts as one line and
      // "a\n" as two, the second empty.
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  DescriptionValue d;
  if (lines.size() > 3) {
    d.problems.push_back("a description has at most three lines, not " +
                         std::to_string(lines.size()));
    return d;
  }
  std::array<std::string, 3> stored;
  for (std::size_t i = 0; i < 3; ++i) {
    // Lines not given are checked as empty text, so a shorter description replaces all three
    // stored lines.
    FieldValue v = LineValue(i < lines.size() ? lines[i] : std::string_view(),
                             "line " + std::to_string(i + 1) + " of the description");
    if (!v.stored) {
      d.problems.push_back(std::move(v.problem));
      // Goes on to the next line, so that every bad line is named at once.
      continue;
    }
    stored[i] = std::move(*v.stored);
  }
  if (d.problems.empty()) d.lines = std::move(stored);
  return d;
}

// The rules matter only for state and text fields; phone, menu and date have one form, and today
// is used for dates alone.
FieldValue ValueOf(const EntryField& field, std::string_view utf8, ValueRules rules,
                   const CalendarDay& today) {
  switch (field.rule) {
    case FieldRule::kState:
      return StateValue(utf8, rules);
    case FieldRule::kPhone:
      return PhoneValue(utf8);
    case FieldRule::kMenu:
      return CodeValue(utf8, field.choices, field.what, field.width);
    case FieldRule::kDate:
      return DateEnteredValue(utf8, today);
    case FieldRule::kText:
      // Text fields leave the switch for the TextValue call below, which takes its limits from the
      // field's row.
      break;
  }
  return TextValue(utf8, field.what, field.maxLength, field.width, rules, field.lineInput,
                   field.required);
}

std::string DateEnteredText(std::string_view field) {
  return ToUtf8(WithoutTrailingBlanks(FormatDateEntered(field)));
}

}  // namespace tavrin::sysop

#pragma once

#include <string>
#include <string_view>

namespace tavrin::test {

// The door's prompts, questions and messages as the caller receives them, for the tests that
// look for them or build what the caller must see around them.

// The prompt that waits for any key, plain and in colour.
inline constexpr char kAnyKeyPrompt[] = "Press [Any Key] To Continue ";
inline constexpr char kAnyKeyPromptColoured[] =
    "\x1b[1;33;40mPress [\x1b[31mAny Key\x1b[33m] To Continue\x1b[0m ";
// The end of the main command prompt, after the minutes left.
inline constexpr char kMainPrompt[] = "Minutes Left Command: ";
// The question before the first main menu.
inline constexpr char kHelpQuestion[] = "Would you like help now? (y/N) ";
// The question after the extended view's explanation (and the end of the area code search's).
inline constexpr char kContinueQuestion[] = "Do you wish to continue (Y/n) ";
// The end of the question before the add form.
inline constexpr char kAddConfirmation[] = "do you wish to continue? (Y/n) ";
// The prompt under the search menu.
inline constexpr char kSelectionPrompt[] = "Your Selection: ";
// The search by state's question.
inline constexpr char kStatePrompt[] = "Please enter two letter state code to search for: ";
// The search by city's question.
inline constexpr char kCityPrompt[] = "Please enter city to search for: ";
// The start of the phone number's question, up to its first field.
inline constexpr char kPhonePrompt[] = "Please enter phone number: (";
// The extended view's question.
inline constexpr char kRefPrompt[] = "Please enter the reference number you wish to view: ";
// The question after an extended view.
inline constexpr char kViewAnother[] = "Would you like to view another? (y/N) : ";
// The listing's prompt after each page.
inline constexpr char kListingPrompt[] = "[C]ontinue [Q]uit [E]xtended: ";
// The start of the listing's totals, before the count.
inline constexpr char kTotalsStart[] = "Total Records Found:  ";
// A search that found nothing.
inline constexpr char kNoMatches[] = "Sorry, No Matches Found.";
// The add form's questions.
inline constexpr char kEnterName[] = "Enter BBS Name (Max 20 chars) : ";
inline constexpr char kEnterCity[] = "Enter City     (Max 15 chars) : ";
inline constexpr char kEnterState[] = "Enter State    (2 chars)      : ";
// The title of the add form's baud rate menu.
inline constexpr char kBaudMenuTitle[] = "Please Choose Baud Rate From List";
// The first line of an entry shown whole (the extended view, the add form's check).
inline constexpr char kShownName[] = "BBS Name    : ";
// The prompt after each screen of a long text.
inline constexpr char kMorePrompt[] = "MORE - [Y]es, [N]o, [C]ontinous, [R]edisplay ";
// The description editor's menu, and the add form's last question.
inline constexpr char kDescMenuPrompt[] = "[S]ave, [L]ist, [E]dit, or [R]edo: ";
inline constexpr char kSaveRedoAbortPrompt[] = "[S]ave [R]edo [A]bort entry: ";
// A phone number the directory holds already.
inline constexpr char kAlreadyOnFile[] = "Sorry, That record is already on file!";
// The door's words when it ends a call: the caller idle too long, the caller's time used up,
// the line lost, the line that would not open.
inline constexpr char kNoResponse[] = "No Response In 4 Minutes!";
inline constexpr char kTimeExpired[] = "Your Time Has Expired!";
inline constexpr char kLostCarrier[] = "Lost Carrier!";
inline constexpr char kPortFailure[] = "Could Not Initialize Communications Port";

// The main menu box as the caller must receive it, written out from the screen's layout: 11 lines
// of 18 blanks and 41 columns, then the empty line that follows the box.
inline std::string ExpectedMainMenu(bool colour) {
  const std::string in(18, ' ');
  const std::string dash(39, '\xC4');
  const std::string bar = "\xB3";
  const std::string e = "\x1b[";
  std::string m;
  if (!colour) {
    m += in + "\xDA" + dash + "\xBF\r\n";
    m += in + bar + "           Main Command Menu           " + bar + "\r\n";
    m += in + "\xC3" + dash + "\xB4\r\n";
    m += in + bar + " [S]earch Database    [Z]ip a BBS List " + bar + "\r\n";
    m += in + bar + std::string(39, ' ') + bar + "\r\n";
    m += in + bar + " [V]iew All           [A]dd a BBS      " + bar + "\r\n";
    m += in + bar + std::string(39, ' ') + bar + "\r\n";
    m += in + bar + " [E]xtended View                       " + bar + "\r\n";
    m += in + "\xC3" + dash + "\xB4\r\n";
    m += in + bar + "  [H]elp     [C]olor Mode      [Q]uit  " + bar + "\r\n";
    m += in + "\xC0" + dash + "\xD9\r\n";
  } else {
    m += in + e + "0;1;32m\xDA" + dash + "\xBF\r\n";
    m += in + bar + e + "11C" + e + "36mMain Command Menu" + e + "11C" + e + "32m" + bar + "\r\n";
    m += in + "\xC3" + dash + "\xB4\r\n";
    m += in + bar + " " + e + "33m[" + e + "31mS" + e + "33m]" + e + "37mearch Database    " + e +
         "33m[" + e + "31mZ" + e + "33m]" + e + "37mip a BBS List " + e + "32m" + bar + "\r\n";
    m += in + bar + e + "39C" + bar + "\r\n";
    m += in + bar + " " + e + "33m[" + e + "31mV" + e + "33m]" + e + "37miew All" + e + "11C" + e +
         "33m[" + e + "31mA" + e + "33m]" + e + "37mdd a BBS" + e + "6C" + e + "32m" + bar + "\r\n";
    m += in + bar + e + "39C" + bar + "\r\n";
    m += in + bar + " " + e + "33m[" + e + "31mE" + e + "33m]" + e + "37mxtended View" + e + "23C" +
         e + "32m" + bar + "\r\n";
    m += in + "\xC3" + dash + "\xB4\r\n";
    m += in + bar + "  " + e + "37m[" + e + "31mH" + e + "37m]" + e + "33melp" + e + "5C" + e +
         "37m[" + e + "31mC" + e + "37m]" + e + "33molor Mode" + e + "6C" + e + "37m[" + e +
         "31mQ" + e + "37m]" + e + "33muit  " + e + "32m" + bar + "\r\n";
    m += in + "\xC0" + dash + "\xD9" + e + "0m\r\n";
  }
  return m + "\r\n";
}

// One pass of the main loop up to the command prompt: clear, 5 new lines, the menu, 3 new lines.
inline std::string ExpectedMainPass(int minutes, bool colour) {
  const std::string m = std::to_string(minutes);
  std::string s = colour ? "\x1b[2J\x1b[H" : "\x0c";
  s += "\r\n\r\n\r\n\r\n\r\n" + ExpectedMainMenu(colour) + "\r\n\r\n\r\n";
  if (colour) {
    s += "\x1b[0;1;32m[\x1b[0;1;31m" + m + "\x1b[0;1;32m]\x1b[0;1;33m Minutes Left Command: ";
  } else {
    s += "[" + m + "] Minutes Left Command: ";
  }
  return s;
}

}  // namespace tavrin::test

/*
 * Takes a new board from the caller field by field and appends it as one record, followed by its
 * long description. The phone number comes first, so that a number already on file ends the form
 * before anything else is asked. Answers gather in newEntry_ and are shown back; after a save, the
 * record number AppendEntry returns is put into newDesc_ for the description editor. The write
 * check is separate: AddEntryForm does not run it, so it belongs before the form. Both lettered
 * lists are box menus whose plain and coloured rows must cover the same columns.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "app/bbs_app.h"
#include "app/box_menu.h"
#include "directory/entry_rules.h"
#include "door/colours.h"
#include "door/log.h"

namespace tavrin {

namespace {

// The highest value the int16_t reference number can hold; the form tests against it before it
// narrows the count.
constexpr std::int32_t kMaxRefNumber = 32767;

using namespace colour;

constexpr auto kSaveRedoAbortColoured =
    Join(kYellow, "[", kFgRed, "S", kFgYellow, "]", kFgGreen, "ave ", kFgYellow, "[", kFgRed, "R",
         kFgYellow, "]", kFgGreen, "edo ", kFgYellow, "[", kFgRed, "A", kFgYellow, "]", kFgGreen,
         "bort entry:", kReset, " ");
constexpr Prompt kSaveRedoAbort{"[S]ave [R]edo [A]bort entry: ", kSaveRedoAbortColoured};

// The coloured menus' lines between their sides; the cursor moves forward ("ESC[nC") over runs
// of blanks.
constexpr auto kBaudTitle = Join("   ", kFgCyan, "Please Choose Baud Rate From List   ", kFgGreen);
// Each coloured row must fill the 39 columns BaudMenu passes, cursor moves included: here
// 2+3+3+7+3+4+7+3+7 = 39. It ends in green because the box's right side follows without a colour
// of its own.
constexpr auto kBaudRow1 =
    Join("  ", kFgWhite, "A: ", kFgYellow, "300", cursor::kRight<7>, kFgWhite, "D: ", kFgYellow,
         "4800", cursor::kRight<7>, kFgWhite, "G: ", kFgYellow, "14400  ", kFgGreen);
constexpr auto kBaudRow2 =
    Join("  ", kFgWhite, "B: ", kFgYellow, "1200", cursor::kRight<6>, kFgWhite, "E: ", kFgYellow,
         "9600", cursor::kRight<7>, kFgWhite, "H: ", kFgYellow, "38400  ", kFgGreen);
constexpr auto kBaudRow3 =
    Join("  ", kFgWhite, "C: ", kFgYellow, "2400", cursor::kRight<6>, kFgWhite, "F: ", kFgYellow,
         "19200", cursor::kRight<6>, kFgWhite, "I: ", kFgYellow, "V32    ", kFgGreen);
constexpr auto kTypeTitle = Join("  ", kFgCyan, "Please Choose Board Type From List  ", kFgGreen);
// These rows fill 38 columns. G and H carry no label, so eight columns are skipped after "G:" to
// match the ten that "I: Other  " takes.
constexpr auto kTypeRow1 =
    Join(" ", kFgWhite, "A: ", kFgYellow, "GAP BBS    ", kFgWhite, "D: ", kFgYellow, "RBBS",
         cursor::kRight<6>, kFgWhite, "G:", cursor::kRight<8>, kFgGreen);
constexpr auto kTypeRow2 =
    Join(" ", kFgWhite, "B: ", kFgYellow, "WildCat!   ", kFgWhite, "E: ", kFgYellow, "QBBS",
         cursor::kRight<6>, kFgWhite, "H:", cursor::kRight<8>, kFgGreen);
constexpr auto kTypeRow3 =
    Join(" ", kFgWhite, "C: ", kFgYellow, "PCBoard    ", kFgWhite, "F: ", kFgYellow, "WWIV",
         cursor::kRight<6>, kFgWhite, "I: ", kFgYellow, "Other  ", kFgGreen);

std::string BaudMenu(bool colour) {
  return BoxMenuText(
      39,
      {BoxLine::Text("   Please Choose Baud Rate From List   ", kBaudTitle), BoxLine::Divider(),
       BoxLine::Text("  A: 300       D: 4800       G: 14400  ", kBaudRow1), BoxLine::Gap(),
       BoxLine::Text("  B: 1200      E: 9600       H: 38400  ", kBaudRow2), BoxLine::Gap(),
       BoxLine::Text("  C: 2400      F: 19200      I: V32    ", kBaudRow3)},
      colour);
}

std::string TypeMenu(bool colour) {
  return BoxMenuText(
      38,
      {BoxLine::Text("  Please Choose Board Type From List  ", kTypeTitle), BoxLine::Divider(),
       BoxLine::Text(" A: GAP BBS    D: RBBS      G:        ", kTypeRow1), BoxLine::Gap(),
       BoxLine::Text(" B: WildCat!   E: QBBS      H:        ", kTypeRow2), BoxLine::Gap(),
       BoxLine::Text(" C: PCBoard    F: WWIV      I: Other  ", kTypeRow3)},
      colour);
}

constexpr const char* kCannotAddMessage =
    "Sorry, boards cannot be added now.  Please Notify Sysop!";

// Why the door's user cannot store a board now, or nothing when it can: an entry and its
// description go into tavrin.dat and longdesc.dat, each opened for reading and writing, and a
// file that is missing is created in the door's directory.
std::optional<std::string> AddingProblem() {
  const std::string dir = Door::CurrentDirectory();
  for (const char* name : {kDataFileName, kLongDescFileName}) {
    const std::string path = dir + "/" + name;
    // The effective user is tested, as it would be by a later open, and the bare name is resolved
    // in the working directory; path serves the messages.
    if (::faccessat(AT_FDCWD, name, R_OK | W_OK, AT_EACCESS) == 0) continue;
    if (errno != ENOENT) return path + ": " + std::strerror(errno);
    // Creating a file needs write and search permission on the directory. errno now belongs to
    // this second call, so the message tells why the directory refused.
    if (::faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) != 0)
      return path + " is missing and " + dir + " takes no new file (" + std::strerror(errno) +
             ")";
  }
  return std::nullopt;
}

}  // namespace

// Tests permissions without opening or creating either file, so a later append can still fail if
// something changes meanwhile.
bool BbsApp::BoardsCanBeAdded() {
  const std::optional<std::string> problem = AddingProblem();
  if (!problem) return true;
  screen_.NewLines(1);
  screen_.PrintColour(kRed);
  screen_.Print(kCannotAddMessage, NewLine::kYes, Bell::kYes);
  door_.TellSysop("Boards cannot be added: " + *problem);
  screen_.NewLines(1);
  door_.PressAnyKey();
  return false;
}

// Each pass of the loop is one whole entry: R starts again at the phone number with a new
// duplicate test, and the other ways out are a return or a failure.
void BbsApp::AddEntryForm() {
  for (;;) {
    bool refuse = false;
    const std::string digits = EnterPhoneNumber();
    screen_.NewLines(1);

    // The duplicate test reads every stored entry, to the last one.
    std::int32_t countAtTest = 0;
    {
      DataFile file;
      countAtTest = file.OpenDataFile();
      // Records are numbered from 1, so an empty file skips the loop and the number passes.
      for (std::int32_t n = 1; n <= countAtTest; ++n)
        if (PhoneKey(file.ReadEntry(n).phone) == digits) refuse = true;
      file.Close();
    }
    auto refuseOnFile = [this] {
      screen_.PrintColour(kRed);
      screen_.Print("Sorry, That record is already on file!", NewLine::kYes);
      screen_.NewLines(1);
      door_.PressAnyKey();
    };
    if (refuse) {
      refuseOnFile();
      return;
    }

    // Replaces what an earlier pass or an earlier board left in the member, so no old field is
    // carried into this record.
    newEntry_ = BbsRecord{};
    newEntry_.phone = digits;

    screen_.PrintColour(kCyan);
    screen_.Print("Enter BBS Name (Max 20 chars) : ");
    std::string name(kNameLength, ' ');
    door_.LineInput(name, LetterCase::kAsTyped);
    newEntry_.name = FitField(name, BbsRecord::kNameWidth);

    screen_.PrintColour(kCyan);
    screen_.Print("Enter City     (Max 15 chars) : ");
    std::string city(kCityLength, ' ');
    door_.LineInput(city, LetterCase::kAsTyped);
    newEntry_.city = FitField(city, BbsRecord::kCityWidth);

    std::string state;
    // The blanks are filled in anew for each try, as LineInput puts the answer into the same
    // string; an answer shorter than kStateLength asks again.
    do {
      screen_.PrintColour(kCyan);
      screen_.Print("Enter State    (2 chars)      : ");
      state.assign(kStateLength, ' ');
      door_.LineInput(state);
    } while (state.size() < kStateLength);
    // Line input has already raised the letters.
    newEntry_.state = FitField(state, BbsRecord::kStateWidth);

    newEntry_.maxBaud = FitField(ChooseMaxBaud(), BbsRecord::kMaxBaudWidth);
    newEntry_.bbsType = FitField(ChooseBbsType(), BbsRecord::kBbsTypeWidth);

    newEntry_.enteredBy = FitField(door_.Caller().callerName, BbsRecord::kEnteredByWidth);
    const LocalTime now = door_.GetClock().Now();
    newEntry_.dateEntered = DateEnteredField(now.year, now.month, now.day);
    // The sum is tested as 32 bits before the cast: with 32766 entries on file the new one gets
    // 32767, with 32767 on file the form fails.
    if (countAtTest + 1 > kMaxRefNumber) Fail(kErrOverflow);
    // Provisional, since AppendEntry sets the number again under its lock. With 120 entries at the
    // test and one added by another node since, this holds 121 but the entry is written as 122.
    newEntry_.refNumber = static_cast<std::int16_t>(countAtTest + 1);

    screen_.NewLines(2);
    screen_.PrintColour(kGreen);
    screen_.Print("BBS Name    : " + newEntry_.name, NewLine::kYes);
    screen_.Print("City        : " + newEntry_.city, NewLine::kYes);
    screen_.Print("State       : " + newEntry_.state, NewLine::kYes);
    screen_.Print("Phone Number: " + FormatPhone(digits), NewLine::kYes);
    screen_.Print("Max Baud    : " + newEntry_.maxBaud, NewLine::kYes);
    screen_.Print("BBS Type    : " + newEntry_.bbsType, NewLine::kYes);
    screen_.NewLines(2);

    screen_.ShowPrompt(kSaveRedoAbort);
    std::string choice(1, ' ');
    door_.LineInput(choice);

    if (choice == "R") {
      screen_.ClearScreen();
      screen_.NewLines(1);
      continue;
    }
    // Nothing has been appended yet, so an abort leaves no record behind. An answer other than R
    // or A goes on to the save.
    if (choice == "A") return;
    // Another node may have stored the same board since the test above: the append tests
    // again under its lock and refuses it the same way. The reference number is the record
    // number the entry was written at, and the description carries the same number.
    const auto written = AppendEntry(newEntry_);
    if (!written) {
      refuseOnFile();
      return;
    }
    door_.LogEvent("board added: " + std::to_string(*written) + " \"" +
                   CallerTextForLog(Door::TrimField(newEntry_.name)) + "\"");
    // FindLongDesc matches a description by its reference number, so this must be the number
    // written, not countAtTest + 1.
    newDesc_ = LongDescRecord{};
    newDesc_.refNumber = *written;
    EnterLongDesc();
    LongDescMenu();
    return;
  }
}

// Returns the bare digits; the brackets and the dash exist on the screen alone, which is why the
// duplicate test compares against PhoneKey and the summary uses FormatPhone.
std::string BbsApp::EnterPhoneNumber() {
  std::string digits;
  // The inactivity limit counts from the start of the entry, however many digits come.
  door_.NoteActivity();
  screen_.PrintColour(kGreen);
  screen_.Print("Please enter phone number: (");
  for (;;) {
    // Entered again with nine digits when Backspace takes back the tenth below.
    while (digits.size() < kPhoneDigits) {
      const std::int16_t k = door_.GetKey();
      if (k == kKeyNone) {
        door_.IdleCheck();
      } else if (k == kKeyStatusPage) {
        screen_.PrintColour(kWhite);
      } else if (k == kKeyBackspace) {
        if (digits.empty()) continue;
        // The ")" and the "-" go with the digit typed before them.
        screen_.EraseChars(digits.size() == 3 || digits.size() == 6 ? 2 : 1);
        // Popped after the erase, whose width depends on the old count: at "(555)" there are three
        // digits, so two columns go and "(55" stays.
        digits.pop_back();
      } else if (k >= '0' && k <= '9') {
        // Added before the size tests below, so the third digit brings its ")" and the sixth its
        // "-": 5551234567 appears as (555)123-4567.
        digits += static_cast<char>(k);
        screen_.PrintColour(kWhite);
        screen_.PutChar(k);
        screen_.PrintColour(kGreen);
        if (digits.size() == 3) screen_.PutChar(')');
        if (digits.size() == 6) screen_.PutChar('-');
      }
    }
    // Ten digits: only Enter (accept) and Backspace (take the last digit back) count.
    std::int16_t k;
    do {
      k = door_.GetKey();
    } while (k != kKeyEnter && k != kKeyBackspace);
    if (k == kKeyEnter) break;
    // No punctuation follows the tenth digit, so one column is enough.
    screen_.EraseChars(1);
    digits.pop_back();
  }
  screen_.NewLines(1);
  return digits;
}

// Redraws the whole menu until the answer maps to a code. An empty code means no such choice, so
// the caller cannot leave the field unset.
std::string BbsApp::ChooseMaxBaud() {
  for (;;) {
    screen_.ClearScreen();
    screen_.NewLines(5);
    screen_.Print(BaudMenu(Colour()), NewLine::kYes);
    screen_.PrintColour(kCyan);
    screen_.NewLines(2);
    screen_.Print("Your Selection: ");
    std::string answer(1, ' ');
    door_.LineInput(answer);
    const std::string_view code = CodeOfAnswer(kSpeedChoices, answer);
    if (!code.empty()) return std::string(code);
  }
}

// Works as ChooseMaxBaud does, with its own menu and kSoftwareChoices as the table.
std::string BbsApp::ChooseBbsType() {
  for (;;) {
    screen_.ClearScreen();
    screen_.NewLines(5);
    screen_.Print(TypeMenu(Colour()), NewLine::kYes);
    screen_.NewLines(2);
    screen_.PrintColour(kCyan);
    screen_.Print("Your Selection: ");
    std::string answer(1, ' ');
    door_.LineInput(answer);
    const std::string_view code = CodeOfAnswer(kSoftwareChoices, answer);
    if (!code.empty()) return std::string(code);
  }
}

}  // namespace tavrin

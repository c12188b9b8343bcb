/*
 * Starts the session and then carries out one-letter commands until the caller leaves. RunDoor
 * reads the configuration, settles the archive directory, offers help and enters MainLoop, which
 * draws the menu afresh for each command and passes the letter on to the method that serves it.
 * Searching and zipping run with the shared data file held open around them. FatalErrorHandler
 * stands outside this loop: it is called once a failure has already unwound it, reports the error
 * and ends the run.
 */
#include <string>

#include "app/bbs_app.h"
#include "app/box_menu.h"
#include "app/data_file_closer.h"
#include "door/log.h"

namespace tavrin {

namespace {

constexpr const char* kBannerLine1 = "Tavrin v1.0 Release 10/30/89";
constexpr const char* kBannerLine2 = "Written by the Tavrin developers, 1989";
constexpr const char* kNoData = "Sorry, there is no data yet.";
constexpr const char* kNoHelp = "Please Notify Sysop! Unable to locate help file.";

using namespace colour;

constexpr auto kHelpQuestionColoured =
    Join(kGreen, "Would you like help now?", kYellow, " (y/", kRed, "N", kYellow, ") ");
constexpr Prompt kHelpQuestion{"Would you like help now? (y/N) ", kHelpQuestionColoured};
constexpr auto kAddQuestionColoured =
    Join(kWhite, "You have chosen to add a record, do you wish to continue? ", kYellow, "(", kRed,
         "Y", kYellow, "/n) ");
constexpr Prompt kAddQuestion{"You have chosen to add a record, do you wish to continue? (Y/n) ",
                              kAddQuestionColoured};

// The coloured menu's inner lines; the cursor moves forward ("ESC[nC") over runs of blanks.
constexpr auto kMenuTitle =
    Join(cursor::kRight<11>, kFgCyan, "Main Command Menu", cursor::kRight<11>, kFgGreen);
// A coloured line must cover the same 39 columns as its plain twin in ShowMainMenu, counting
// cursor moves as columns. kMenuExtended, for example, has 1 blank, 3 for the bracketed letter, 12
// of text and a move of 23. Each line ends in green so that whatever is drawn after it has that
// colour.
constexpr auto kMenuSearchZip =
    Join(" ", kFgYellow, "[", kFgRed, "S", kFgYellow, "]", kFgWhite, "earch Database    ",
         kFgYellow, "[", kFgRed, "Z", kFgYellow, "]", kFgWhite, "ip a BBS List ", kFgGreen);
constexpr auto kMenuViewAdd = Join(
    " ", kFgYellow, "[", kFgRed, "V", kFgYellow, "]", kFgWhite, "iew All", cursor::kRight<11>,
    kFgYellow, "[", kFgRed, "A", kFgYellow, "]", kFgWhite, "dd a BBS", cursor::kRight<6>, kFgGreen);
constexpr auto kMenuExtended = Join(" ", kFgYellow, "[", kFgRed, "E", kFgYellow, "]", kFgWhite,
                                    "xtended View", cursor::kRight<23>, kFgGreen);
constexpr auto kMenuHelpColourQuit =
    Join("  ", kFgWhite, "[", kFgRed, "H", kFgWhite, "]", kFgYellow, "elp", cursor::kRight<5>,
         kFgWhite, "[", kFgRed, "C", kFgWhite, "]", kFgYellow, "olor Mode", cursor::kRight<6>,
         kFgWhite, "[", kFgRed, "Q", kFgWhite, "]", kFgYellow, "uit  ", kFgGreen);

}  // namespace

void BbsApp::RunDoor(std::string_view commandTail) {
  while (!commandTail.empty() && commandTail.front() == ' ') commandTail.remove_prefix(1);
  // Fewer than three characters after the leading blanks count as no path: "ab" selects
  // tavrin.cnf, while "abc" is taken as the file name. Trailing blanks are kept and count.
  const std::string path = commandTail.size() < 3 ? "tavrin.cnf" : std::string(commandTail);

  door_.ReadDoorConfig(path);
  door_.StartDoor();
  // -A stands for line 4; either may name every node's own directory with %N.
  const std::optional<std::string>& archive = door_.Options().archiveDirectory;
  // The configuration line is read only when the option is absent, so the file must stay open up
  // to here and CloseConfig has to come after.
  archiveDirectory_ =
      WithNodeNumber(archive ? *archive : door_.ReadConfigLine(), door_.Caller().nodeNumber);
  door_.CloseConfig();
  listing_.listToFile = false;

  door_.ShowFile("tavrin");

  screen_.ShowPrompt(kHelpQuestion);
  std::string answer = " ";
  door_.LineInput(answer);
  // Anything but Y, Enter alone included, means no, matching the capital N in the question.
  if (answer == "Y") ShowHelp();

  MainLoop();
}

void BbsApp::MainLoop() {
  for (;;) {
    // The length of the string passed in limits what LineInput accepts, so a single blank asks for
    // a single letter. It is made anew on each pass because LineInput overwrites it.
    std::string command = " ";

    screen_.ClearScreen();
    screen_.NewLines(5);
    ShowMainMenu();
    screen_.NewLines(3);

    // The minutes are read once per pass, so the plain and the coloured prompt show the same
    // number.
    const std::string minutes = std::to_string(door_.MinutesLeft());
    const std::string plain = "[" + minutes + "] Minutes Left Command: ";
    const std::string coloured = std::string(kGreen) + "[" + kRed + minutes + kGreen + "]" +
                                 kYellow + " Minutes Left Command: ";
    screen_.ShowPrompt(Prompt{plain, coloured});
    door_.LineInput(command);
    screen_.ClearScreen();
    // A directory file that cannot hold records (a device, a FIFO) ends the call here, before
    // the command asks anything of the caller.
    if (command == "A" || command == "S" || command == "Z" || command == "V" || command == "E")
      CheckDirectoryFiles();

    if (command == "A") {
      // A directory the door may not write is found out before the caller fills in the form.
      if (!BoardsCanBeAdded()) continue;
      screen_.NewLines(1);
      screen_.ShowPrompt(kAddQuestion);
      std::string answer = " ";
      door_.LineInput(answer);
      // Here the default is yes: only N declines, and Enter alone opens the form.
      if (answer != "N") {
        screen_.NewLines(1);
        AddEntryForm();
      }
    } else if (command == "S") {
      if (Door::FileTest(kDataFileName) != 0) {
        screen_.NewLines(2);
        screen_.PrintColour(kRed);
        screen_.Print(kNoData, NewLine::kYes, Bell::kYes);
        screen_.NewLines(2);
        door_.PressAnyKey();
      } else {
        // SearchMenu's scans read through data_, so the file must be open before it is called. The
        // closer is declared after the open and lives to the end of this branch, so the next
        // command finds the file closed, also when an exception passes through.
        data_.OpenDataFile();
        const DataFileCloser closer(data_);
        SearchMenu();
      }
    } else if (command == "H") {
      ShowHelp();
    } else if (command == "C") {
      door_.SwitchColour();
    } else if (command == "Z") {
      if (Door::FileTest(kDataFileName) != 0) {
        screen_.PrintColour(kRed);
        screen_.Print(kNoData, NewLine::kYes, Bell::kYes);
        screen_.NewLines(1);
        door_.PressAnyKey();
      } else {
        data_.OpenDataFile();
        const DataFileCloser closer(data_);
        ZipPersonalList();
      }
    } else if (command == "V") {
      ViewAll();
    } else if (command == "E") {
      // The argument is true from the menu; the paging prompt of a listing passes false.
      ExtendedView(true);
    } else if (command == "Q") {
      screen_.NewLines(1);
      screen_.PrintColour(kGreen);
      screen_.Print(kBannerLine1, NewLine::kYes);
      screen_.Print(kBannerLine2, NewLine::kYes);
      // Nothing here breaks out of the loop: the command relies on LeaveDoor ending the run by an
      // exception, as every ending does.
      door_.LeaveDoor();
    }
  }
}

void BbsApp::ShowMainMenu() {
  // The coloured lines skip over blanks instead of printing them, so old text would show through
  // the gaps; MainLoop clears the screen first.
  const std::string text = BoxMenuText(
      39,
      {BoxLine::Text("           Main Command Menu           ", kMenuTitle), BoxLine::Divider(),
       BoxLine::Text(" [S]earch Database    [Z]ip a BBS List ", kMenuSearchZip), BoxLine::Gap(),
       BoxLine::Text(" [V]iew All           [A]dd a BBS      ", kMenuViewAdd), BoxLine::Gap(),
       BoxLine::Text(" [E]xtended View                       ", kMenuExtended), BoxLine::Divider(),
       BoxLine::Text("  [H]elp     [C]olor Mode      [Q]uit  ", kMenuHelpColourQuit)},
      Colour());
  screen_.Print(text, NewLine::kYes);
}

void BbsApp::ShowHelp() {
  if (Door::FileTest("tavrin.hlp") != 0) {
    screen_.NewLines(2);
    screen_.PrintColour(kRed);
    screen_.Print(kNoHelp, NewLine::kYes, Bell::kYes);
    screen_.NewLines(2);
  } else {
    screen_.ClearScreen();
    door_.ShowFile("tavrin.hlp");
    screen_.NewLines(1);
  }
  // Both branches need this pause, because MainLoop clears the screen as soon as help returns.
  door_.PressAnyKey();
}

void BbsApp::FatalErrorHandler(int code) {
  door_.BeginEnding();
  door_.SetEndReason("failure: " + DoorErrorText(code));
  // A number that is not negative gets a blank where the minus sign would stand: 57 is shown after
  // "=" with two blanks, -1 with one.
  const std::string number = (code >= 0 ? " " : "") + std::to_string(code);
  door_.StartupMessage("\r\n\r\nError in Module DOORCORE. Error # = " + number + "\r\n\r\n");
  // The message gets five seconds before ComRemove gives up the line it was sent on.
  door_.WaitSeconds(5);
  if (door_.Serial().Installed()) door_.Serial().ComRemove();
  door_.CloseConfig();
  // RunMain calls this from its inner catch clauses, so DoorExit goes to the outer try, and the
  // process still returns 0.
  throw DoorExit{};
}

}  // namespace tavrin

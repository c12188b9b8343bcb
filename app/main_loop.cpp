#include <string>

#include "app/bbs_app.h"
#include "door/log.h"

namespace tavrin {

namespace {

constexpr const char* kBannerLine1 = "Tavrin v1.0 Release 10/30/89";
constexpr const char* kBannerLine2 = "Written by the Tavrin developers, 1989";
constexpr const char* kNoData = "Sorry, there is no data yet.";
constexpr const char* kNoHelp = "Please Notify Sysop! Unable to locate help file.";

// Box-drawing bytes of code page 437.
constexpr char kTopLeft = '\xDA';
constexpr char kTopRight = '\xBF';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';
constexpr char kTeeLeft = '\xC3';
constexpr char kTeeRight = '\xB4';
constexpr char kVertical = '\xB3';
constexpr char kHorizontal = '\xC4';

std::string Rule(char left, char right) {
  return std::string(1, left) + std::string(39, kHorizontal) + std::string(1, right);
}

std::string Bar(std::string_view inside) {
  return std::string(1, kVertical) + std::string(inside) + std::string(1, kVertical);
}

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
  const std::string path = commandTail.size() < 3 ? "tavrin.cnf" : std::string(commandTail);

  door_.ReadDoorConfig(path);
  door_.StartDoor();
  // -A stands for line 4; either may name every node's own directory with %N.
  const std::optional<std::string>& archive = door_.options.archiveDirectory;
  archiveDirectory =
      WithNodeNumber(archive ? *archive : door_.ReadConfigLine(), door_.caller.nodeNumber);
  door_.CloseConfig();
  listing.listToFile = false;

  door_.ShowFile("tavrin");

  door_.ShowPrompt(kHelpQuestion);
  std::string answer = " ";
  door_.LineInput(answer);
  if (answer == "Y") ShowHelp();

  MainLoop();
}

void BbsApp::MainLoop() {
  for (;;) {
    std::string command = " ";

    door_.ClearScreen();
    door_.NewLines(5);
    ShowMainMenu();
    door_.NewLines(3);

    const std::string minutes = std::to_string(door_.info.minutesLeft);
    const std::string plain = "[" + minutes + "] Minutes Left Command: ";
    const std::string coloured = std::string(kGreen) + "[" + kRed + minutes + kGreen + "]" +
                                 kYellow + " Minutes Left Command: ";
    door_.ShowPrompt(Prompt{plain, coloured});
    door_.LineInput(command);
    door_.ClearScreen();
    // A directory file that cannot hold records (a device, a FIFO) ends the call here, before
    // the command asks anything of the caller.
    if (command == "A" || command == "S" || command == "Z" || command == "V" || command == "E")
      CheckDirectoryFiles();

    if (command == "A") {
      // A directory the door may not write is found out before the caller fills in the form.
      if (!BoardsCanBeAdded()) continue;
      door_.NewLines(1);
      door_.ShowPrompt(kAddQuestion);
      std::string answer = " ";
      door_.LineInput(answer);
      if (answer != "N") {
        door_.NewLines(1);
        AddEntryForm();
      }
    } else if (command == "S") {
      if (Door::FileTest(kDataFileName) != 0) {
        door_.NewLines(2);
        door_.PrintColour(kRed);
        door_.Print(kNoData, NewLine::kYes, Bell::kYes);
        door_.NewLines(2);
        door_.PressAnyKey();
      } else {
        data.OpenDataFile();
        SearchMenu();
        data.Close();
      }
    } else if (command == "H") {
      ShowHelp();
    } else if (command == "C") {
      door_.info.colourFlag = door_.info.colourFlag == 1 ? 0 : 1;
    } else if (command == "Z") {
      if (Door::FileTest(kDataFileName) != 0) {
        door_.PrintColour(kRed);
        door_.Print(kNoData, NewLine::kYes, Bell::kYes);
        door_.NewLines(1);
        door_.PressAnyKey();
      } else {
        data.OpenDataFile();
        ZipPersonalList();
        data.Close();
      }
    } else if (command == "V") {
      ViewAll();
    } else if (command == "E") {
      ExtendedView(true);
    } else if (command == "Q") {
      door_.NewLines(1);
      door_.PrintColour(kGreen);
      door_.Print(kBannerLine1, NewLine::kYes);
      door_.Print(kBannerLine2, NewLine::kYes);
      door_.LeaveDoor();
    }
  }
}

void BbsApp::ShowMainMenu() {
  const std::string indent(18, ' ');
  const std::string blank39(39, ' ');
  std::string lines[11];
  if (Colour()) {
    lines[0] = kGreen + Rule(kTopLeft, kTopRight);
    lines[1] = Bar(kMenuTitle);
    lines[3] = Bar(kMenuSearchZip);
    lines[4] = Bar(cursor::kRight<39>);
    lines[5] = Bar(kMenuViewAdd);
    lines[7] = Bar(kMenuExtended);
    lines[9] = Bar(kMenuHelpColourQuit);
    lines[10] = Rule(kBottomLeft, kBottomRight) + kReset;
  } else {
    lines[0] = Rule(kTopLeft, kTopRight);
    lines[1] = Bar("           Main Command Menu           ");
    lines[3] = Bar(" [S]earch Database    [Z]ip a BBS List ");
    lines[4] = Bar(blank39);
    lines[5] = Bar(" [V]iew All           [A]dd a BBS      ");
    lines[7] = Bar(" [E]xtended View                       ");
    lines[9] = Bar("  [H]elp     [C]olor Mode      [Q]uit  ");
    lines[10] = Rule(kBottomLeft, kBottomRight);
  }
  lines[2] = Rule(kTeeLeft, kTeeRight);
  lines[6] = lines[4];
  lines[8] = lines[2];

  std::string text;
  for (const std::string& line : lines) text += indent + line + "\r\n";
  door_.Print(text, NewLine::kYes);
}

void BbsApp::ShowHelp() {
  if (Door::FileTest("tavrin.hlp") != 0) {
    door_.NewLines(2);
    door_.PrintColour(kRed);
    door_.Print(kNoHelp, NewLine::kYes, Bell::kYes);
    door_.NewLines(2);
  } else {
    door_.ClearScreen();
    door_.ShowFile("tavrin.hlp");
    door_.NewLines(1);
  }
  door_.PressAnyKey();
}

void BbsApp::FatalErrorHandler(int code) {
  door_.BeginEnding();
  door_.SetEndReason("failure: " + DoorErrorText(code));
  const std::string number = (code >= 0 ? " " : "") + std::to_string(code);
  door_.StartupMessage("\r\n\r\nError in Module DOORCORE. Error # = " + number + "\r\n\r\n");
  door_.WaitSeconds(5);
  if (door_.Serial().Installed()) door_.Serial().ComRemove();
  door_.CloseConfig();
  throw DoorExit{};
}

}  // namespace tavrin

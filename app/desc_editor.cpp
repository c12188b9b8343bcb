#include <string>
#include <string_view>

#include "app/bbs_app.h"
#include "door/colours.h"
#include "door/text_file.h"
#include "drivers/ascii.h"

namespace tavrin {

namespace {

using namespace colour;

constexpr auto kDescMenuColoured =
    Join(kYellow, "[", kFgRed, "S", kFgYellow, "]", kFgGreen, "ave, ", kFgYellow, "[", kFgRed, "L",
         kFgYellow, "]", kFgGreen, "ist, ", kFgYellow, "[", kFgRed, "E", kFgYellow, "]", kFgGreen,
         "dit, or ", kFgYellow, "[", kFgRed, "R", kFgYellow, "]", kFgGreen, "edo:", kReset, " ");
// Said when the board a description was typed for is no longer on file.
constexpr const char* kBoardRemovedText =
    "Sorry, the sysop removed that board meanwhile; its description was not saved.";
constexpr Prompt kDescMenuPrompt{"[S]ave, [L]ist, [E]dit, or [R]edo: ", kDescMenuColoured};

// A line is full when the column reaches this value (69 characters typed).
constexpr std::int16_t kFullColumn = 70;
// A full line wraps at the last blank in positions 69 down to this one.
constexpr std::size_t kLowestWrapPosition = 10;
constexpr std::size_t kChangeEntryLength = 50;

// "  ├" then six runs of nine "─" each closed by "┴", ten "─" and "┤": the ┴ marks stand over
// text positions 10, 20, ... 60 and the ┤ over position 71 of a line typed after "1: ".
std::string Ruler() {
  std::string r = "  \xC3";
  for (int i = 0; i < 6; ++i) r += std::string(9, '\xC4') + "\xC1";
  return r + std::string(10, '\xC4') + "\xB4";
}

// Only codes that show as a character go into a description, so that no caller can store
// control codes or escape sequences that every later viewer's terminal would act on.
bool Storable(std::int16_t k) {
  return (k >= 32 && k <= 126) || (k >= 128 && k <= 255);
}

// Waits for the next key the editor acts on: Backspace, Enter or a storable character. The
// wait sleeps inside GetKey, which also watches the time limit and the carrier; the inactivity
// limit counts from the start of the wait, and keys the editor ignores (control codes, the
// sysop's status-page keys, keys without a character) do not restart it.
std::int16_t NextEditorKey(Door& door, bool (*wanted)(std::int16_t)) {
  door.NoteActivity();
  for (;;) {
    const std::int16_t k = door.GetKey();
    if (k == kKeyNone) {
      door.IdleCheck();
      continue;
    }
    if (wanted(k)) return k;
  }
}

bool AnyEditorKey(std::int16_t k) {
  return k == kKeyBackspace || k == kKeyEnter || Storable(k);
}
bool EnterOrBackspace(std::int16_t k) {
  return k == kKeyBackspace || k == kKeyEnter;
}

using ascii::Upper;
using ascii::WithoutTrailingBlanks;

// ReplaceAll with letters compared regardless of case, so a change finds what the caller sees
// whichever case it was typed in.
std::string ReplaceAllIgnoringCase(std::string text, std::string_view search,
                                   std::string_view replacement) {
  if (search.empty()) return text;
  const std::string upperSearch = Upper(search);
  std::size_t p = 0;
  for (;;) {
    const std::size_t at = Upper(text).find(upperSearch, p);
    if (at == std::string::npos) return text;
    text.replace(at, search.size(), replacement);
    p = at + replacement.size();
  }
}

}  // namespace

void BbsApp::EnterLongDesc() {
  screen_.ClearScreen();
  screen_.NewLines(2);
  screen_.PrintColour(kCyan);
  screen_.Print("           You may now enter up to a 3 line extended description", NewLine::kYes);
  screen_.Print("           about the board you have just added into the database.", NewLine::kYes);
  screen_.NewLines(1);
  screen_.PrintColour(kWhite);
  screen_.Print(Ruler(), NewLine::kYes);

  std::string carryOver;
  std::string lines[3];
  std::int16_t column = 1;
  {
    // The description is typed as it is meant, letters in their own case.
    const LetterCaseScope asTyped(door_, LetterCase::kAsTyped);

    screen_.PrintColour(kGreen);
    screen_.Print("1: ");
    EditDescLine(lines[0], carryOver, column, false);

    // A later line starts with the word carried over from the line before it.
    auto startFromCarryOver = [&](std::string& line) {
      line = carryOver;
      column = static_cast<std::int16_t>(carryOver.size() + 1);
      if (!carryOver.empty()) {
        screen_.PrintColour(kWhite);
        screen_.Print(carryOver);
      }
    };

    screen_.PrintColour(kGreen);
    screen_.Print("\r\n2: ");
    startFromCarryOver(lines[1]);
    EditDescLine(lines[1], carryOver, column, false);

    screen_.PrintColour(kYellow);
    if (!carryOver.empty()) screen_.NewLines(1);
    screen_.Print("Last Line!", NewLine::kYes, Bell::kYes);

    screen_.PrintColour(kGreen);
    screen_.Print("\r\n3: ");
    startFromCarryOver(lines[2]);
    EditDescLine(lines[2], carryOver, column, true);
  }

  newDesc_.refNumber = newEntry_.refNumber;
  for (int i = 0; i < 3; ++i) newDesc_.lines[i] = FitField(lines[i], LongDescRecord::kLineWidth);
}

void BbsApp::EditDescLine(std::string& line, std::string& carryOver, std::int16_t& column,
                          bool lastLine) {
  screen_.PrintColour(kWhite);
  for (;;) {
    bool endedByEnter = false;
    while (column < kFullColumn) {
      const std::int16_t k = NextEditorKey(door_, AnyEditorKey);
      if (k == kKeyBackspace) {
        // Backspace never reaches back into the line before.
        if (column > 1 && !line.empty()) {
          screen_.EraseChars(1);
          --column;
          line.pop_back();
        }
      } else if (k == kKeyEnter) {
        screen_.Print("\r\n");
        endedByEnter = true;
        break;
      } else {
        screen_.PutChar(k);
        line += static_cast<char>(k);
        ++column;
      }
    }
    if (endedByEnter) {
      line = WithoutTrailingBlanks(line);
      carryOver.clear();
      return;
    }
    if (lastLine) {
      // The last line never wraps. Its trailing blanks are removed only once it is finished,
      // so a Backspace here takes back the character on the screen and the line text keeps
      // step with the column.
      if (NextEditorKey(door_, EnterOrBackspace) == kKeyEnter) {
        line = WithoutTrailingBlanks(line);
        carryOver.clear();
        return;
      }
      screen_.EraseChars(1);
      --column;
      line.pop_back();
      continue;
    }
    // The blank is looked for before trailing blanks go: a line whose last typed character is
    // a blank ended on a word boundary and carries nothing, so the caller's next word starts
    // the next line and no two words run together.
    carryOver.clear();
    for (std::size_t p = line.size(); p >= kLowestWrapPosition; --p) {
      if (line[p - 1] != ' ') continue;
      carryOver = line.substr(p);
      line.erase(p - 1);
      if (!carryOver.empty()) screen_.EraseChars(static_cast<std::int16_t>(carryOver.size() + 1));
      break;
    }
    line = WithoutTrailingBlanks(line);
    return;
  }
}

void BbsApp::LongDescMenu() {
  for (;;) {
    screen_.NewLines(1);
    screen_.ShowPrompt(kDescMenuPrompt);
    std::string answer(1, ' ');
    door_.LineInput(answer);
    screen_.PrintColour(kYellow);
    if (answer == "L") {
      screen_.NewLines(1);
      for (int i = 0; i < 3; ++i)
        screen_.Print(std::to_string(i + 1) + ": " + newDesc_.lines[i], NewLine::kYes);
    } else if (answer == "S") {
      // The entry is looked for by its phone as it is now: the sysop may have renumbered the
      // entries meanwhile. One the sysop removed takes no description, and the caller is told.
      if (!StoreDescription(newDesc_, newEntry_)) {
        screen_.NewLines(1);
        screen_.PrintColour(kRed);
        screen_.Print(kBoardRemovedText, NewLine::kYes);
      }
      return;
    } else if (answer == "E") {
      ChangeDescLine();
    } else if (answer == "R") {
      EnterLongDesc();
    }
  }
}

void BbsApp::ChangeDescLine() {
  int lineNumber = 0;
  do {
    screen_.NewLines(1);
    screen_.Print("Enter the linenumber to edit [1 - 3] : ");
    std::string answer(1, ' ');
    door_.LineInput(answer);
    lineNumber = static_cast<int>(LeadingNumber(answer, 0, 9));
  } while (lineNumber < 1 || lineNumber > 3);
  std::string& chosen = newDesc_.lines[lineNumber - 1];

  screen_.NewLines(1);
  screen_.Print(std::to_string(lineNumber) + ": " + chosen, NewLine::kYes);
  screen_.NewLines(1);

  screen_.Print("Enter changes (Original;Replacement) : ");
  std::string entry(kChangeEntryLength, ' ');
  door_.LineInput(entry, LetterCase::kAsTyped);

  const std::size_t semicolon = entry.find(';');
  if (semicolon == std::string::npos) return;
  const std::string search = entry.substr(0, semicolon);
  const std::string replacement = entry.substr(semicolon + 1);

  // The text is replaced exactly as typed wherever it occurs so; only when it occurs in no
  // other case than another one are the letters compared regardless of case, so a change
  // finds what the caller sees. An empty search text would match everywhere; it counts as not
  // found.
  std::string changed;
  if (!search.empty() && chosen.find(search) != std::string::npos) {
    changed = ReplaceAll(chosen, search, replacement);
  } else if (!search.empty() && Upper(chosen).find(Upper(search)) != std::string::npos) {
    changed = ReplaceAllIgnoringCase(chosen, search, replacement);
  } else {
    screen_.NewLines(1);
    screen_.Print("That string was not found!", NewLine::kYes, Bell::kYes);
    return;
  }
  if (WithoutTrailingBlanks(changed).size() > LongDescRecord::kLineWidth) {
    screen_.NewLines(1);
    screen_.Print("The new line is too long!", NewLine::kYes, Bell::kYes);
    return;
  }
  chosen = FitField(changed, LongDescRecord::kLineWidth);
}

std::string BbsApp::ReplaceAll(std::string text, std::string_view search,
                               std::string_view replacement) {
  // An empty search text would be found at every position and never run out.
  if (search.empty()) return text;
  std::size_t p = 0;
  for (;;) {
    const std::size_t at = text.find(search, p);
    if (at == std::string::npos) return text;
    text.replace(at, search.size(), replacement);
    // The search goes on after the inserted replacement, which is never searched itself.
    p = at + replacement.size();
  }
}

}  // namespace tavrin

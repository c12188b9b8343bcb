/*
 * Displays real files from a temporary directory with Door::ShowFile and compares the whole byte
 * stream the caller receives. A display runs to its end inside one call, so answers to prompts
 * come from a callback on the fake line that types when a prompt is seen, while keys meant to stop
 * a display are queued beforehand. Many tests run a table of cases on one door, so each case first
 * discards old output and resets the state it depends on. The local screen is examined during the
 * display through a render callback.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/door_harness.h"
#include "support/expected_text.h"

namespace tavrin::test {
namespace {

const std::string kRedisplayPrompt = kMorePrompt;

std::string EraseUnits(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "\b \b";
  return s;
}

void WriteFile(const std::string& name, const std::string& bytes) {
  // Binary mode keeps the bytes exactly as given, and truncation replaces the file of an earlier
  // case. The temporary stream closes at the end of the statement, so the file is complete before
  // it is shown.
  std::ofstream(name, std::ios::binary | std::ios::trunc) << bytes;
}

// Lines "Line 001 ....\n" of lineWidth bytes each, line feed included.
std::string NumberedLines(int count, std::size_t lineWidth) {
  std::string s;
  for (int i = 1; i <= count; ++i) {
    char head[24];
    std::snprintf(head, sizeof head, "Line %03d ", i);
    std::string line = head;
    line.resize(lineWidth - 1, '.');
    s += line + '\n';
  }
  return s;
}

// Each test runs in a fresh temporary directory, with a remote plain caller whose page is long
// enough that nothing pauses unless a test shortens it.
class ShowFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/tavrin-show-file-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The working directory belongs to the whole process. It is changed so that tests can use bare
    // file names, and is remembered here for TearDown.
    previous_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    h_ = std::make_unique<DoorHarness>();
    h_->Start(true, false);
    h_->door.caller.pageLength = 1000;
  }
  void TearDown() override {
    // The old directory is restored before the temporary one is deleted, so the process does not
    // stay in a directory that is gone.
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(dir_);
  }

  // Answers the prompts the caller receives that contain marker with answers, one each.
  void AnswerPrompts(std::string marker, std::vector<std::string> answers) {
    // The callback outlives this call, so it holds its own copies of marker and answers. Its
    // search position starts at 0 and refers to the line's sent text; install it after old output
    // has been taken, and again for each display.
    h_->Line().onWrite = [this, marker, answers, next = std::size_t{0},
                          seen = std::size_t{0}]() mutable {
      FakeLine& line = h_->Line();
      if (line.sent.find(marker, seen) != std::string::npos) {
        // Moving past the text seen so far keeps one prompt from being answered twice. Until a
        // marker is found the position stays put, so a marker split over two writes is still
        // recognised.
        seen = line.sent.size();
        ++prompts_;
        // When the answers run out the prompt is still counted, but nothing is typed.
        if (next < answers.size()) line.incoming += answers[next++];
      }
    };
  }

  DoorHarness& H() { return *h_; }
  PagingState& Paging() { return h_->door.info.paging; }

  std::filesystem::path dir_;
  std::filesystem::path previous_;
  std::unique_ptr<DoorHarness> h_;
  // Goes on counting until a test sets it back to 0.
  int prompts_ = 0;
};

// Distinct bytes with line feeds every 40 bytes and in the last and second-last byte of every
// 1024-byte block.
std::string BlockContent(std::size_t size) {
  std::string s(size, ' ');
  for (std::size_t i = 0; i < size; ++i) {
    const std::size_t inBlock = i % 1024;
    if (i % 40 == 39 || inBlock == 1022 || inBlock == 1023) {
      s[i] = '\n';
    } else {
      // The letter changes every third byte and the pattern repeats after 78 bytes, which does not
      // divide 1024. The second block therefore starts with 'd' and not 'a', so a block lost,
      // repeated or swapped changes the text.
      s[i] = static_cast<char>('a' + (i / 3) % 26);
    }
  }
  return s;
}

TEST_F(ShowFileTest, EveryByteReachesTheCallerOnceAndEveryLineFeedIsCounted) {
  // The sizes lie on and around the 1024-byte block edges. An empty file still sends the opening
  // and closing new lines.
  for (std::size_t size : {0u, 1u, 1023u, 1024u, 1025u, 2047u, 3000u}) {
    SCOPED_TRACE("file of " + std::to_string(size) + " bytes");
    const std::string content = BlockContent(size);
    WriteFile("plain.txt", content);
    H().TakeSent();
    H().door.ShowFile("plain.txt");
    EXPECT_EQ(H().TakeSent(), "\r\n" + content + "\r\n");
    const auto lineFeeds = std::count(content.begin(), content.end(), '\n');
    // The closing new line is counted too; the opening one comes before the count is reset.
    EXPECT_EQ(Paging().lineCount, lineFeeds + 1);
  }
}

TEST_F(ShowFileTest, AnswersAtTheMorePrompt) {
  // 30 lines of 100 bytes: three blocks, the 25th line feed in the third.
  const std::string content = NumberedLines(30, 100);
  // Line numbers count from 1 and both ends are included: lines(11, 20) is 1000 bytes from offset
  // 1000.
  auto lines = [&](int first, int last) {
    return content.substr((first - 1) * 100, (last - first + 1) * 100);
  };
  const std::string prompt = kRedisplayPrompt + EraseUnits(45);
  struct Row {
    const char* name;
    std::int16_t pageLength;
    std::vector<std::string> answers;
    std::string expected;  // between the opening and the closing new line
  };
  const Row rows[] = {
      {"R on the last block restarts at block 1",
       25,
       {"R", "N"},
       lines(1, 25) + prompt + lines(1, 25) + prompt + "\r\n"},
      {"N stops after the current piece", 5, {"N"}, lines(1, 5) + prompt + "\r\n"},
      {"Y, blank and Enter show the next page",
       10,
       {"Y", " ", "\r"},
       lines(1, 10) + prompt + lines(11, 20) + prompt + lines(21, 30) + prompt},
      {"C shows the rest without prompts", 10, {"C"}, lines(1, 10) + prompt + lines(11, 30)},
  };
  WriteFile("pages.txt", content);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    H().TakeSent();
    H().door.caller.pageLength = row.pageLength;
    AnswerPrompts("MORE - ", row.answers);
    H().door.ShowFile("pages.txt");
    // Removes the callback so that this case's answers cannot reach the next one.
    H().Line().onWrite = nullptr;
    EXPECT_EQ(H().TakeSent(), "\r\n" + row.expected + "\r\n");
    // A display must put the paging state back, whether it was stopped, repeated or shown to the
    // end; otherwise ordinary output afterwards would pause or count as aborted.
    EXPECT_EQ(Paging().promptEnabled, 0);
    EXPECT_EQ(Paging().promptMode, PagePrompt::kMore);
    EXPECT_EQ(Paging().abortRequested, 0);
    EXPECT_EQ(Paging().redisplayRequested, 0);
  }
}

TEST_F(ShowFileTest, FirstByteChoosesThePauses) {
  H().door.caller.pageLength = 23;
  const std::string body = NumberedLines(50, 20);
  // Both ends are included and lines count from 1; each line is 20 bytes.
  auto upTo = [&](int from, int to) { return body.substr((from - 1) * 20, (to - from + 1) * 20); };
  const std::string anyKey = kAnyKeyPrompt + EraseUnits(28);
  struct Row {
    const char* name;
    char marker;
    std::string expected;  // with the marker replaced by byte 0
    int prompts;
  };
  const Row rows[] = {
      {"{ never pauses", '{', std::string(1, '\0') + body.substr(1), 0},
      {"@ pauses with Press [Any Key] at every page", '@',
       std::string(1, '\0') + upTo(1, 23).substr(1) + anyKey + upTo(24, 46) + anyKey + upTo(47, 50),
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile("marked.txt", row.marker + body.substr(1));
    H().TakeSent();
    prompts_ = 0;
    AnswerPrompts(kAnyKeyPrompt, {" ", " "});
    H().door.ShowFile("marked.txt");
    H().Line().onWrite = nullptr;
    const std::string sent = H().TakeSent();
    EXPECT_EQ(sent, "\r\n" + row.expected + "\r\n");
    EXPECT_EQ(sent.find("MORE"), std::string::npos);
    EXPECT_EQ(prompts_, row.prompts);
    EXPECT_EQ(Paging().promptMode, PagePrompt::kMore);
    EXPECT_EQ(Paging().promptEnabled, 0);
  }
}

TEST_F(ShowFileTest, KeysWaitingBetweenPieces) {
  const std::string body = NumberedLines(5, 20);
  struct Row {
    const char* name;
    char marker;
    std::string caller;
    std::string local;
    int linesShown;
    bool stopped;
    std::size_t callerBytesLeft;
  };
  const Row rows[] = {
      {"caller's Ctrl-X stops", 'L', "\x18", "", 1, true, 0},
      {"caller's Ctrl-K stops", 'L', "\x0b", "", 1, true, 0},
      {"sysop's Ctrl-X stops", 'L', "", "\x18", 1, true, 0},
      {"another key is taken and discarded", 'L', "x", "", 5, false, 0},
      {"the key taken last decides", 'L', "\x18", "x", 1, true, 0},
      {"a caller byte taken after the sysop's Ctrl-X goes on", 'L', "x", "\x18", 5, false, 0},
      {"keys come one check at a time", 'L', "x\x18", "", 2, true, 0},
      {"a { file can be stopped", '{', "\x18", "", 1, true, 0},
      {"an @ file cannot be stopped", '@', "\x18", "", 5, false, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string file = body;
    file[0] = row.marker;
    WriteFile("keys.txt", file);
    H().TakeSent();
    H().Type(row.caller);
    H().keyboard.Type(row.local);
    H().door.ShowFile("keys.txt");
    std::string shown = file.substr(0, row.linesShown * 20);
    if (row.marker == '{' || row.marker == '@') shown[0] = '\0';
    // A stopped display sends one more new line than one that ran to its end.
    EXPECT_EQ(H().TakeSent(), "\r\n" + shown + (row.stopped ? "\r\n" : "") + "\r\n");
    EXPECT_TRUE(H().keyboard.keys.empty());
    // Counts the caller's bytes the display did not take, and by draining them also keeps them out
    // of the next case. Only the '@' file leaves its Ctrl-X unread.
    std::size_t left = 0;
    while (H().serial.ComReceive() >= 0) ++left;
    EXPECT_EQ(left, row.callerBytesLeft);
  }
}

// The sysop's Up or Down during a display takes effect at once and does not stand in front of
// the caller's Ctrl-K or Ctrl-X, which still stops the display.
TEST_F(ShowFileTest, AnArrowKeyDoesNotBlockTheCallersStop) {
  struct Row {
    const char* name;
    std::uint8_t scan;
    std::int16_t adjustment;
  };
  const Row rows[] = {
      {"Up", kScanUp, 5}, {"Down", kScanDown, -5}, {"Left", kScanLeft, 0}, {"F1", kScanF1, 0}};
  const std::string body = NumberedLines(50, 20);
  WriteFile("arrows.txt", body);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The cases share one door, so the adjustment made by an earlier key has to be cleared.
    H().door.info.timeAdjustment = 0;
    H().TakeSent();
    H().keyboard.Press(row.scan);
    H().Type("\x0b");
    H().door.ShowFile("arrows.txt");
    EXPECT_EQ(H().TakeSent(), "\r\n" + body.substr(0, 20) + "\r\n\r\n");
    EXPECT_EQ(H().door.info.timeAdjustment, row.adjustment);
    EXPECT_TRUE(H().keyboard.keys.empty());
  }
}

TEST_F(ShowFileTest, ColourModeChoosesTheGVariant) {
  struct Row {
    const char* name;
    bool colour;
    bool plainFile;
    bool colourFile;
    std::string shown;  // "" when nothing at all may be sent
  };
  // The variant's name is the given name with a G added. Colour mode falls back to the plain file
  // when there is no variant, but plain mode does not fall back to the variant.
  const Row rows[] = {
      {"colour mode, both files: the variant", true, true, true, "colour file\r\n"},
      {"plain mode, both files: the file", false, true, true, "plain file\r\n"},
      {"colour mode, no variant: the file", true, true, false, "plain file\r\n"},
      {"plain mode, only the variant: nothing", false, false, true, ""},
      {"no file at all: nothing", true, false, false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Files left by the previous case would change the choice; removing one that does not exist is
    // no error.
    std::filesystem::remove("screen");
    std::filesystem::remove("screenG");
    if (row.plainFile) WriteFile("screen", "plain file\r\n");
    if (row.colourFile) WriteFile("screenG", "colour file\r\n");
    H().door.info.colourMode = row.colour ? ColourMode::kColour : ColourMode::kPlain;
    H().TakeSent();
    const long linesBefore = Paging().lineCount;
    H().door.ShowFile("screen");
    const std::string sent = H().TakeSent();
    if (row.shown.empty()) {
      EXPECT_EQ(sent, "");
      // When no file is found even the opening new line is left out, so the line count must not
      // move.
      EXPECT_EQ(Paging().lineCount, linesBefore);
    } else {
      EXPECT_EQ(sent, "\r\n" + std::string(row.colour ? "\x1b[0;1;33m" : "") + row.shown + "\r\n");
    }
  }
}

// A clear sequence in the first piece is carried out like ClearScreen: the caller also gets the
// home sequence, and the local status rows stay. In a later piece the sequence passes through
// unchanged and clears the whole local screen.
TEST_F(ShowFileTest, ScreenClearInTheFirstPieceKeepsTheStatusRows) {
  const std::string clearFirst = "\x1b[2JHello\r\nWorld\r\nEnd\r\n";
  struct Row {
    const char* name;
    std::string file;
    std::int16_t pageLength;
    std::vector<std::string> answers;  // at the MORE prompts
    std::string snapshotAt;            // the local screen is looked at when this is sent
    int occurrence;                    // for the occurrence-th time
    bool statusKept;
    int clearsSent;
    std::string received;  // the file as the caller gets it, when no prompt came
  };
  const Row rows[] = {
      {"clear in the first piece",
       clearFirst,
       1000,
       {},
       "End",
       1,
       true,
       1,
       "\x1b[2J\x1b[HHello\r\nWorld\r\nEnd\r\n"},
      {"clear after the first piece",
       "Hello\r\n\x1b[2JWorld\r\nEnd\r\n",
       1000,
       {},
       "End",
       1,
       false,
       1,
       "Hello\r\n\x1b[2JWorld\r\nEnd\r\n"},
      {"clear in the first piece again after Redisplay",
       clearFirst,
       2,
       {"R", "N"},
       "MORE - ",
       2,
       true,
       2,
       ""},
  };
  H().door.info.colourMode = ColourMode::kColour;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile("clear.txt", row.file);
    H().door.caller.pageLength = row.pageLength;
    ScreenGrid& grid = H().console.Grid();
    H().console.ClearWholeScreen();
    H().console.WriteLocal("\r\n\r\n\r\nold text");
    // Marks are written straight into the two status rows, so their survival can be checked
    // without drawing a status page.
    grid.At(23, 0).ch = 'S';
    grid.At(24, 0).ch = 'T';
    int occurrences = 0;
    std::size_t answered = 0;
    std::size_t sentBefore = 0;
    bool seen = false;
    bool statusKept = false;
    bool oldTextGone = false;
    bool cursorHidden = false;
    // The MORE prompts are answered when the caller receives them.
    H().Line().onWrite = [&] {
      FakeLine& line = H().Line();
      // Only the bytes added since the last write are searched, so an answered prompt is not met
      // again. The sent text must not be taken during the display, or the saved position would lie
      // beyond its end.
      const std::string last = line.sent.substr(sentBefore);
      sentBefore = line.sent.size();
      if (last.find("MORE - ") != std::string::npos && answered < row.answers.size()) {
        line.incoming += row.answers[answered++];
      }
    };
    // The local screen is looked at when the marker appears on it for the occurrence-th time.
    bool present = false;
    H().view.onRender = [&](const ScreenGrid& shown) {
      bool now = false;
      for (int r = 0; r < ScreenGrid::kCallerRows; ++r)
        now = now || shown.RowText(r).find(row.snapshotAt) != std::string::npos;
      // Counts the moments when the marker appears, not the renders that show it: present stays
      // true while it remains on the screen. After R the first prompt is erased, so the second one
      // counts as occurrence 2, and by then the file has cleared the screen twice.
      if (now && !present && !seen && ++occurrences >= row.occurrence) {
        seen = true;
        statusKept = shown.At(23, 0).ch == 'S' && shown.At(24, 0).ch == 'T';
        oldTextGone = H().Row(3).find("old text") == std::string::npos;
        cursorHidden = !shown.CursorVisible();
      }
      present = now;
    };
    H().TakeSent();
    H().door.ShowFile("clear.txt");
    // Both callbacks refer to variables of this loop pass and must be gone before it ends.
    H().Line().onWrite = nullptr;
    H().view.onRender = nullptr;
    // Without a snapshot the flags below would still hold their starting values and prove nothing.
    ASSERT_TRUE(seen);
    EXPECT_EQ(statusKept, row.statusKept);
    EXPECT_TRUE(oldTextGone);
    EXPECT_TRUE(grid.CursorVisible());
    const std::string sent = H().TakeSent();
    if (row.answers.empty()) {
      // Hidden while the file scrolls; the MORE prompt shows it.
      EXPECT_TRUE(cursorHidden);
      EXPECT_EQ(sent, "\r\n\x1b[0;1;33m" + row.received + "\r\n");
    }
    // Redisplay starts the file again from its first piece, so the clear sequence is expected
    // twice in that case.
    int clears = 0;
    for (std::size_t at = sent.find("\x1b[2J"); at != std::string::npos;
         at = sent.find("\x1b[2J", at + 1)) {
      ++clears;
    }
    EXPECT_EQ(clears, row.clearsSent);
  }
}

}  // namespace
}  // namespace tavrin::test

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/door.h"
#include "drivers/file_io.h"

namespace tavrin {

namespace {

constexpr std::size_t kBlockSize = 1024;
constexpr std::string_view kClearSequence = cursor::kClearScreen;
constexpr std::string_view kCursorHome = cursor::kHome;

// The file is read this many blocks at a time, so a long file costs few system calls; it is
// still split and shown block by block.
constexpr std::size_t kBlocksPerRead = 32;

}  // namespace

void Door::ShowFile(const std::string& name) {
  std::string path = name;
  if (info.colourMode == ColourMode::kColour && FileTest(name + "G") == 0) path = name + "G";
  if (FileTest(path) != 0) return;
  // Opened read-only, so other nodes can show the same file at the same time.
  std::optional<UniqueFd> file(std::in_place, ::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file->Valid()) return;

  NewLines(1);
  ClockRefresh();

  struct stat st {};
  if (::fstat(file->Get(), &st) != 0) FailWithErrno(errno);
  const std::int64_t length = st.st_size;
  const std::int64_t blockCount =
      length / static_cast<std::int64_t>(kBlockSize) + (length % kBlockSize != 0 ? 1 : 0);
  const std::size_t lastBlockSize =
      length % kBlockSize != 0 ? static_cast<std::size_t>(length % kBlockSize) : kBlockSize;

  PrintColour(colour::kNormal);
  bool firstPiece = true;
  screen_.StartPagedText();
  console_.ShowCursor(0);

  std::array<char, kBlockSize * kBlocksPerRead> blocks;
  std::int64_t firstRead = 0;  // the block number at the start of blocks, 0 when none
  std::size_t bytesRead = 0;
  bool stopped = false;
  std::int64_t number = 1;
  while (!stopped && number <= blockCount && !screen_.StopAsked()) {
    const std::int64_t readBlocks = static_cast<std::int64_t>(kBlocksPerRead);
    if (firstRead == 0 || number < firstRead || number >= firstRead + readBlocks) {
      // The blocks from number on; a file that shrank since it was opened gives fewer bytes.
      const std::int64_t last = std::min(blockCount, number + readBlocks - 1);
      const std::size_t want = static_cast<std::size_t>(last - number) * kBlockSize +
                               (last == blockCount ? lastBlockSize : kBlockSize);
      const std::optional<std::size_t> got =
          ReadFullyAt(file->Get(), blocks.data(), want,
                      static_cast<off_t>((number - 1) * static_cast<std::int64_t>(kBlockSize)));
      if (!got) FailWithErrno(errno);
      firstRead = number;
      bytesRead = *got;
    }
    const std::size_t offset = static_cast<std::size_t>(number - firstRead) * kBlockSize;
    char* const block = blocks.data() + offset;
    const std::size_t wanted = number == blockCount ? lastBlockSize : kBlockSize;
    const std::size_t size = bytesRead > offset ? std::min(wanted, bytesRead - offset) : 0;
    bool restart = false;
    std::size_t pos = 0;
    while (pos < size) {
      // A piece is shown from the block itself; the first piece's marker and screen clear are
      // changed there (the block is read again for a redisplay).
      char* const start = block + pos;
      const std::string_view rest(start, size - pos);
      const std::size_t lineFeed = rest.find('\n');
      const std::string_view piece =
          rest.substr(0, lineFeed == std::string_view::npos ? rest.size() : lineFeed + 1);
      pos += piece.size();

      std::size_t clearAt = std::string::npos;
      if (firstPiece) {
        firstPiece = false;
        clearAt = piece.find(kClearSequence);
        if (start[0] == '{') {
          start[0] = '\0';
          screen_.NoPagePrompt();
        } else if (start[0] == '@') {
          start[0] = '\0';
          screen_.SetPagePrompt(PagePrompt::kAnyKey);
        } else {
          screen_.SetPagePrompt(PagePrompt::kMoreWithRedisplay);
        }
      }

      // The caller's clear is followed by a cursor home, as the door's own clear is: BBS
      // terminals home on the clear alone, xterm-type terminals do not.
      if (clearAt == std::string::npos) {
        SendToCaller(piece);
      } else {
        std::string sent(piece);
        sent.insert(clearAt + kClearSequence.size(), kCursorHome);
        SendToCaller(sent);
      }
      // Locally the caller's screen clear becomes a clear of the caller area, so the status
      // rows survive.
      if (clearAt != std::string::npos) {
        for (std::size_t i = clearAt; i < clearAt + kClearSequence.size(); ++i) start[i] = '\0';
        console_.ClearCallerArea();
      }
      console_.WriteLocal(piece);

      if (piece.back() == '\n') PageCheck();

      if (screen_.TakeRedisplay()) {
        restart = true;
        break;
      }
      if (screen_.PagePromptShown() && PeekInput() != 0) {
        const std::int16_t last = TakeWaitingInput();
        if (last == kKeyCtrlK || last == kKeyCtrlX) {
          screen_.RestartPage();
          NewLines(1);
          stopped = true;
          break;
        }
      }
      if (screen_.StopAsked()) break;
    }
    if (restart) {
      // Read again: the first piece's marker and clear were changed in the blocks.
      number = 1;
      firstRead = 0;
      firstPiece = true;
    } else {
      ++number;
    }
  }

  file.reset();
  screen_.EndPagedText();
  DrawStatus(StatusPage::kCaller);
  console_.ShowCursor(1);
  screen_.ResetPagePrompt();
  NewLines(1);
}

}  // namespace tavrin

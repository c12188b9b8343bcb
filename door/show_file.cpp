#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/door.h"

namespace tavrin {

namespace {

constexpr std::size_t kBlockSize = 1024;
constexpr std::string_view kClearSequence = "\x1b[2J";
constexpr std::string_view kCursorHome = "\x1b[H";
constexpr std::string_view kNormalColour = "\x1b[0;1;33m";

// Owns the displayed file's descriptor so that every way out of the display closes it.
class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }

  std::int64_t Length() const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) FailWithErrno(errno);
    return st.st_size;
  }

  // Reads block number (one based) of up to size bytes; fewer when the file has shrunk since
  // it was opened.
  std::size_t ReadBlock(std::int64_t number, char* out, std::size_t size) const {
    const off_t start = static_cast<off_t>((number - 1) * static_cast<std::int64_t>(kBlockSize));
    std::size_t got = 0;
    while (got < size) {
      ssize_t n = ::pread(fd_, out + got, size - got, start + static_cast<off_t>(got));
      if (n < 0) {
        if (errno == EINTR) continue;
        FailWithErrno(errno);
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return got;
  }

 private:
  int fd_;
};

}  // namespace

void Door::ShowFile(const std::string& name) {
  std::string path = name;
  if (info.colourFlag == 1 && FileTest(name + "G") == 0) path = name + "G";
  if (FileTest(path) != 0) return;
  // Opened read-only, so other nodes can show the same file at the same time.
  std::optional<ReadOnlyFile> file(std::in_place, path);
  if (!file->IsOpen()) return;

  NewLines(1);
  ClockRefresh();

  const std::int64_t length = file->Length();
  const std::int64_t blockCount =
      length / static_cast<std::int64_t>(kBlockSize) + (length % kBlockSize != 0 ? 1 : 0);
  const std::size_t lastBlockSize =
      length % kBlockSize != 0 ? static_cast<std::size_t>(length % kBlockSize) : kBlockSize;

  PagingState& paging = info.paging;
  PrintColour(kNormalColour);
  bool firstPiece = true;
  paging.abortRequested = 0;
  paging.promptEnabled = 1;
  paging.continuous = 0;
  paging.lineCount = 0;
  console_.ShowCursor(0);

  std::array<char, kBlockSize> block{};
  bool stopped = false;
  std::int64_t number = 1;
  while (!stopped && number <= blockCount && paging.abortRequested == 0) {
    const std::size_t wanted = number == blockCount ? lastBlockSize : kBlockSize;
    const std::size_t size = file->ReadBlock(number, block.data(), wanted);
    bool restart = false;
    std::size_t pos = 0;
    while (pos < size) {
      const std::string_view rest(block.data() + pos, size - pos);
      const std::size_t lineFeed = rest.find('\n');
      std::string piece(
          rest.substr(0, lineFeed == std::string_view::npos ? rest.size() : lineFeed + 1));
      pos += piece.size();

      std::size_t clearAt = std::string::npos;
      if (firstPiece) {
        firstPiece = false;
        clearAt = piece.find(kClearSequence);
        if (piece[0] == '{') {
          piece[0] = '\0';
          paging.promptEnabled = 0;
        } else if (piece[0] == '@') {
          piece[0] = '\0';
          paging.promptMode = 2;
        } else {
          paging.promptMode = 1;
        }
      }

      // The caller's clear is followed by a cursor home, as the door's own clear is: BBS
      // terminals home on the clear alone, xterm-type terminals do not.
      if (clearAt == std::string::npos) {
        SendToCaller(piece);
      } else {
        std::string sent = piece;
        sent.insert(clearAt + kClearSequence.size(), kCursorHome);
        SendToCaller(sent);
      }
      // Locally the caller's screen clear becomes a clear of the caller area, so the status
      // rows survive.
      if (clearAt != std::string::npos) {
        piece.replace(clearAt, kClearSequence.size(), kClearSequence.size(), '\0');
        console_.ClearCallerArea();
      }
      console_.WriteLocal(piece);

      if (piece.back() == '\n') PageCheck();

      if (paging.redisplayRequested != 0) {
        paging.redisplayRequested = 0;
        restart = true;
        break;
      }
      if (paging.promptMode != 2 && PeekInput() != 0) {
        const std::int16_t last = TakeWaitingInput();
        if (last == kKeyCtrlK || last == kKeyCtrlX) {
          paging.lineCount = 0;
          NewLines(1);
          stopped = true;
          break;
        }
      }
      if (paging.abortRequested != 0) break;
    }
    if (restart) {
      number = 1;
      firstPiece = true;
    } else {
      ++number;
    }
  }

  file.reset();
  paging.promptEnabled = 0;
  paging.abortRequested = 0;
  DrawStatus(0);
  console_.ShowCursor(1);
  paging.promptMode = 0;
  paging.redisplayRequested = 0;
  NewLines(1);
}

}  // namespace tavrin

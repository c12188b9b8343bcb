#include "drivers/terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>

#include "drivers/clock.h"
#include "drivers/cp437.h"

namespace tavrin {

namespace {

// Taking the terminal: alternate screen, attributes reset, autowrap off, screen cleared.
constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[0m\x1b[?7l\x1b[H\x1b[2J";
// Giving it back. The clear comes first so that a terminal without an alternate screen (the
// Linux console) is not left showing the door's last frame.
constexpr std::string_view kLeaveScreen = "\x1b[0m\x1b[H\x1b[2J\x1b[?7h\x1b[?25h\x1b[?1049l";
constexpr std::string_view kFullRedraw = "\x1b[0m\x1b[?7l\x1b[H\x1b[2J";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// PC colour number (blue = 1, red = 4) to ANSI colour number (red = 1, blue = 4).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// What RestoreForExit needs, kept where a signal handler can reach it.
struct HeldTerminal {
  volatile std::sig_atomic_t active = 0;  // raw mode and alternate screen are on
  int inFd = -1;
  int outFd = -1;
  termios saved{};
};
HeldTerminal gHeld;
bool gOpen = false;

std::atomic<bool> gResized{false};
struct sigaction gOldWinch {};

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction gOldFatal[std::size(kFatalSignals)];

void WriteRaw(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;
    }
  }
}

void OnResize(int) { gResized.store(true); }

// Puts the terminal right, then hands the signal to whoever had it before (the default action,
// or a sanitizer's report), which runs once this handler returns.
void OnFatalSignal(int signo) {
  Terminal::RestoreForExit();
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    if (kFatalSignals[i] == signo) sigaction(signo, &gOldFatal[i], nullptr);
  }
  raise(signo);
}

void InstallExitHooks() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(Terminal::RestoreForExit);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) {
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigemptyset(&action.sa_mask);
    sigaction(kFatalSignals[i], &action, &gOldFatal[i]);
  }
}

std::string CursorTo(int row, int col) {
  return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
}

std::string Sgr(std::uint8_t attr) {
  const int fg = kPcToAnsi[attr & 7] + ((attr & 0x08) != 0 ? 90 : 30);
  const int bg = kPcToAnsi[(attr >> 4) & 7] + 40;
  std::string out = "\x1b[0;" + std::to_string(fg) + ";" + std::to_string(bg);
  if ((attr & 0x80) != 0) out += ";5";
  return out + "m";
}

}  // namespace

std::string FrameRenderer::Render(const ScreenGrid& grid, int termRows, int termCols) {
  const int rows = std::clamp(termRows, 0, ScreenGrid::kRows);
  const int cols = std::clamp(termCols, 0, ScreenGrid::kCols);
  std::string out;
  const bool full = !valid_ || rows != rows_ || cols != cols_;
  if (full) {
    out += kFullRedraw;
    attr_ = -1;
    cursorRow_ = 0;
    cursorCol_ = 0;
    cursorState_ = CursorState::kUnknown;
    valid_ = true;
    rows_ = rows;
    cols_ = cols;
  }

  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      const Cell& cell = grid.At(r, c);
      Cell& shown = shown_[r * ScreenGrid::kCols + c];
      if (!full && shown == cell) continue;
      // A cursor left visible would flicker across the screen while the cells are drawn.
      if (cursorState_ != CursorState::kHidden) {
        out += kHideCursor;
        cursorState_ = CursorState::kHidden;
      }
      if (cursorRow_ != r || cursorCol_ != c) out += CursorTo(r, c);
      if (attr_ != cell.attr) {
        out += Sgr(cell.attr);
        attr_ = cell.attr;
      }
      AppendUtf8(out, Cp437ToUnicode(cell.ch));
      shown = cell;
      cursorRow_ = r;
      cursorCol_ = c + 1;
      // With autowrap off the cursor stays in the terminal's last column.
      if (cursorCol_ >= termCols) cursorRow_ = cursorCol_ = -1;
    }
  }

  const int row = grid.CursorRow();
  const int col = grid.CursorCol();
  if (grid.CursorVisible() && row < rows && col < cols) {
    if (cursorRow_ != row || cursorCol_ != col) {
      out += CursorTo(row, col);
      cursorRow_ = row;
      cursorCol_ = col;
    }
    if (cursorState_ != CursorState::kShown) {
      out += kShowCursor;
      cursorState_ = CursorState::kShown;
    }
  } else if (cursorState_ != CursorState::kHidden) {
    out += kHideCursor;
    cursorState_ = CursorState::kHidden;
  }
  return out;
}

KeyWord TerminalKeyboard::Peek() {
  Drain();
  if (peeked_ == 0) peeked_ = decoder_.Next(clock_.MonotonicMs());
  return peeked_;
}

int TerminalKeyboard::MsUntilPendingKey() {
  if (paused_ || dead_) return -1;
  if (peeked_ != 0) return 0;
  return decoder_.MsUntilTimeout(clock_.MonotonicMs());
}

KeyWord TerminalKeyboard::Take() {
  const KeyWord key = Peek();
  peeked_ = 0;
  return key;
}

void TerminalKeyboard::Pause() {
  paused_ = true;
  decoder_.Reset();
  peeked_ = 0;
}

void TerminalKeyboard::Unpause() { paused_ = false; }

// Raw mode has VMIN 0, but poll() first keeps even a terminal in another mode from blocking us.
void TerminalKeyboard::Drain() {
  constexpr int kMaxReads = 16;  // a paste flood is taken in slices between the door's checks
  for (int i = 0; i < kMaxReads && !paused_ && !dead_; ++i) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    if ((p.revents & POLLIN) == 0) {
      dead_ = true;  // POLLHUP, POLLERR or POLLNVAL without data
      return;
    }
    char buffer[256];
    const ssize_t n = read(fd_, buffer, sizeof buffer);
    if (n > 0) {
      decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)), clock_.MonotonicMs());
    } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    } else {
      dead_ = true;  // readable but end of file or EIO: the terminal hung up
      return;
    }
  }
}

std::unique_ptr<Terminal> Terminal::Open(Clock& clock) {
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return nullptr;
  return OpenOn(STDIN_FILENO, STDOUT_FILENO, clock);
}

std::unique_ptr<Terminal> Terminal::OpenOn(int inFd, int outFd, Clock& clock) {
  if (gOpen) return nullptr;
  termios found{};
  if (tcgetattr(inFd, &found) != 0) return nullptr;
  gHeld.inFd = inFd;
  gHeld.outFd = outFd;
  gHeld.saved = found;
  gOpen = true;
  InstallExitHooks();

  struct sigaction action {};
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, &gOldWinch);

  std::unique_ptr<Terminal> terminal(new Terminal(inFd, outFd, clock));
  terminal->Take();
  return terminal;
}

void Terminal::RestoreForExit() {
  if (gHeld.active == 0) return;
  gHeld.active = 0;
  WriteRaw(gHeld.outFd, kLeaveScreen);
  tcsetattr(gHeld.inFd, TCSANOW, &gHeld.saved);
}

Terminal::Terminal(int inFd, int outFd, Clock& clock)
    : inFd_(inFd), outFd_(outFd), keyboard_(inFd, clock) {}

Terminal::~Terminal() {
  if (held_) RestoreForExit();
  // The terminal is in its own mode again, so the note's line ends are the terminal's.
  if (!exitNote_.empty() && !outputDead_) Write(exitNote_);
  sigaction(SIGWINCH, &gOldWinch, nullptr);
  gOpen = false;
}

void Terminal::Take() {
  termios raw = gHeld.saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                        ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(inFd_, TCSANOW, &raw);
  WriteRaw(outFd_, kEnterScreen);
  gHeld.active = 1;
  held_ = true;
  gResized.store(false);
  QuerySize();
  renderer_.Invalidate();
  keyboard_.Unpause();
}

// A terminal that does not know its size (a bare pty) is taken to be 80 x 25.
void Terminal::QuerySize() {
  winsize size{};
  if (ioctl(outFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    cols_ = size.ws_col;
  } else {
    rows_ = ScreenGrid::kRows;
    cols_ = ScreenGrid::kCols;
  }
}

void Terminal::Render(const ScreenGrid& grid) {
  if (!held_ || outputDead_) return;
  if (gResized.exchange(false)) {
    QuerySize();
    renderer_.Invalidate();
  }
  Write(renderer_.Render(grid, rows_, cols_));
}

void Terminal::Idle(const ScreenGrid& grid) {
  if (gResized.load()) Render(grid);
}

// One write() per frame; a partial write is continued, a full terminal waited for a while.
void Terminal::Write(const std::string& bytes) {
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const ssize_t n = write(outFd_, rest.data(), rest.size());
    if (n > 0) {
      rest.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{outFd_, POLLOUT, 0};
      if (poll(&p, 1, 1000) > 0) continue;
    }
    outputDead_ = true;  // EIO: the terminal is gone; the door carries on without it
    return;
  }
}

void Terminal::Suspend() {
  if (!held_) return;
  keyboard_.Pause();
  RestoreForExit();
  held_ = false;
}

void Terminal::Resume() {
  if (held_) return;
  Take();
}

}  // namespace tavrin

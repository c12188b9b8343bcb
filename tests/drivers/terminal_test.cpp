#include "drivers/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "drivers/cp437.h"
#include "support/fakes.h"

namespace tavrin {
namespace {

// A minimal terminal that understands what the renderer may send: CUP, SGR, ED 2, the private
// modes 25, 7 and 1049, and UTF-8 text. It records anything that would garble a real screen.
class TerminalModel {
 public:
  struct Glyph {
    char32_t ch = ' ';
    int fg = -1;  // SGR colour numbers, -1 for the terminal's default
    int bg = -1;
    bool blink = false;
    bool operator==(const Glyph&) const = default;
  };

  TerminalModel(int rows, int cols) : rows_(rows), cols_(cols) {}

  void Apply(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      if (bytes[i] == '\x1b') {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        std::size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        ASSERT_LT(end, bytes.size());
        Control(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
      } else {
        Text(bytes, i);
      }
    }
  }

  const Glyph& At(int row, int col) const { return cells_[row][col]; }
  int Row() const { return row_; }
  int Col() const { return col_; }
  bool CursorVisible() const { return cursorVisible_; }
  bool Alternate() const { return alternate_; }
  const std::vector<std::string>& Faults() const { return faults_; }

 private:
  void Control(std::string_view params, char final) {
    if (params == "?25" && (final == 'h' || final == 'l')) {
      cursorVisible_ = final == 'h';
    } else if (params == "?7" && (final == 'h' || final == 'l')) {
      autowrap_ = final == 'h';
    } else if (params == "?1049" && (final == 'h' || final == 'l')) {
      alternate_ = final == 'h';
    } else if (final == 'J' && params == "2") {
      for (auto& row : cells_) row.fill(Glyph{});
    } else if (final == 'H') {
      const std::size_t semi = params.find(';');
      row_ = params.empty() ? 0 : std::stoi(std::string(params.substr(0, semi))) - 1;
      col_ = semi == std::string_view::npos ? 0 : std::stoi(std::string(params.substr(semi + 1))) - 1;
      if (row_ < 0 || row_ >= rows_ || col_ < 0 || col_ >= cols_) {
        faults_.push_back("cursor moved off the screen: " + std::string(params));
      }
    } else if (final == 'm') {
      Sgr(std::string(params));
    } else {
      faults_.push_back("unexpected sequence: " + std::string(params) + final);
    }
  }

  void Sgr(const std::string& params) {
    std::size_t start = 0;
    while (start <= params.size()) {
      const std::size_t semi = params.find(';', start);
      const std::string p = params.substr(start, semi == std::string::npos ? semi : semi - start);
      const int n = p.empty() ? 0 : std::stoi(p);
      if (n == 0) {
        pen_ = Glyph{};
      } else if (n == 5) {
        pen_.blink = true;
      } else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
        pen_.fg = n;
      } else if (n >= 40 && n <= 47) {
        pen_.bg = n;
      } else {
        faults_.push_back("unexpected SGR " + p);
      }
      if (semi == std::string::npos) break;
      start = semi + 1;
    }
  }

  void Text(std::string_view bytes, std::size_t& i) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    ++i;
    for (; extra > 0 && i < bytes.size(); --extra, ++i) {
      c = c << 6 | (static_cast<unsigned char>(bytes[i]) & 0x3F);
    }
    if (c < 0x20 || c == 0x7F) faults_.push_back("control character " + std::to_string(c));
    if (autowrap_) faults_.push_back("text written with autowrap on");
    if (row_ < 0 || row_ >= rows_ || col_ < 0 || col_ >= cols_) {
      faults_.push_back("text off the screen");
      return;
    }
    Glyph g = pen_;
    g.ch = c;
    cells_[row_][col_] = g;
    if (col_ < cols_ - 1) ++col_;
  }

  int rows_;
  int cols_;
  std::array<std::array<Glyph, 200>, 100> cells_{};
  int row_ = 0;
  int col_ = 0;
  bool cursorVisible_ = true;
  bool autowrap_ = true;
  bool alternate_ = false;
  Glyph pen_;
  std::vector<std::string> faults_;
};

// The PC's colour numbers in ANSI order: PC 1 is blue (ANSI 4), PC 4 red (ANSI 1), PC 6 brown.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

TerminalModel::Glyph Expected(const Cell& cell) {
  TerminalModel::Glyph g;
  g.ch = cell.ch == 0 ? U' ' : Cp437ToUnicode(cell.ch);
  g.fg = kAnsiOfPc[cell.attr & 7] + ((cell.attr & 8) != 0 ? 90 : 30);
  g.bg = kAnsiOfPc[(cell.attr >> 4) & 7] + 40;
  g.blink = (cell.attr & 0x80) != 0;
  return g;
}

void ExpectShows(const TerminalModel& model, const ScreenGrid& grid, int rows, int cols) {
  EXPECT_EQ(model.Faults(), std::vector<std::string>{});
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < cols; ++c) {
      if (!(model.At(r, c) == Expected(grid.At(r, c)))) {
        ADD_FAILURE() << "cell " << r << "," << c << " differs";
        return;
      }
    }
  }
}

// A grid with every byte and every attribute somewhere on it.
ScreenGrid BusyGrid() {
  ScreenGrid grid;
  for (int r = 0; r < ScreenGrid::kRows; ++r) {
    for (int c = 0; c < ScreenGrid::kCols; ++c) {
      const int n = r * ScreenGrid::kCols + c;
      grid.At(r, c) = Cell{static_cast<std::uint8_t>(n * 7), static_cast<std::uint8_t>(n / 3)};
    }
  }
  grid.SetCursor(5, 10);
  return grid;
}

TEST(FrameRenderer, FirstFrameDrawsEveryCellAndPlacesTheCursor) {
  const ScreenGrid grid = BusyGrid();
  FrameRenderer renderer;
  TerminalModel model(25, 80);
  model.Apply(renderer.Render(grid, 25, 80));
  ExpectShows(model, grid, 25, 80);
  EXPECT_EQ(model.Row(), 5);
  EXPECT_EQ(model.Col(), 10);
  EXPECT_TRUE(model.CursorVisible());
}

TEST(FrameRenderer, FirstFrameStartsFromAKnownState) {
  ScreenGrid grid;
  FrameRenderer renderer;
  const std::string out = renderer.Render(grid, 25, 80);
  EXPECT_TRUE(out.starts_with("\x1b[0m\x1b[?7l\x1b[H\x1b[2J\x1b[?25l\x1b[0;37;40m "));
  EXPECT_TRUE(out.ends_with("\x1b[1;1H\x1b[?25h"));
}

TEST(FrameRenderer, SmallChangeSendsOnlyThatCell) {
  ScreenGrid grid;
  FrameRenderer renderer;
  (void)renderer.Render(grid, 25, 80);
  EXPECT_EQ(renderer.Render(grid, 25, 80), "");

  grid.At(3, 5) = Cell{'X', 0x1E};
  EXPECT_EQ(renderer.Render(grid, 25, 80), "\x1b[?25l\x1b[4;6H\x1b[0;93;44mX\x1b[1;1H\x1b[?25h");

  // The pen is still yellow on blue: a neighbour in the same colours needs no SGR.
  grid.At(3, 6) = Cell{'Y', 0x1E};
  grid.SetCursor(3, 7);
  EXPECT_EQ(renderer.Render(grid, 25, 80), "\x1b[?25l\x1b[4;7HY\x1b[?25h");

  grid.SetCursorVisible(false);
  EXPECT_EQ(renderer.Render(grid, 25, 80), "\x1b[?25l");
  grid.SetCursor(0, 0);
  EXPECT_EQ(renderer.Render(grid, 25, 80), "");
}

TEST(FrameRenderer, ChangesAfterTheFirstFrameKeepTheTerminalInStep) {
  ScreenGrid grid = BusyGrid();
  FrameRenderer renderer;
  TerminalModel model(25, 80);
  model.Apply(renderer.Render(grid, 25, 80));
  grid.ScrollUp(0, 0, 22, 79, 1, 0x07);
  grid.At(24, 79) = Cell{'#', 0x4F};
  grid.At(0, 0) = Cell{0, 0x70};
  grid.SetCursor(22, 0);
  model.Apply(renderer.Render(grid, 25, 80));
  ExpectShows(model, grid, 25, 80);
  EXPECT_EQ(model.Row(), 22);
  EXPECT_EQ(model.Col(), 0);
}

TEST(FrameRenderer, AttributesBecomeAnsiColours) {
  struct Row {
    std::uint8_t attr;
    std::string_view sgr;
  };
  const Row kRows[] = {
      {0x07, "\x1b[0;37;40m"},    // light grey on black
      {0x1F, "\x1b[0;97;44m"},    // bright white on blue
      {0x4E, "\x1b[0;93;41m"},    // yellow on red
      {0x31, "\x1b[0;34;46m"},    // blue on cyan
      {0x62, "\x1b[0;32;43m"},    // green on brown
      {0x08, "\x1b[0;90;40m"},    // dark grey
      {0x8C, "\x1b[0;91;40;5m"},  // blinking bright red
  };
  for (const Row& row : kRows) {
    SCOPED_TRACE(static_cast<int>(row.attr));
    ScreenGrid grid;
    grid.Clear(0, 0, 24, 79, row.attr);
    FrameRenderer renderer;
    EXPECT_NE(renderer.Render(grid, 25, 80).find(std::string(row.sgr) + " "), std::string::npos);
  }
}

TEST(FrameRenderer, Cp437BytesBecomeTheirUnicodeGlyphs) {
  ScreenGrid grid;
  FrameRenderer renderer;
  (void)renderer.Render(grid, 25, 80);
  const std::uint8_t bytes[] = {218, 196, 179, 24, 25, 0, 'A', 1, 127, 0xE1, 0xFF};
  for (int i = 0; i < static_cast<int>(std::size(bytes)); ++i) grid.At(0, i) = Cell{bytes[i], 7};
  EXPECT_EQ(renderer.Render(grid, 25, 80),
            "\x1b[?25l"
            "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x82\xe2\x86\x91\xe2\x86\x93 A"
            "\xe2\x98\xba\xe2\x8c\x82\xc3\x9f\xc2\xa0"
            "\x1b[1;1H\x1b[?25h");
}

TEST(Cp437, UpperHalfMapsBothWays) {
  for (int b = 0x80; b <= 0xFF; ++b) {
    SCOPED_TRACE(b);
    const char32_t c = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    EXPECT_GE(c, 0xA0u);
    EXPECT_EQ(UnicodeToCp437High(c), b);
  }
  for (int b = 1; b < 0x80; ++b) {
    SCOPED_TRACE(b);
    const char32_t c = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(c, static_cast<char32_t>(b));
    } else {
      EXPECT_GT(c, 0xA0u);
    }
    EXPECT_EQ(UnicodeToCp437High(c), std::nullopt);
  }
}

TEST(FrameRenderer, SmallTerminalGetsTheTopLeftPart) {
  ScreenGrid grid = BusyGrid();
  grid.SetCursor(20, 10);
  FrameRenderer renderer;
  TerminalModel model(10, 40);
  model.Apply(renderer.Render(grid, 10, 40));
  ExpectShows(model, grid, 10, 40);
  EXPECT_FALSE(model.CursorVisible());  // the cursor is below the visible part

  grid.At(9, 39) = Cell{'z', 0x07};
  grid.At(9, 40) = Cell{'y', 0x07};
  grid.At(12, 0) = Cell{'x', 0x07};
  grid.SetCursor(2, 3);
  model.Apply(renderer.Render(grid, 10, 40));
  ExpectShows(model, grid, 10, 40);
  EXPECT_TRUE(model.CursorVisible());
  EXPECT_EQ(model.Row(), 2);
  EXPECT_EQ(model.Col(), 3);

  // Growing to full size redraws everything.
  TerminalModel big(25, 80);
  big.Apply(renderer.Render(grid, 25, 80));
  ExpectShows(big, grid, 25, 80);
}

TEST(FrameRenderer, InvalidateRedrawsWhole) {
  const ScreenGrid grid = BusyGrid();
  FrameRenderer renderer;
  (void)renderer.Render(grid, 25, 80);
  renderer.Invalidate();
  TerminalModel fresh(25, 80);
  fresh.Apply(renderer.Render(grid, 25, 80));
  ExpectShows(fresh, grid, 25, 80);
}

// --- On a real pty ---

bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A pty whose master side is read all the time by a thread, as a real terminal would, so that
// a large frame never blocks the door's write.
class TerminalOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    ASSERT_EQ(tcgetattr(slave_, &found_), 0);
    StartReader();
  }
  void TearDown() override {
    StopReader();
    if (master_ >= 0) close(master_);
    close(slave_);
  }

  void StartReader() {
    stop_ = false;
    reader_ = std::thread([this] { ReadMaster(); });
  }
  void StopReader() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
  }

  termios Current() const {
    termios t{};
    tcgetattr(slave_, &t);
    return t;
  }

  // What the terminal wrote up to and including `end`, waiting up to two seconds for it.
  std::string ReadUntil(std::string_view end) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(2),
                      [&] { return received_.find(end) != std::string::npos; });
    const std::size_t at = received_.find(end);
    const std::size_t length = at == std::string::npos ? received_.size() : at + end.size();
    std::string got = received_.substr(0, length);
    received_.erase(0, length);
    return got;
  }

  // Whatever arrives within a short while.
  std::string ReadQuiet() {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard lock(mutex_);
    return std::exchange(received_, {});
  }

  void Type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd p{slave_, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 1000), 1);
  }

  int master_ = -1;
  int slave_ = -1;
  termios found_{};
  test::FakeClock clock_;

 private:
  void ReadMaster() {
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0 || (p.revents & POLLIN) == 0) continue;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      std::lock_guard lock(mutex_);
      received_.append(buffer, static_cast<std::size_t>(n));
      arrived_.notify_all();
    }
  }

  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string received_;
};

void ExpectRaw(const termios& t) {
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u);
  EXPECT_EQ(t.c_cc[VMIN], 0);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST_F(TerminalOnPty, OpenSetsRawModeAndDestructionRestoresExactly) {
  ASSERT_NE(found_.c_lflag & ICANON, 0u);
  {
    std::unique_ptr<Terminal> terminal = Terminal::OpenOn(slave_, slave_, clock_);
    ASSERT_NE(terminal, nullptr);
    ExpectRaw(Current());
    EXPECT_NE(ReadUntil("\x1b[2J").find("\x1b[?1049h"), std::string::npos);
    EXPECT_EQ(Terminal::OpenOn(slave_, slave_, clock_), nullptr);  // one at a time
  }
  EXPECT_TRUE(SameTermios(Current(), found_));
  TerminalModel model(25, 80);
  model.Apply(ReadUntil("\x1b[?1049l"));
  EXPECT_FALSE(model.Alternate());
  EXPECT_TRUE(model.CursorVisible());
  EXPECT_EQ(model.Faults(), std::vector<std::string>{});
}

TEST_F(TerminalOnPty, SuspendGivesTheTerminalBackAndResumeRedrawsWhole) {
  std::unique_ptr<Terminal> terminal = Terminal::OpenOn(slave_, slave_, clock_);
  ASSERT_NE(terminal, nullptr);
  const ScreenGrid grid = BusyGrid();
  terminal->Render(grid);
  TerminalModel model(25, 80);
  model.Apply(ReadUntil("\x1b[?25h"));
  ExpectShows(model, grid, 25, 80);

  terminal->Suspend();
  EXPECT_TRUE(SameTermios(Current(), found_));
  model.Apply(ReadUntil("\x1b[?1049l"));
  EXPECT_FALSE(model.Alternate());
  terminal->Render(grid);
  EXPECT_EQ(ReadQuiet(), "");

  terminal->Resume();
  ExpectRaw(Current());
  terminal->Render(grid);
  TerminalModel again(25, 80);
  again.Apply(ReadUntil("\x1b[6;11H\x1b[?25h"));
  EXPECT_TRUE(again.Alternate());
  ExpectShows(again, grid, 25, 80);
}

TEST_F(TerminalOnPty, ResizeRedrawsAtTheNewSize) {
  winsize small{};
  small.ws_row = 12;
  small.ws_col = 50;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &small), 0);
  std::unique_ptr<Terminal> terminal = Terminal::OpenOn(slave_, slave_, clock_);
  ASSERT_NE(terminal, nullptr);
  ScreenGrid grid = BusyGrid();
  terminal->Render(grid);
  TerminalModel model(12, 50);
  model.Apply(ReadUntil("\x1b[6;11H\x1b[?25h"));
  ExpectShows(model, grid, 12, 50);

  winsize full{};
  full.ws_row = 30;
  full.ws_col = 100;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &full), 0);
  raise(SIGWINCH);  // the pty's own signal goes to its foreground group, which is not us
  terminal->Render(grid);
  TerminalModel big(30, 100);
  big.Apply(ReadUntil("\x1b[6;11H\x1b[?25h"));
  ExpectShows(big, grid, 25, 80);
}

// The door calls Idle while it waits and writes nothing: only a resize makes it draw, and then
// the whole screen at the new size, without waiting for the door's next write.
TEST_F(TerminalOnPty, IdleRedrawsOnlyAfterAResize) {
  std::unique_ptr<Terminal> terminal = Terminal::OpenOn(slave_, slave_, clock_);
  ASSERT_NE(terminal, nullptr);
  const ScreenGrid grid = BusyGrid();
  terminal->Render(grid);
  (void)ReadUntil("\x1b[6;11H\x1b[?25h");
  terminal->Idle(grid);
  EXPECT_EQ(ReadQuiet(), "") << "nothing changed, nothing drawn";

  winsize size{};
  size.ws_row = 30;
  size.ws_col = 100;
  ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
  raise(SIGWINCH);  // the pty's own signal goes to its foreground group, which is not us
  terminal->Idle(grid);
  TerminalModel model(30, 100);
  model.Apply(ReadUntil("\x1b[6;11H\x1b[?25h"));
  ExpectShows(model, grid, 25, 80);
  terminal->Idle(grid);
  EXPECT_EQ(ReadQuiet(), "") << "one redraw per resize";
}

TEST_F(TerminalOnPty, TheExitNoteStandsOnTheNormalScreen) {
  {
    std::unique_ptr<Terminal> terminal = Terminal::OpenOn(slave_, slave_, clock_);
    ASSERT_NE(terminal, nullptr);
    terminal->NoteForExit("Could Not Read DOOR.SYS\n");
    (void)ReadUntil("\x1b[2J");
  }
  const std::string after = ReadUntil("DOOR.SYS\r\n");
  const std::size_t left = after.find("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos);
  EXPECT_EQ(after.substr(left + 8), "Could Not Read DOOR.SYS\r\n")
      << "after the alternate screen, with the terminal's own line ends";
}

TEST_F(TerminalOnPty, KeyboardDecodesWhatIsTyped) {
  std::unique_ptr<Terminal> terminal = Terminal::OpenOn(slave_, slave_, clock_);
  ASSERT_NE(terminal, nullptr);
  Keyboard& keys = terminal->GetKeyboard();
  EXPECT_EQ(keys.InputFd(), slave_);
  EXPECT_EQ(keys.Peek(), 0);

  Type("\x1b[19~q\r\xc3\xa9\x03");
  EXPECT_EQ(keys.Peek(), MakeKeyWord(kScanF8, 0));
  EXPECT_EQ(keys.Take(), MakeKeyWord(kScanF8, 0));
  EXPECT_EQ(keys.Take(), MakeKeyWord(0, 'q'));
  EXPECT_EQ(keys.Take(), MakeKeyWord(kScanEnter, 13));  // no ICRNL: Enter stays CR
  EXPECT_EQ(keys.Take(), MakeKeyWord(0, 0x82));
  EXPECT_EQ(keys.Take(), MakeKeyWord(0, 3));  // no ISIG: Ctrl-C is a key, not a signal
  EXPECT_EQ(keys.Take(), 0);
}

// A lone Escape is told from the start of a sequence by the keyboard's clock, so the door's
// fake clock drives it, and the keyboard tells the door how long it may sleep meanwhile.
TEST_F(TerminalOnPty, ALoneEscapeWaitsOnTheClock) {
  std::unique_ptr<Terminal> terminal = Terminal::OpenOn(slave_, slave_, clock_);
  ASSERT_NE(terminal, nullptr);
  Keyboard& keys = terminal->GetKeyboard();
  EXPECT_EQ(keys.MsUntilPendingKey(), -1) << "nothing pending";
  Type("\x1b");
  EXPECT_EQ(keys.Peek(), 0) << "the rest of a sequence may follow";
  EXPECT_EQ(keys.MsUntilPendingKey(), KeyDecoder::kEscapeTimeoutMs);
  clock_.Advance(KeyDecoder::kEscapeTimeoutMs - 1);
  EXPECT_EQ(keys.MsUntilPendingKey(), 1);
  EXPECT_EQ(keys.Peek(), 0);
  clock_.Advance(1);
  EXPECT_EQ(keys.MsUntilPendingKey(), 0) << "due now";
  EXPECT_EQ(keys.Take(), MakeKeyWord(kScanEscape, 27));
  EXPECT_EQ(keys.MsUntilPendingKey(), -1);

  Type("\x1b[");
  EXPECT_EQ(keys.Peek(), 0);
  clock_.Advance(50);
  Type("A");
  EXPECT_EQ(keys.Take(), MakeKeyWord(kScanUp, 0)) << "the sequence was complete in time";
}

TEST_F(TerminalOnPty, HungUpTerminalStopsOfferingItsDescriptor) {
  std::unique_ptr<Terminal> terminal = Terminal::OpenOn(slave_, slave_, clock_);
  ASSERT_NE(terminal, nullptr);
  StopReader();
  close(master_);
  master_ = -1;
  Keyboard& keys = terminal->GetKeyboard();
  EXPECT_EQ(keys.Take(), 0);
  EXPECT_EQ(keys.InputFd(), -1);
}

// Where a child keeps the terminal it never destroys: still reachable, so a leak checker does
// not count the skipped destructor as a leak.
Terminal* gTerminalLeftOpen = nullptr;

// The ways out that skip destructors, taken in a child so the test process keeps its state.
TEST_F(TerminalOnPty, ExitAndAbortStillRestoreTheTerminal) {
  enum class End { kExit, kAbort };
  for (End end : {End::kExit, End::kAbort}) {
    SCOPED_TRACE(end == End::kExit ? "exit" : "abort");
    // A child forked while another thread may hold a lock (the sanitizers' allocator lock,
    // when that thread is starting or appending) can hang in its exit; the pty keeps what the
    // child writes until the reader runs again.
    StopReader();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      std::unique_ptr<Terminal> terminal = Terminal::OpenOn(slave_, slave_, clock_);
      if (!terminal) _exit(3);
      gTerminalLeftOpen = terminal.release();
      if (end == End::kAbort) std::abort();
      std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    StartReader();
    if (end == End::kExit) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT);
    }
    EXPECT_TRUE(SameTermios(Current(), found_));
    EXPECT_NE(ReadUntil("\x1b[?1049l").find("\x1b[?25h"), std::string::npos);
  }
}

TEST(Terminal, OpenNeedsATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  SystemClock clock;
  EXPECT_EQ(Terminal::OpenOn(fds[0], fds[1], clock), nullptr);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace tavrin

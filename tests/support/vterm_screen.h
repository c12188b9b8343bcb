#pragma once

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "drivers/cp437.h"
#include "drivers/screen_grid.h"

namespace tavrin::test {

// A caller's terminal emulated by libvterm, the emulator library of several real terminals,
// so a test sees what an xterm-type terminal makes of the door's bytes, not what our own
// interpreter makes of them. It takes UTF-8, like the terminals of today, unless told to take
// bytes as single characters, as a terminal of the 8-bit kind does.
// Rows and columns are zero based; (0, 0) is the top left corner.
class VtermScreen {
 public:
  enum class Charset { kUtf8, kEightBit };

  explicit VtermScreen(int rows = 25, int cols = 80, Charset charset = Charset::kUtf8)
      : rows_(rows), cols_(cols), utf8_(charset == Charset::kUtf8), vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, charset == Charset::kUtf8 ? 1 : 0);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~VtermScreen() { vterm_free(vt_); }
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;

  int Rows() const { return rows_; }
  int Cols() const { return cols_; }

  // Bytes as the terminal receives them, in pieces as they were read. libvterm takes a UTF-8
  // character cut at the end of a piece as a broken one, so the cut-off start of a character
  // waits for the rest, as a terminal's own reader would have it.
  void Feed(std::string_view bytes) {
    std::string whole = std::move(cut_);
    cut_.clear();
    whole.append(bytes);
    if (utf8_) {
      const std::size_t keep = CutCharacter(whole);
      cut_ = whole.substr(whole.size() - keep);
      whole.resize(whole.size() - keep);
    }
    if (!whole.empty()) vterm_input_write(vt_, whole.data(), whole.size());
  }
  // A code page 437 stream as a host that translates for a UTF-8 terminal hands it on: the
  // bytes 128 to 255 become their characters; everything else, escape sequences included, is
  // ASCII and passes as it is.
  void FeedCp437(std::string_view bytes) {
    std::string utf8;
    utf8.reserve(bytes.size());
    for (const char c : bytes) {
      const auto b = static_cast<std::uint8_t>(c);
      if (b < 0x80) {
        utf8 += c;
      } else {
        AppendUtf8(utf8, Cp437ToUnicode(b));
      }
    }
    Feed(utf8);
  }

  // The character shown in a cell; an empty cell is a blank.
  char32_t At(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
    return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
  }
  // One row as UTF-8, for failure messages.
  std::string RowText(int row) const {
    std::string text;
    for (int col = 0; col < cols_; ++col) AppendUtf8(text, At(row, col));
    return text;
  }
  int CursorRow() const { return Cursor().row; }
  int CursorCol() const { return Cursor().col; }

  // What the terminal has answered so far (cursor-position reports and the like), taken.
  std::string TakeReplies() {
    std::string replies;
    char buffer[256];
    for (;;) {
      const std::size_t n = vterm_output_read(vt_, buffer, sizeof buffer);
      if (n == 0) return replies;
      replies.append(buffer, n);
    }
  }

 private:
  VTermPos Cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos;
  }

  // How many bytes at the end of text are the start of a UTF-8 character whose rest is still
  // to come.
  static std::size_t CutCharacter(std::string_view text) {
    for (std::size_t back = 1; back <= 3 && back <= text.size(); ++back) {
      const auto b = static_cast<std::uint8_t>(text[text.size() - back]);
      if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
      const std::size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      return length > back ? back : 0;
    }
    return 0;
  }

  int rows_;
  int cols_;
  bool utf8_;
  std::string cut_;  // the start of a character the last piece ended in
  VTerm* vt_;
  VTermScreen* screen_;
};

// One row of the door's own screen as UTF-8, through the table the sysop's screen is drawn with.
inline std::string GridRowText(const ScreenGrid& grid, int row) {
  std::string text;
  for (int col = 0; col < ScreenGrid::kCols; ++col)
    AppendUtf8(text, Cp437ToUnicode(grid.At(row, col).ch));
  return text;
}

// Rows 0..22 of the door's screen, as rowOf(row) gives them, against the caller's terminal,
// whose row `offset` shows the door's row 0. The offset is 0 until the door's screen has
// scrolled: its caller area is 23 rows high and the caller's terminal usually 24 or 25, so the
// terminal keeps one or two rows more above once both have scrolled.
template <class RowOf>
::testing::AssertionResult SameCallerRowsAs(const VtermScreen& caller, RowOf rowOf, int offset) {
  for (int row = 0; row < ScreenGrid::kCallerRows; ++row) {
    const std::string want = rowOf(row);
    const std::string got = row + offset < caller.Rows() ? caller.RowText(row + offset) : "";
    if (want == got) continue;
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << "row " << row + 1 << " differs\n  door:   [" << want << "]\n  caller: [" << got
            << "]\ndoor's screen:\n";
    for (int r = 0; r < ScreenGrid::kCallerRows; ++r) failure << "  [" << rowOf(r) << "]\n";
    failure << "caller's screen:\n";
    for (int r = 0; r < caller.Rows(); ++r) failure << "  [" << caller.RowText(r) << "]\n";
    return failure;
  }
  return ::testing::AssertionSuccess();
}

// The door's own screen (the sysop's mirror) against the caller's terminal.
inline ::testing::AssertionResult SameCallerRows(const VtermScreen& caller, const ScreenGrid& grid,
                                                 int offset = 0) {
  return SameCallerRowsAs(
      caller, [&](int row) { return GridRowText(grid, row); }, offset);
}

// The door's screen as a second terminal shows it (the sysop's) against the caller's terminal.
inline ::testing::AssertionResult SameCallerRows(const VtermScreen& caller,
                                                 const VtermScreen& mirror, int offset = 0) {
  return SameCallerRowsAs(
      caller, [&](int row) { return mirror.RowText(row); }, offset);
}

}  // namespace tavrin::test

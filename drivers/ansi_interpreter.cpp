#include "drivers/ansi_interpreter.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tavrin {

namespace {

constexpr std::uint8_t kDefaultAttr = 0x07;
constexpr int kMaxParams = 16;
constexpr int kMaxParamValue = 9999;

// ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to PC colours.
constexpr std::array<std::uint8_t, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

struct Params {
  std::array<int, kMaxParams> values{};
  int count = 0;
  bool valid = true;  // false when the text holds private markers or sub-parameters

  // An absent or empty parameter reads as 0.
  int Get(int i) const { return i < count ? values[i] : 0; }
  // Cursor movements treat 0 and an absent parameter alike as 1.
  int AtLeastOne(int i) const { return std::max(Get(i), 1); }
};

Params ParseParams(std::string_view text) {
  Params p;
  if (text.empty()) return p;
  p.count = 1;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      int& v = p.values[p.count - 1];
      v = std::min(v * 10 + (c - '0'), kMaxParamValue);
    } else if (c == ';') {
      if (p.count == kMaxParams) {
        p.valid = false;
        return p;
      }
      ++p.count;
    } else {
      p.valid = false;  // ':', '<', '=', '>', '?': forms the PC driver does not know
      return p;
    }
  }
  return p;
}

void LineFeed(ScreenGrid& grid) {
  const int row = grid.CursorRow();
  if (row < ScreenGrid::kRows - 1) {
    grid.SetCursor(row + 1, grid.CursorCol());
  } else {
    grid.ScrollUp(0, 0, ScreenGrid::kRows - 1, ScreenGrid::kCols - 1, 1, kDefaultAttr);
  }
}

void Print(ScreenGrid& grid, std::uint8_t attr, std::uint8_t byte) {
  int row = grid.CursorRow();
  int col = grid.CursorCol();
  grid.At(row, col) = Cell{byte, attr};
  if (col < ScreenGrid::kCols - 1) {
    grid.SetCursor(row, col + 1);
  } else {
    grid.SetCursor(row, 0);
    LineFeed(grid);
  }
}

void Control(ScreenGrid& grid, std::uint8_t byte) {
  const int row = grid.CursorRow();
  const int col = grid.CursorCol();
  switch (byte) {
    case '\r':
      grid.SetCursor(row, 0);
      break;
    case '\n':
      LineFeed(grid);
      break;
    case '\b':
      grid.SetCursor(row, col - 1);
      break;
    case '\t':
      grid.SetCursor(row, (col / 8 + 1) * 8);
      break;
    default:
      break;  // BEL, NUL and the other control bytes leave no glyph
  }
}

void Sgr(std::uint8_t& attr, const int* values, int count) {
  for (int i = 0; i < count; ++i) {
    const int v = values[i];
    if (v == 0) {
      attr = kDefaultAttr;
    } else if (v == 1) {
      attr |= 0x08;
    } else if (v == 5) {
      attr |= 0x80;
    } else if (v == 7) {
      attr = static_cast<std::uint8_t>((attr & 0x88) | (attr & 0x07) << 4 | (attr & 0x70) >> 4);
    } else if (v >= 30 && v <= 37) {
      attr = static_cast<std::uint8_t>((attr & ~0x07) | kAnsiToPc[v - 30]);
    } else if (v >= 40 && v <= 47) {
      attr = static_cast<std::uint8_t>((attr & ~0x70) | kAnsiToPc[v - 40] << 4);
    }
  }
}

void Dispatch(ScreenGrid& grid, std::uint8_t& attr, int& savedRow, int& savedCol,
              std::uint8_t final, const Params& p) {
  if (!p.valid) return;
  const int row = grid.CursorRow();
  const int col = grid.CursorCol();
  constexpr int kLastRow = ScreenGrid::kRows - 1;
  constexpr int kLastCol = ScreenGrid::kCols - 1;
  switch (final) {
    case 'm':
      Sgr(attr, p.values.data(), p.count == 0 ? 1 : p.count);
      break;
    case 'H':
    case 'f':
      grid.SetCursor(p.AtLeastOne(0) - 1, p.AtLeastOne(1) - 1);
      break;
    case 'A':
      grid.SetCursor(row - p.AtLeastOne(0), col);
      break;
    case 'B':
      grid.SetCursor(row + p.AtLeastOne(0), col);
      break;
    case 'C':
      grid.SetCursor(row, col + p.AtLeastOne(0));
      break;
    case 'D':
      grid.SetCursor(row, col - p.AtLeastOne(0));
      break;
    case 'J':
      switch (p.Get(0)) {
        case 0:
          grid.Clear(row, col, row, kLastCol, attr);
          grid.Clear(row + 1, 0, kLastRow, kLastCol, attr);
          break;
        case 1:
          grid.Clear(0, 0, row - 1, kLastCol, attr);
          grid.Clear(row, 0, row, col, attr);
          break;
        case 2:
          grid.Clear(0, 0, kLastRow, kLastCol, attr);
          grid.SetCursor(0, 0);
          break;
        default:
          break;
      }
      break;
    case 'K':
      switch (p.Get(0)) {
        case 0:
          grid.Clear(row, col, row, kLastCol, attr);
          break;
        case 1:
          grid.Clear(row, 0, row, col, attr);
          break;
        case 2:
          grid.Clear(row, 0, row, kLastCol, attr);
          break;
        default:
          break;
      }
      break;
    case 's':
      savedRow = row;
      savedCol = col;
      break;
    case 'u':
      grid.SetCursor(savedRow, savedCol);
      break;
    default:
      break;  // unknown final byte: the sequence is consumed
  }
}

}  // namespace

// Eight bytes are tested at a time: a word holds a byte below 0x20 exactly when this
// expression is not zero.
std::size_t PrintableRun(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const std::size_t limit = text.size();
  std::size_t n = 0;
  for (; n + 8 <= limit; n += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + n, sizeof word);
    if (((word - kOnes * 0x20) & ~word & kHighs) != 0) break;
  }
  while (n < limit && static_cast<std::uint8_t>(text[n]) >= 0x20) ++n;
  return n;
}

// The run is found first and then stored in one pass, which the compiler can do in wide steps.
std::size_t AnsiInterpreter::PrintRun(std::string_view text) {
  if (!tokenizer_.InGround()) return 0;
  const int row = grid_.CursorRow();
  const int col = grid_.CursorCol();
  const std::size_t room = static_cast<std::size_t>(std::max(ScreenGrid::kCols - 1 - col, 0));
  const std::size_t n = PrintableRun(text.substr(0, std::min(text.size(), room)));
  if (n == 0) return 0;
  Cell* cells = grid_.Row(row) + col;
  const std::uint8_t attr = attr_;
  for (std::size_t i = 0; i < n; ++i) cells[i] = Cell{static_cast<std::uint8_t>(text[i]), attr};
  grid_.SetCursor(row, col + static_cast<int>(n));
  return n;
}

void AnsiInterpreter::Feed(std::uint8_t byte) {
  for (;;) {
    const EscapeToken token = tokenizer_.Feed(byte);
    Act(token);
    if (!token.reconsume) return;
  }
}

void AnsiInterpreter::Act(const EscapeToken& token) {
  switch (token.kind) {
    case EscapeTokenKind::kPlain:
      Print(grid_, attr_, token.byte);
      break;
    case EscapeTokenKind::kControl:
      Control(grid_, token.byte);
      break;
    case EscapeTokenKind::kCsi:
      // No sequence with intermediate bytes is known here.
      if (token.intermediates.empty())
        Dispatch(grid_, attr_, savedRow_, savedCol_, token.byte, ParseParams(token.params));
      break;
    default:
      break;  // two-byte escapes, and broken, malformed or over-long sequences: consumed
  }
}

}  // namespace tavrin

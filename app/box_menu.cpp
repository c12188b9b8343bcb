/*
 * Builds a complete box menu as one string, ready to print, from a list of typed lines.
 */
#include "app/box_menu.h"

#include "door/colours.h"

namespace tavrin {

namespace {

constexpr std::size_t kMenuIndent = 18;

// Box-drawing bytes of code page 437.
constexpr char kTopLeft = '\xDA';
constexpr char kTopRight = '\xBF';
constexpr char kBottomLeft = '\xC0';
constexpr char kBottomRight = '\xD9';
constexpr char kTeeLeft = '\xC3';
constexpr char kTeeRight = '\xB4';
constexpr char kVertical = '\xB3';
constexpr char kHorizontal = '\xC4';

}  // namespace

std::string BoxMenuText(std::size_t innerWidth, std::initializer_list<BoxLine> lines, bool colour) {
  const std::string indent(kMenuIndent, ' ');
  // A rule is innerWidth + 2 columns wide, the corners or tees included.
  const auto rule = [&](char left, char right) {
    return std::string(1, left) + std::string(innerWidth, kHorizontal) + std::string(1, right);
  };
  // The text is neither measured nor padded, so a row of the wrong width would push the right side
  // out of line.
  const auto side = [&](std::string_view inside) {
    return std::string(1, kVertical) + std::string(inside) + std::string(1, kVertical);
  };
  // For width 39 the colour form is "ESC[39C". It leaves the skipped cells as they were, so the
  // menu needs a cleared screen.
  const std::string gap =
      colour ? "\x1b[" + std::to_string(innerWidth) + "C" : std::string(innerWidth, ' ');

  // Green is set once here, so coloured rows have to return to it themselves.
  std::string text = indent + (colour ? colour::kGreen : "") + rule(kTopLeft, kTopRight) + "\r\n";
  for (const BoxLine& line : lines) {
    text += indent;
    switch (line.kind) {
      case BoxLine::Kind::kText:
        text += side(colour ? line.coloured : line.plain);
        break;
      case BoxLine::Kind::kGap:
        text += side(gap);
        break;
      case BoxLine::Kind::kDivider:
        text += rule(kTeeLeft, kTeeRight);
        break;
    }
    text += "\r\n";
  }
  text += indent + rule(kBottomLeft, kBottomRight) + (colour ? colour::kReset : "") + "\r\n";
  return text;
}

}  // namespace tavrin

#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace tavrin {

// One line inside a box menu: a choice or title in its plain and its coloured form (both cover
// the box's inner width), a blank gap, or a divider drawn as a rule between two tees.
struct BoxLine {
  enum class Kind { kText, kGap, kDivider };
  Kind kind = Kind::kText;
  std::string_view plain;
  std::string_view coloured;

  static constexpr BoxLine Text(std::string_view plain, std::string_view coloured) {
    return {Kind::kText, plain, coloured};
  }
  static constexpr BoxLine Gap() { return {Kind::kGap, {}, {}}; }
  static constexpr BoxLine Divider() { return {Kind::kDivider, {}, {}}; }
};

// A box menu in code page 437's single lines, innerWidth columns between its sides, each line
// indented 18 blanks and ended by CR LF. In colour the box is green and the colours are reset
// after it, and a gap moves the cursor over its blanks instead of sending them.
std::string BoxMenuText(std::size_t innerWidth, std::initializer_list<BoxLine> lines, bool colour);

}  // namespace tavrin

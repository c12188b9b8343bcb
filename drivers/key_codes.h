#pragma once

#include <cstdint>

namespace tavrin {

// A local key word as the PC keyboard reports it: scan code * 256 + character byte.
// Keys without a character (function and cursor keys) have character byte 0.
using KeyWord = std::uint16_t;

constexpr KeyWord MakeKeyWord(std::uint8_t scan, std::uint8_t ch) {
  return static_cast<KeyWord>(scan << 8 | ch);
}
constexpr std::uint8_t ScanOf(KeyWord k) { return static_cast<std::uint8_t>(k >> 8); }
constexpr std::uint8_t CharOf(KeyWord k) { return static_cast<std::uint8_t>(k & 0xFF); }

// PC keyboard scan codes of the keys the door knows by name.
constexpr std::uint8_t kScanEscape = 1;
constexpr std::uint8_t kScanBackspace = 14;
constexpr std::uint8_t kScanTab = 15;
constexpr std::uint8_t kScanEnter = 28;
constexpr std::uint8_t kScanF1 = 59;  // F1..F10 are 59..68
constexpr std::uint8_t kScanF5 = 63;
constexpr std::uint8_t kScanF8 = 66;
constexpr std::uint8_t kScanF10 = 68;
constexpr std::uint8_t kScanHome = 71;
constexpr std::uint8_t kScanUp = 72;
constexpr std::uint8_t kScanPgUp = 73;
constexpr std::uint8_t kScanLeft = 75;
constexpr std::uint8_t kScanRight = 77;
constexpr std::uint8_t kScanEnd = 79;
constexpr std::uint8_t kScanDown = 80;
constexpr std::uint8_t kScanPgDn = 81;
constexpr std::uint8_t kScanIns = 82;
constexpr std::uint8_t kScanDel = 83;
constexpr std::uint8_t kScanCtrlF10 = 103;

}  // namespace tavrin

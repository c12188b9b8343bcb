#pragma once

#include <string>

namespace tavrin::test {

// The main menu box as the caller must receive it, written out from the screen's layout: 11 lines
// of 18 blanks and 41 columns, then the empty line that follows the box.
inline std::string ExpectedMainMenu(bool colour) {
  const std::string in(18, ' ');
  const std::string dash(39, '\xC4');
  const std::string bar = "\xB3";
  const std::string e = "\x1b[";
  std::string m;
  if (!colour) {
    m += in + "\xDA" + dash + "\xBF\r\n";
    m += in + bar + "           Main Command Menu           " + bar + "\r\n";
    m += in + "\xC3" + dash + "\xB4\r\n";
    m += in + bar + " [S]earch Database    [Z]ip a BBS List " + bar + "\r\n";
    m += in + bar + std::string(39, ' ') + bar + "\r\n";
    m += in + bar + " [V]iew All           [A]dd a BBS      " + bar + "\r\n";
    m += in + bar + std::string(39, ' ') + bar + "\r\n";
    m += in + bar + " [E]xtended View                       " + bar + "\r\n";
    m += in + "\xC3" + dash + "\xB4\r\n";
    m += in + bar + "  [H]elp     [C]olor Mode      [Q]uit  " + bar + "\r\n";
    m += in + "\xC0" + dash + "\xD9\r\n";
  } else {
    m += in + e + "0;1;32m\xDA" + dash + "\xBF\r\n";
    m += in + bar + e + "11C" + e + "36mMain Command Menu" + e + "11C" + e + "32m" + bar + "\r\n";
    m += in + "\xC3" + dash + "\xB4\r\n";
    m += in + bar + " " + e + "33m[" + e + "31mS" + e + "33m]" + e + "37mearch Database    " + e +
         "33m[" + e + "31mZ" + e + "33m]" + e + "37mip a BBS List " + e + "32m" + bar + "\r\n";
    m += in + bar + e + "39C" + bar + "\r\n";
    m += in + bar + " " + e + "33m[" + e + "31mV" + e + "33m]" + e + "37miew All" + e + "11C" + e +
         "33m[" + e + "31mA" + e + "33m]" + e + "37mdd a BBS" + e + "6C" + e + "32m" + bar + "\r\n";
    m += in + bar + e + "39C" + bar + "\r\n";
    m += in + bar + " " + e + "33m[" + e + "31mE" + e + "33m]" + e + "37mxtended View" + e + "23C" +
         e + "32m" + bar + "\r\n";
    m += in + "\xC3" + dash + "\xB4\r\n";
    m += in + bar + "  " + e + "37m[" + e + "31mH" + e + "37m]" + e + "33melp" + e + "5C" + e +
         "37m[" + e + "31mC" + e + "37m]" + e + "33molor Mode" + e + "6C" + e + "37m[" + e +
         "31mQ" + e + "37m]" + e + "33muit  " + e + "32m" + bar + "\r\n";
    m += in + "\xC0" + dash + "\xD9" + e + "0m\r\n";
  }
  return m + "\r\n";
}

// One pass of the main loop up to the command prompt: clear, 5 new lines, the menu, 3 new lines.
inline std::string ExpectedMainPass(int minutes, bool colour) {
  const std::string m = std::to_string(minutes);
  std::string s = colour ? "\x1b[2J\x1b[H" : "\x0c";
  s += "\r\n\r\n\r\n\r\n\r\n" + ExpectedMainMenu(colour) + "\r\n\r\n\r\n";
  if (colour) {
    s += "\x1b[0;1;32m[\x1b[0;1;31m" + m + "\x1b[0;1;32m]\x1b[0;1;33m Minutes Left Command: ";
  } else {
    s += "[" + m + "] Minutes Left Command: ";
  }
  return s;
}

}  // namespace tavrin::test

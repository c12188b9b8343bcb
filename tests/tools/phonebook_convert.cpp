// Reads a phonebook of any of the four formats and writes it in the one named, for checks by
// parsers of another language: the written phonebook on standard output; on standard error the
// format read, then each refused entry as "refused<TAB>name<TAB>reason" and each thing the
// written format could not hold as "left out<TAB>what".

#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "sysop/phonebook.h"

int main(int argc, char** argv) {
  using namespace tavrin::sysop;
  if (argc != 3) {
    std::cerr << "usage: phonebook_convert FILE syncterm|qodem|magiterm|etherterm\n";
    return 2;
  }
  const std::string_view to = argv[2];
  PhonebookFormat format = PhonebookFormat::kSyncterm;
  if (to == "qodem") {
    format = PhonebookFormat::kQodem;
  } else if (to == "magiterm") {
    format = PhonebookFormat::kMagiterm;
  } else if (to == "etherterm") {
    format = PhonebookFormat::kEtherterm;
  } else if (to != "syncterm") {
    std::cerr << "unknown format " << to << "\n";
    return 2;
  }
  const PhonebookReadResult result = ReadPhonebookFile(argv[1]);
  if (!result.read) {
    std::cerr << result.problem << "\n";
    return 1;
  }
  std::cerr << "format\t" << FormatName(result.read->format) << "\n";
  for (const RefusedEntry& r : result.read->refused)
    std::cerr << "refused\t" << r.name << "\t" << r.reason << "\n";
  const PhonebookWrite written = WritePhonebook(result.read->boards, format);
  for (const std::string& l : written.leftOut) std::cerr << "left out\t" << l << "\n";
  std::cout << written.text;
  return std::cout.good() ? 0 : 1;
}

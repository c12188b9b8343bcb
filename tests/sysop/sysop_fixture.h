#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "directory/records.h"
#include "support/records_fixture.h"
#include "support/scratch_dir.h"
#include "sysop/tool_process.h"

namespace tavrin::test {

inline std::string Bytes(const BbsRecord& r) {
  const auto b = EncodeBbsRecord(r);
  return std::string(b.begin(), b.end());
}

inline std::string Bytes(const LongDescRecord& d) {
  const auto b = EncodeLongDesc(d);
  return std::string(b.begin(), b.end());
}

// The four boards of the fixture directory, chosen for what the outputs must get right: a
// description of two lines, a comma, a quote, a blank description, code page 437 letters, HTML's
// special characters and a leading blank.
inline std::vector<BbsRecord> FixtureEntries() {
  return {
      MakeEntry(1, "Starlight Express", "Austin", "TX", "2400", "5125550101", "PCB"),
      MakeEntry(2, "Night Owl", "Denver", "CO", "9600", "3035550102", "WWIV"),
      MakeEntry(3, "Quote \"Q\" BBS", "Salem", "OR", "V32", "5035550103", "OTHER"),
      MakeEntry(4, "Caf\x82 <b>&",
                "Montr\x82"
                "al",
                "QC", "14400", "5145550104", "WCAT"),
  };
}

inline std::vector<LongDescRecord> FixtureDescriptions() {
  return {
      MakeDesc(1, "Twelve lines of fun.", "Second line."),
      MakeDesc(2, "Open all night, every night."),
      MakeDesc(3, ""),
      MakeDesc(4, "  Indented, \"quoted\""),
  };
}

template <class Records>
std::string FileOf(const Records& records) {
  std::string bytes;
  for (const auto& r : records) bytes += Bytes(r);
  return bytes;
}

inline std::string ReadBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file of a directory and its bytes: what "no file touched" compares.
inline std::map<std::string, std::string> Snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    files[entry.path().filename().string()] = ReadBytes(entry.path());
  return files;
}

// A fresh directory holding tavrin.dat and longdesc.dat as the test gives them.
class SysopDir : public ::testing::Test {
 protected:
  void Write(const std::string& entries, const std::string& descriptions) {
    scratch_.Write("tavrin.dat", entries);
    scratch_.Write("longdesc.dat", descriptions);
  }
  void WriteFixture() { Write(FileOf(FixtureEntries()), FileOf(FixtureDescriptions())); }
  std::filesystem::path Dir() const { return scratch_.Path(); }
  std::string Entries() const { return ReadBytes(Dir() / "tavrin.dat"); }
  std::string Descriptions() const { return ReadBytes(Dir() / "longdesc.dat"); }
  ToolRun Run(std::vector<std::string> args, ToolOptions options = {}) const {
    return RunTool(Dir(), std::move(args), options);
  }

 private:
  ScratchDir scratch_;
};

}  // namespace tavrin::test

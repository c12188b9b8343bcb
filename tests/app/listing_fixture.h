#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/bbs_app.h"
#include "directory/records.h"
#include "support/app_access.h"
#include "support/door_harness.h"
#include "support/expected_text.h"
#include "support/records_fixture.h"

namespace tavrin::test {

// The bytes the door layer sends for its own operations, in colour or plain form, so tests can
// spell out whole transcripts.
struct Expect {
  bool colour;
  std::string Col(std::string_view seq) const { return colour ? std::string(seq) : ""; }
  std::string Cls() const { return colour ? "\x1b[2J\x1b[H" : "\x0c"; }
  static std::string Nl(int n = 1) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\r\n";
    return s;
  }
  static std::string Erase(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\b \b";
    return s;
  }
  // A line typed at LineInput: the input colour, the echo, the line end.
  std::string Input(std::string_view echo) const {
    return Col("\x1b[0;1;37m") + std::string(echo) + "\r\n";
  }
  std::string AnyKey() const {
    return colour ? kAnyKeyPromptColoured + std::string("\x1b[28D\x1b[K\x1b[0;1;33m")
                  : kAnyKeyPrompt + Erase(28);
  }
  std::string Prompt() const {
    return colour ? "\x1b[0;1;33m[\x1b[31mC\x1b[33m]\x1b[32montinue \x1b[33m[\x1b[31mQ\x1b[33m]"
                    "\x1b[32muit \x1b[33m[\x1b[31mE\x1b[33m]\x1b[32mxtended :\x1b[0m "
                  : kListingPrompt;
  }
  std::string Header() const {
    return Col("\x1b[0;1;36m") + kListingHeader + "\r\n" + kListingUnderline + "\r\n";
  }
  std::string Totals(int count) const {
    return Nl() + Col("\x1b[0;1;32m") + kTotalsStart + std::to_string(count) + "\r\n" +
           Nl();
  }
  std::string NoMatches() const {
    return Nl() + Col("\x1b[0;1;31m") + "Sorry, No Matches Found.\r\n" + Nl(2) + AnyKey();
  }
};

inline int CountOf(std::string_view text, std::string_view part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos;
       at = text.find(part, at + part.size())) {
    ++n;
  }
  return n;
}

// A door on fakes with a caller on COM1, run in a fresh temporary directory that holds the
// directory files the test writes.
class ListingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    oldDir_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-listing-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    if (Data(app).IsOpen()) Data(app).Close();
    std::filesystem::current_path(oldDir_);
    std::filesystem::remove_all(dir_);
  }

  void Start(bool colour) { h.Start(true, colour); }

  static void WriteEntries(const std::vector<BbsRecord>& entries) {
    std::FILE* f = std::fopen(kDataFileName, "wb");
    ASSERT_NE(f, nullptr);
    for (const BbsRecord& r : entries) {
      auto bytes = EncodeBbsRecord(r);
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
  }
  static void WriteDescs(const std::vector<LongDescRecord>& descs) {
    std::FILE* f = std::fopen(kLongDescFileName, "wb");
    ASSERT_NE(f, nullptr);
    for (const LongDescRecord& d : descs) {
      auto bytes = EncodeLongDesc(d);
      ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
  }
  // n entries numbered 1..n, every one in Texas.
  static std::vector<BbsRecord> TexasEntries(int n) {
    std::vector<BbsRecord> entries;
    for (int i = 1; i <= n; ++i) {
      entries.push_back(MakeEntry(static_cast<std::int16_t>(i), "Board " + std::to_string(i),
                                  "Austin", "TX", "2400", "512555" + std::to_string(1000 + i),
                                  "PCB"));
    }
    return entries;
  }

  // Queues the caller's keys, runs f and gives what the caller received. A door that ends
  // (the keys ran out and the inactivity time-out hit) fails the test.
  template <class F>
  std::string Run(std::string_view keys, F f) {
    h.TakeSent();
    h.Type(keys);
    try {
      f();
    } catch (const DoorExit&) {
      ADD_FAILURE() << "the door ended; the keys ran out";
    }
    EXPECT_TRUE(h.Line().incoming.empty() && h.serial.ComRxEmpty() == 1) << "keys left unread";
    return h.TakeSent();
  }

  // The extended view of entry from a listing prompt, answered "n" at "view another".
  std::string ExtendedViewFromListing(const Expect& e, const BbsRecord& entry,
                                      const LongDescRecord& desc) const {
    std::string s = Expect::Nl() + e.Col("\x1b[0;1;36m") +
                    kRefPrompt +
                    e.Input(std::to_string(entry.refNumber));
    s += e.Cls() + Expect::Nl() + e.Col("\x1b[0;1;32m") +
         "Here is the extended information that you requested:\r\n" + Expect::Nl() +
         e.Col("\x1b[0;1;36m");
    s += kShownName + entry.name + "\r\n";
    s += "City        : " + entry.city + "\r\n";
    s += "State       : " + entry.state + "\r\n";
    s += "Phone Number: " + FormatPhone(entry.phone) + "\r\n";
    s += "Max Baud    : " + entry.maxBaud + "\r\n";
    s += "BBS Type    : " + entry.bbsType + "\r\n";
    s += "Entered By  : " + entry.enteredBy + "\r\n";
    s += "Date Entered: " + FormatDateEntered(entry.dateEntered) + "\r\n";
    s += Expect::Nl() + e.Col("\x1b[0;1;32m") + "Extended Information\r\n" + e.Col("\x1b[0;1;36m") +
         Expect::Nl();
    for (const std::string& line : desc.lines) s += line + "\r\n";
    s += Expect::Nl(2);
    s += e.colour ? "\x1b[0;1;32mWould you like to view another? \x1b[33m(y/\x1b[31mN\x1b[33m) "
                    "\x1b[32m:\x1b[0m"
                  : kViewAnother;
    s += e.Input("N");
    return s;
  }

  DoorHarness h;
  BbsApp app{h.door};

 private:
  std::filesystem::path oldDir_;
  std::filesystem::path dir_;
};

}  // namespace tavrin::test

// A whole door session driven by a remote caller's bytes: the main loop of the door as start-up
// leaves it, on the fakes, in a directory holding a few boards, their descriptions and a help
// file. The session must end by itself (the caller quits, the sysop throws the caller out, or
// once the bytes run out the inactivity or time limit ends it, or the caller hangs up and the
// door notices the lost carrier), with no run-time failure, and
// afterwards the directory files hold only whole records, each entry at its own reference
// number, and a caller in plain mode has never been sent an escape sequence.
//
// Input: an options byte, a second options byte, the sysop's keys (when the options ask for
// them) and then the caller's bytes.
//   options bit 0      colour mode at the start
//   options bit 1      the caller types one line each time the door waits, instead of all at once
//   options bits 2-3   the help file: paged with Redisplay, paged with Press Any Key, not paged,
//                      or missing
//   options bits 4-6   the caller's minutes
//   options bit 7      sysop keys follow
//   second bits 0-1    the caller's page length
//   second bits 2-4    the number of sysop keys, each two bytes: the key (from kSysopKeys) and
//                      the number of door waits since the one before it
//   second bit 5       the caller hangs up once everything is typed
//   second bit 6       the large directory instead of the small one
//   second bit 7       the caller's terminal takes UTF-8 (-UTF8): the caller's bytes are UTF-8,
//                      and everything the caller receives must be well-formed UTF-8
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "app/bbs_app.h"
#include "directory/data_file.h"
#include "directory/records.h"
#include "fuzz_support.h"
#include "support/records_fixture.h"

namespace {

using namespace tavrin;
using fuzz::Expect;

// The sysop's keys a session may see. F5 (the shell) is not among them: it would run a real
// program.
constexpr std::array<KeyWord, 20> kSysopKeys = {
    MakeKeyWord(kScanF8, 0),
    MakeKeyWord(kScanF10, 0),
    MakeKeyWord(kScanEscape, 27),
    MakeKeyWord(0, 24),
    MakeKeyWord(kScanHome, 0),
    MakeKeyWord(kScanEnd, 0),
    MakeKeyWord(kScanPgDn, 0),
    MakeKeyWord(kScanPgUp, 0),
    MakeKeyWord(kScanUp, 0),
    MakeKeyWord(kScanDown, 0),
    MakeKeyWord(kScanCtrlF10, 0),
    MakeKeyWord(kScanF1, 0),
    MakeKeyWord(0, 'y'),
    MakeKeyWord(0, 'N'),
    MakeKeyWord(kScanEnter, 13),
    MakeKeyWord(0, 'q'),
    MakeKeyWord(kScanBackspace, 8),
    MakeKeyWord(0, 'c'),
    MakeKeyWord(0, 'S'),
    MakeKeyWord(0, '1'),
};
constexpr std::array<std::int16_t, 8> kMinutes = {60, 1, 2, 5, 6, 10, 30, 240};
constexpr std::array<std::int16_t, 4> kPageLengths = {23, 0, 10, 24};
// A paced caller's line: up to its Enter, at most this many bytes.
constexpr std::size_t kPacedChunk = 16;
// Once the caller and the sysop have nothing more to type, every wait moves the clock on by
// this much more, so the limits end the session after a few hundred waits instead of thousands.
constexpr std::int64_t kIdleStepMs = 5000;
// A session that waits this often has stopped moving towards its end.
constexpr long kMaxWaits = 200'000;

template <std::size_t N>
void Append(std::string& file, const std::array<std::uint8_t, N>& bytes) {
  file.append(reinterpret_cast<const char*>(bytes.data()), N);
}

// The small directory: entries that the searches by city, state, area code, speed and software
// find, and a description that is blank so "not available" can be reached. The large one adds
// entries up to kLargeDirectory, so that listings run over many pages and reads cross the
// record files' read blocks; every seventh has no description.
constexpr std::int16_t kLargeDirectory = 1000;

struct DirectoryFiles {
  std::string data;
  std::string descs;
};

DirectoryFiles MakeDirectory(bool large) {
  const BbsRecord entries[] = {
      test::MakeEntry(1, "Night Owl", "Dallas", "TX", "2400", "2145550100", "PCB"),
      test::MakeEntry(2, "Starlight Express", "San Diego", "CA", "9600", "6195550123", "WCAT"),
      test::MakeEntry(3, "The Cellar", "Austin", "TX", "19200", "5125550199", "GAP"),
      test::MakeEntry(4, "Harbor Lights", "San Antonio", "TX", "V32", "2105550142", "OTHER"),
      test::MakeEntry(5, "Prairie Node", "Columbus", "OH", "1200", "6145550177", "WWIV"),
  };
  DirectoryFiles files;
  for (const BbsRecord& e : entries) Append(files.data, EncodeBbsRecord(e));
  Append(files.descs,
         EncodeLongDesc(test::MakeDesc(1, "Files, doors and a friendly sysop.", "Open all night.")));
  Append(files.descs, EncodeLongDesc(test::MakeDesc(2, "West coast echoes.")));
  Append(files.descs, EncodeLongDesc(test::MakeDesc(3, "")));
  Append(files.descs, EncodeLongDesc(test::MakeDesc(4, "Fishing reports and a big file area.")));
  Append(files.descs, EncodeLongDesc(test::MakeDesc(5, "Farm news.", "Two lines.")));
  if (!large) return files;
  constexpr const char* kCities[] = {"Houston", "San Jose", "Boston", "Denver", "Austin"};
  constexpr const char* kStates[] = {"TX", "CA", "MA", "CO", "TX"};
  constexpr const char* kAreas[] = {"713", "408", "617", "303", "512"};
  constexpr const char* kBauds[] = {"2400", "9600", "14400", "V32", "1200"};
  constexpr const char* kTypes[] = {"PCB", "WWIV", "RBBS", "QBBS", "GAP"};
  for (std::int16_t n = 6; n <= kLargeDirectory; ++n) {
    const int k = n % 5;
    char phone[16];
    std::snprintf(phone, sizeof phone, "%s556%04d", kAreas[k], n);
    Append(files.data, EncodeBbsRecord(test::MakeEntry(n, "Board " + std::to_string(n), kCities[k],
                                             kStates[k], kBauds[k], phone, kTypes[k])));
    Append(files.descs, EncodeLongDesc(test::MakeDesc(n, n % 7 == 0 ? "" : "Another board.")));
  }
  return files;
}

void WriteDirectory(bool large) {
  static const DirectoryFiles kSmall = MakeDirectory(false);
  static const DirectoryFiles kLarge = MakeDirectory(true);
  const DirectoryFiles& files = large ? kLarge : kSmall;
  fuzz::Scratch().Write(kDataFileName, files.data);
  fuzz::Scratch().Write(kLongDescFileName, files.descs);
  std::remove("YOURBBS.LST");
}

// Thirty lines, so a caller with a page length meets the paging prompts.
void WriteHelp(int kind) {
  std::remove("tavrin.hlp");
  std::remove("tavrin.hlpG");
  if (kind == 3) return;
  const char first = kind == 1 ? '@' : kind == 2 ? '{' : ' ';
  std::string plain(1, first);
  std::string colour = std::string(1, first) + "\x1b[2J";
  for (int i = 1; i <= 30; ++i) {
    const std::string line = "Help line " + std::to_string(i) + ": search, list, add or view.\r\n";
    plain += line;
    colour += "\x1b[0;1;3" + std::to_string(i % 8) + "m" + line;
  }
  fuzz::Scratch().Write("tavrin.hlp", plain);
  fuzz::Scratch().Write("tavrin.hlpG", colour);
}

// The door as start-up leaves it for a remote caller on COM1.
void StartDoor(fuzz::DoorOnFakes& d, bool colour, std::int16_t minutes, std::int16_t pageLength) {
  CallerInfo& c = d.door.caller;
  c.sysopName = "Sam Sysop";
  c.callerName = "JOHN DOE";
  c.minutesAtEntry = minutes;
  c.pageLength = pageLength;
  c.colour = colour ? 1 : 0;
  c.portNumber = 1;
  c.connectSpeed = 2400;
  c.portSpeed = 2400;
  SessionState& i = d.door.info;
  i.bbsName = "Test BBS";
  i.minutesLeft = minutes;
  i.colourMode = colour ? ColourMode::kColour : ColourMode::kPlain;
  i.localMode = 0;
  d.door.PrepareFixedTexts();
  i.doorStartTime = i.timeOfLastCheck = d.door.DoorClock();
  i.lastActivityTime = i.doorStartTime;
  Expect(d.serial.ComInstall(0, 2400, 0, 0) == 0);
  Expect(d.serial.ComSetLine(0, 8) == 0);
  d.door.DrawStatus(StatusPage::kCaller);
}

struct SysopKey {
  KeyWord key;
  long atWait;
};

// The file's bytes, or "" when it cannot be read.
std::string ReadAll(const char* name) {
  std::string bytes;
  std::FILE* f = std::fopen(name, "rb");
  if (f == nullptr) return bytes;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

// Whole records only; every entry at its own reference number, no phone number twice; the
// descriptions in order of their entries, each for an entry on file and never before its own
// record number (a description lost to an ending shifts the later ones forward).
void CheckDirectory() {
  const std::string data = ReadAll(kDataFileName);
  const std::string descs = ReadAll(kLongDescFileName);
  Expect(data.size() % BbsRecord::kSize == 0);
  Expect(descs.size() % LongDescRecord::kSize == 0);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  const std::size_t entries = data.size() / BbsRecord::kSize;
  std::vector<std::string> phones;
  for (std::size_t n = 1; n <= entries; ++n) {
    const BbsRecord r = DecodeBbsRecord(std::span<const std::uint8_t, BbsRecord::kSize>(
        bytes + (n - 1) * BbsRecord::kSize, BbsRecord::kSize));
    Expect(r.refNumber == static_cast<std::int16_t>(n));
    const std::size_t first = r.phone.find_first_not_of(' ');
    const std::string phone = first == std::string::npos ? "" : r.phone.substr(first);
    for (const std::string& p : phones) Expect(p != phone);
    phones.push_back(phone);
  }
  const auto* descBytes = reinterpret_cast<const std::uint8_t*>(descs.data());
  std::int32_t previous = 0;
  for (std::size_t n = 1; n <= descs.size() / LongDescRecord::kSize; ++n) {
    const LongDescRecord d = DecodeLongDesc(std::span<const std::uint8_t, LongDescRecord::kSize>(
        descBytes + (n - 1) * LongDescRecord::kSize, LongDescRecord::kSize));
    Expect(d.refNumber > previous && d.refNumber >= static_cast<std::int32_t>(n) &&
           d.refNumber <= static_cast<std::int32_t>(entries));
    previous = d.refNumber;
  }
}

bool ScreenShows(const fuzz::DoorOnFakes& d, std::string_view text) {
  for (int row = 0; row < ScreenGrid::kCallerRows; ++row)
    if (d.console.Grid().RowText(row).find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t options = input[0];
  const std::uint8_t second = input[1];
  std::size_t at = 2;
  const bool colour = (options & 0x01) != 0;
  const bool paced = (options & 0x02) != 0;
  const bool hangUp = (second & 0x20) != 0;
  const bool utf8 = (second & 0x80) != 0;
  std::vector<SysopKey> sysopKeys;
  if ((options & 0x80) != 0) {
    long wait = 0;
    for (int k = 0; k < ((second >> 2) & 0x07) && at + 1 < size; ++k, at += 2) {
      wait += input[at + 1];
      sysopKeys.push_back({kSysopKeys[input[at] % kSysopKeys.size()], wait});
    }
  }
  const std::string_view caller(reinterpret_cast<const char*>(input + at), size - at);

  const fuzz::InScratch inScratch;
  WriteDirectory((second & 0x40) != 0);
  WriteHelp((options >> 2) & 0x03);

  fuzz::DoorOnFakes d;
  StartDoor(d, colour, kMinutes[(options >> 4) & 0x07], kPageLengths[second & 0x03]);
  if (utf8) d.door.SetUpCallerCharset(CommandLineOptions::Charset::kUtf8);
  BbsApp app(d.door);
  app.SetArchiveDirectory(fuzz::Scratch().Path());

  test::FakeLine& line = d.Line();
  std::size_t delivered = 0;
  if (!paced) {
    line.incoming.assign(caller);
    delivered = caller.size();
  }
  std::size_t nextSysopKey = 0;
  bool hungUp = false;
  d.clock.onWait = [&] {
    Expect(d.clock.waits < kMaxWaits);
    while (nextSysopKey < sysopKeys.size() && sysopKeys[nextSysopKey].atWait <= d.clock.waits)
      d.keyboard.keys.push_back(sysopKeys[nextSysopKey++].key);
    if (line.incoming.empty() && delivered < caller.size()) {
      std::size_t length = std::min(kPacedChunk, caller.size() - delivered);
      const std::size_t enter = caller.substr(delivered, length).find('\r');
      if (enter != std::string_view::npos) length = enter + 1;
      line.incoming.assign(caller.substr(delivered, length));
      delivered += length;
    }
    const bool everythingTyped = delivered == caller.size() && line.incoming.empty() &&
                                 nextSysopKey == sysopKeys.size() && d.keyboard.keys.empty();
    if (!everythingTyped) return;
    // A sysop who has nothing more to say ends the chat; a chat has no time limits of its own.
    if (d.door.info.inChat != 0) {
      d.keyboard.keys.push_back(MakeKeyWord(kScanEscape, 27));
      return;
    }
    if (hangUp && !hungUp) {
      line.carrier = false;
      hungUp = true;
    }
    d.clock.Advance(kIdleStepMs);
  };

  // What the caller receives: nothing coloured while colour is off. The port gathers what is
  // sent and writes it out when the door waits, so a write is judged by the colour flag over
  // everything it gathered: the flag is looked at whenever the door writes to the local screen,
  // which it does next to every send.
  bool colourSinceWrite = colour;
  d.view.onRender = [&](const ScreenGrid&) {
    if (d.door.info.colourMode == ColourMode::kColour) colourSinceWrite = true;
  };
  std::string tail;
  int continuationsDue = 0;  // of the UTF-8 character the last write ended in
  line.onWrite = [&] {
    if (!colourSinceWrite && d.door.info.colourMode == ColourMode::kPlain)
      Expect(line.sent.find('\x1b') == std::string::npos);
    colourSinceWrite = d.door.info.colourMode == ColourMode::kColour;
    for (const char c : line.sent) {
      if (!utf8) break;
      const auto b = static_cast<std::uint8_t>(c);
      if (continuationsDue > 0) {
        Expect((b & 0xC0) == 0x80);
        --continuationsDue;
      } else if (b >= 0x80) {
        Expect(b >= 0xC2 && b <= 0xF4);
        continuationsDue = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
      }
    }
    tail += line.sent;
    if (tail.size() > 64) tail.erase(0, tail.size() - 64);
    line.sent.clear();
  };

  bool ended = false;
  try {
    app.MainLoop();
  } catch (const DoorExit&) {
    ended = true;
  } catch (const RuntimeFailure&) {
    // Nothing in this directory can fail: every failure here is a fault of the door.
    __builtin_trap();
  } catch (const std::exception&) {
    __builtin_trap();
  }
  Expect(ended);
  // Every ending leaves through LeaveDoor, which says where the caller goes and frees the line.
  // After a hang-up only the sysop's screen can say it, once the door has noticed the loss.
  const std::string goodbye = "Returning to Test BBS.\r\n";
  const bool toldCaller =
      tail.size() >= goodbye.size() && tail.substr(tail.size() - goodbye.size()) == goodbye;
  if (!hungUp) Expect(toldCaller);
  if (hungUp && !toldCaller)
    Expect(ScreenShows(d, "Lost Carrier!") && ScreenShows(d, "Returning to Test BBS."));
  Expect(!d.serial.Installed());
  CheckDirectory();
  return 0;
}

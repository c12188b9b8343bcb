#include "directory/data_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "drivers/failure.h"
#include "support/temp_dir.h"

namespace tavrin::test {
namespace {

BbsRecord Board(const std::string& name, const std::string& phone) {
  BbsRecord r;
  r.name = name;
  r.city = "Austin";
  r.state = "TX";
  r.maxBaud = "2400";
  r.phone = phone;
  r.bbsType = "PCB";
  r.enteredBy = "JOHN DOE";
  r.dateEntered = "103089    ";
  return r;
}

LongDescRecord Desc(std::int16_t ref, const std::string& line1, const std::string& line2 = "") {
  LongDescRecord d;
  d.refNumber = ref;
  d.lines = {line1, line2, ""};
  return d;
}

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const char* path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Encoded(const BbsRecord& r) {
  const auto b = EncodeBbsRecord(r);
  return std::string(b.begin(), b.end());
}

std::string Encoded(const LongDescRecord& d) {
  const auto b = EncodeLongDesc(d);
  return std::string(b.begin(), b.end());
}

// Writes count boards "Board n" with phone 512555nnnn and reference number n.
void WriteBoards(int count, int duplicateOf = 0) {
  std::string bytes;
  for (int n = 1; n <= count; ++n) {
    char phone[32];
    std::snprintf(phone, sizeof phone, "512555%04d", n == count && duplicateOf ? duplicateOf : n);
    BbsRecord r = Board("Board " + std::to_string(n), phone);
    r.refNumber = static_cast<std::int16_t>(n);
    bytes += Encoded(r);
  }
  WriteAll(kDataFileName, bytes);
}

// One stored board with reference number 1 and phone 2015550100.
std::string OldBoard() {
  BbsRecord r = Board("Old", "2015550100");
  r.refNumber = 1;
  return Encoded(r);
}

int ExitCodeOf(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DataFileTest : public ::testing::Test {
 protected:
  TempDir dir;
};

TEST_F(DataFileTest, CountsWholeRecordsOnly) {
  struct Case {
    std::size_t bytes;
    std::int32_t entries;
    std::int32_t descriptions;
  };
  const Case cases[] = {{0, 0, 0},   {100, 0, 0}, {101, 1, 0}, {202, 2, 0},
                        {205, 2, 0}, {215, 2, 1}, {645, 6, 3}, {644, 6, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    WriteAll(kDataFileName, std::string(c.bytes, 'x'));
    WriteAll(kLongDescFileName, std::string(c.bytes, 'x'));
    DataFile data;
    EXPECT_EQ(data.OpenDataFile(), c.entries);
    EXPECT_EQ(data.Count(), c.entries);
    EXPECT_EQ(LongDescCount(), c.descriptions);
  }
}

TEST_F(DataFileTest, MissingFilesAreCreatedEmpty) {
  const mode_t old = umask(022);
  DataFile data;
  EXPECT_EQ(data.OpenDataFile(), 0);
  data.Close();
  EXPECT_FALSE(data.IsOpen());
  EXPECT_EQ(LongDescCount(), 0);
  umask(old);
  for (const char* name : {kDataFileName, kLongDescFileName}) {
    SCOPED_TRACE(name);
    struct stat st {};
    ASSERT_EQ(stat(name, &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
  }
}

TEST_F(DataFileTest, ReadsEveryRecordAcrossSeveralBlocks) {
  // 1500 records of 101 bytes span three 64 KiB blocks.
  constexpr int kCount = 1500;
  WriteBoards(kCount);
  DataFile data;
  ASSERT_EQ(data.OpenDataFile(), kCount);
  for (int n = 1; n <= kCount; ++n) {
    const BbsRecord r = data.ReadEntry(n);
    ASSERT_EQ(r.refNumber, n);
    ASSERT_EQ(r.name, FitField("Board " + std::to_string(n), 20));
  }
  // Backwards and jumping between blocks.
  for (int n : {kCount, 649, 648, 1, 1297, 2, kCount - 1}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(data.ReadEntry(n).refNumber, n);
  }
  for (int n : {0, -1, kCount + 1}) {
    SCOPED_TRACE(n);
    try {
      data.ReadEntry(n);
      ADD_FAILURE() << "record out of range was read";
    } catch (const RuntimeFailure& f) {
      EXPECT_EQ(f.code, kErrBadRecordNumber);
    }
  }
}

TEST_F(DataFileTest, FirstEntryAndDescriptionLandAtByteZeroWithReferenceOne) {
  BbsRecord first = Board("Starlight Express", "5125550123");
  const auto written = AppendEntry(first);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, 1);
  EXPECT_EQ(first.refNumber, 1);
  std::string bytes = ReadAll(kDataFileName);
  ASSERT_EQ(bytes.size(), 101u);
  EXPECT_EQ(bytes.substr(0, 20), "Starlight Express   ");
  EXPECT_EQ(bytes.substr(42, 10), "5125550123");
  EXPECT_EQ(bytes.substr(99, 2), std::string("\x01\x00", 2));

  AppendLongDesc(Desc(*written, "A friendly board."));
  const std::string desc = ReadAll(kLongDescFileName);
  ASSERT_EQ(desc.size(), 215u);
  EXPECT_EQ(desc.substr(0, 2), std::string("\x01\x00", 2));
  EXPECT_EQ(desc.substr(2, 71), FitField("A friendly board.", 71));
  EXPECT_EQ(desc.substr(73), std::string(142, ' '));

  BbsRecord second = Board("Night Owl", "3035550188");
  EXPECT_EQ(AppendEntry(second), std::optional<std::int16_t>(2));
  bytes = ReadAll(kDataFileName);
  ASSERT_EQ(bytes.size(), 202u);
  EXPECT_EQ(bytes.substr(101), Encoded(second));
  EXPECT_EQ(bytes.substr(200, 1), "\x02");
}

TEST_F(DataFileTest, AppendOverwritesAPartialRecordLeftByACrash) {
  WriteBoards(1);
  const std::string whole = ReadAll(kDataFileName);
  WriteAll(kDataFileName, whole + std::string(40, 'Z'));
  BbsRecord r = Board("After The Crash", "2015550100");
  EXPECT_EQ(AppendEntry(r), std::optional<std::int16_t>(2));
  EXPECT_EQ(ReadAll(kDataFileName), whole + Encoded(r));

  WriteAll(kLongDescFileName, std::string(100, 'Z'));
  AppendLongDesc(Desc(1, "Text"));
  EXPECT_EQ(ReadAll(kLongDescFileName), Encoded(Desc(1, "Text")));
}

TEST_F(DataFileTest, PhoneAlreadyOnFileIsRefusedAndNothingIsWritten) {
  struct Case {
    const char* what;
    std::string storedLast;  // phone field of the last of 1500 records
    std::string typed;
    bool refuse;
    bool refused;
  };
  const Case cases[] = {
      {"same number in the last record", "5125559999", "5125559999", true, true},
      {"leading blanks of the stored field do not count", "  12555999", "12555999", true, true},
      {"a different number is stored", "5125559999", "5125559998", true, false},
      {"the test can be switched off", "5125559999", "5125559999", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBoards(1499);
    BbsRecord last = Board("Last", c.storedLast);
    last.refNumber = 1500;
    WriteAll(kDataFileName, ReadAll(kDataFileName) + Encoded(last));
    const std::string before = ReadAll(kDataFileName);

    BbsRecord r = Board("New Board", c.typed);
    const auto written = AppendEntry(r, c.refuse);
    if (c.refused) {
      EXPECT_FALSE(written.has_value());
      EXPECT_EQ(ReadAll(kDataFileName), before);
    } else {
      EXPECT_EQ(written, std::optional<std::int16_t>(1501));
      EXPECT_EQ(ReadAll(kDataFileName).size(), before.size() + 101);
    }
  }
}

TEST_F(DataFileTest, ReferenceNumberAbove32767IsAnOverflow) {
  // A sparse file of zero records: no stored phone matches.
  WriteAll(kDataFileName, "");
  ASSERT_EQ(truncate(kDataFileName, 32766 * 101), 0);
  BbsRecord r = Board("Last One", "2015550100");
  EXPECT_EQ(AppendEntry(r), std::optional<std::int16_t>(32767));

  const std::string before = ReadAll(kDataFileName);
  BbsRecord over = Board("One Too Many", "2015550101");
  try {
    AppendEntry(over);
    ADD_FAILURE() << "entry 32768 was stored";
  } catch (const RuntimeFailure& f) {
    EXPECT_EQ(f.code, kErrOverflow);
  }
  EXPECT_EQ(ReadAll(kDataFileName), before);
}

TEST_F(DataFileTest, OpenFailuresCarryTheirErrorNumber) {
  ASSERT_EQ(mkdir(kDataFileName, 0755), 0);  // a directory where the data file should be
  struct Case {
    const char* what;
    std::function<void()> run;
    int code;
  };
  const Case cases[] = {
      {"open a directory", [] { DataFile().OpenDataFile(); }, kErrPathFileAccess},
      {"append to a directory",
       [] {
         BbsRecord r = Board("X", "2015550100");
         (void)AppendEntry(r);
       },
       kErrPathFileAccess},
      {"a missing directory", [] { RecordFile("no/such/dir.dat", 101).Open(); }, kErrFileNotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.run();
      ADD_FAILURE() << "no failure raised";
    } catch (const RuntimeFailure& f) {
      EXPECT_EQ(f.code, c.code);
    }
  }
}

// A data file that is a device or a FIFO cannot hold records: a symbolic link to /dev/zero
// would take every append and keep nothing, /dev/urandom would give endless records, a FIFO
// would hold the open. Each is refused at once with the path/file access error, by the check
// a command makes before it asks anything and by every open.
TEST_F(DataFileTest, NonRegularFilesAreRefused) {
  struct Kind {
    const char* what;
    std::function<void(const char*)> make;
  };
  const Kind kinds[] = {
      {"a link to /dev/zero", [](const char* p) { ASSERT_EQ(symlink("/dev/zero", p), 0); }},
      {"a link to /dev/urandom", [](const char* p) { ASSERT_EQ(symlink("/dev/urandom", p), 0); }},
      {"a FIFO", [](const char* p) { ASSERT_EQ(mkfifo(p, 0644), 0); }},
      {"a directory", [](const char* p) { ASSERT_EQ(mkdir(p, 0755), 0); }},
  };
  struct Operation {
    const char* what;
    const char* file;
    std::function<void()> run;
  };
  const Operation operations[] = {
      {"the check before a command", kDataFileName, [] { CheckDirectoryFiles(); }},
      {"the check before a command", kLongDescFileName, [] { CheckDirectoryFiles(); }},
      {"opening the data file", kDataFileName, [] { DataFile().OpenDataFile(); }},
      {"adding an entry", kDataFileName,
       [] {
         BbsRecord r = Board("X", "2015550100");
         (void)AppendEntry(r);
       }},
      {"counting descriptions", kLongDescFileName, [] { (void)LongDescCount(); }},
      {"looking a description up", kLongDescFileName, [] { (void)FindLongDesc(1); }},
      {"storing a description", kLongDescFileName, [] { AppendLongDesc(Desc(1, "Text")); }},
  };
  for (const Kind& kind : kinds) {
    for (const Operation& op : operations) {
      SCOPED_TRACE(std::string(op.file) + " is " + kind.what + ": " + op.what);
      std::filesystem::remove(kDataFileName);
      std::filesystem::remove(kLongDescFileName);
      kind.make(op.file);
      try {
        op.run();
        ADD_FAILURE() << "no failure raised";
      } catch (const RuntimeFailure& f) {
        EXPECT_EQ(f.code, kErrPathFileAccess);
      }
    }
  }
  // Regular files, and missing ones, pass the check.
  std::filesystem::remove(kDataFileName);
  std::filesystem::remove(kLongDescFileName);
  EXPECT_NO_THROW(CheckDirectoryFiles());
  WriteBoards(2);
  ASSERT_EQ(symlink(kDataFileName, kLongDescFileName), 0);  // a link to a regular file is one
  EXPECT_NO_THROW(CheckDirectoryFiles());
}

// Runs checks in a child process that cannot write the directory's files. As root, permission
// bits stop nothing, so the child then becomes the unprivileged user "nobody" (65534); the
// files stay root's own. Returns what the child reported: empty when every check held.
std::string InChildThatCannotWrite(const std::function<std::string()>& checks) {
  int report[2];
  if (pipe(report) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    std::string failures;
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      failures = "could not give up root";
    } else {
      try {
        failures = checks();
      } catch (const RuntimeFailure& f) {
        failures += "failure " + std::to_string(f.code);
      }
    }
    if (write(report[1], failures.data(), failures.size()) < 0) _exit(2);
    _exit(0);
  }
  close(report[1]);
  std::string got;
  char buf[512];
  ssize_t n;
  while ((n = read(report[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  close(report[0]);
  if (ExitCodeOf(pid) != 0) got += " (the child did not finish)";
  return got;
}

// Write-protected directory files (read-only media, another owner, a sysop who locks the
// list) can still be read: only adding needs write access, and it fails with its own code.
TEST_F(DataFileTest, WriteProtectedFilesAreRead) {
  WriteBoards(3);
  WriteAll(kLongDescFileName, Encoded(Desc(1, "One")) + Encoded(Desc(2, "Two")));
  ASSERT_EQ(chmod(kDataFileName, 0444), 0);
  ASSERT_EQ(chmod(kLongDescFileName, 0444), 0);
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  const std::string failures = InChildThatCannotWrite([] {
    std::string f;
    auto expect = [&f](bool ok, const char* what) {
      if (!ok) f += std::string(what) + "; ";
    };
    CheckDirectoryFiles();
    DataFile data;
    expect(data.OpenDataFile() == 3, "three entries");
    expect(data.ReadEntry(3).name == FitField("Board 3", 20), "entry 3 read");
    data.Close();
    expect(LongDescCount() == 2, "two descriptions");
    const LongDescLookup two = FindLongDesc(2);
    expect(two.kind == LongDescLookup::Kind::kFound && two.lines[0] == FitField("Two", 71),
           "description 2 found");
    int addCode = 0;
    try {
      BbsRecord r = Board("New", "2015550100");
      (void)AppendEntry(r);
    } catch (const RuntimeFailure& e) {
      addCode = e.code;
    }
    expect(addCode == kErrPermissionDenied, "adding an entry fails with 70");
    int descCode = 0;
    try {
      AppendLongDesc(Desc(3, "Three"));
    } catch (const RuntimeFailure& e) {
      descCode = e.code;
    }
    expect(descCode == kErrPermissionDenied, "storing a description fails with 70");
    return f;
  });
  EXPECT_EQ(failures, "");
  EXPECT_EQ(ReadAll(kDataFileName).size(), 3u * 101);
  EXPECT_EQ(ReadAll(kLongDescFileName).size(), 2u * 215);
}

// In a directory that takes no new file, a missing description file reads as empty instead of
// failing because it cannot be created.
TEST_F(DataFileTest, AMissingFileInAReadOnlyDirectoryReadsAsEmpty) {
  WriteBoards(2);
  ASSERT_EQ(chmod(dir.Path().c_str(), 0555), 0);
  const std::string failures = InChildThatCannotWrite([] {
    std::string f;
    if (LongDescCount() != 0) f += "a description counted; ";
    if (FindLongDesc(1).kind != LongDescLookup::Kind::kOutOfRange) f += "1 not out of range; ";
    DataFile data;
    if (data.OpenDataFile() != 2) f += "entries not read; ";
    return f;
  });
  ASSERT_EQ(chmod(dir.Path().c_str(), 0700), 0);
  EXPECT_EQ(failures, "");
  EXPECT_FALSE(std::filesystem::exists(kLongDescFileName));
}

// Each description is stored at its entry's record number. Slots missing before it get blank
// place-holders carrying their own numbers, which only their own entry's description replaces;
// a stored description is never overwritten, and a file already out of step takes it at its
// end, where the lookup's search finds it.
TEST_F(DataFileTest, DescriptionsStandAtTheirEntrysSlot) {
  // A description of entry n: "D<n>"; a place-holder of n: "-<n>"; "D<n>'" the second text.
  auto make = [](const std::string& token) {
    const auto n = static_cast<std::int16_t>(std::stoi(token.substr(1)));
    if (token[0] == '-') return Encoded(Desc(n, ""));
    return Encoded(Desc(n, token.back() == '\'' ? "Other " + token : "Text " + token));
  };
  auto file = [&](std::initializer_list<const char*> tokens) {
    std::string bytes;
    for (const char* t : tokens) bytes += make(t);
    return bytes;
  };
  struct Case {
    const char* what;
    std::string before;
    const char* stored;
    std::string after;
  };
  const Case cases[] = {
      {"the next slot", file({"D1", "D2"}), "D3", file({"D1", "D2", "D3"})},
      {"a lost description before it", file({"D1", "D2"}), "D5",
       file({"D1", "D2", "-3", "-4", "D5"})},
      {"an empty file", "", "D3", file({"-1", "-2", "D3"})},
      {"its own place-holder is replaced", file({"D1", "-2", "D3"}), "D2",
       file({"D1", "D2", "D3"})},
      {"a description at its slot is never overwritten", file({"D1", "D2", "D3"}), "D2'",
       file({"D1", "D2", "D3", "D2'"})},
      {"another entry's blank description is kept", file({"D1", "-3"}), "D2",
       file({"D1", "-3", "D2"})},
      {"a shifted file takes it at its end", file({"D2", "D3"}), "D4", file({"D2", "D3", "D4"})},
      {"a shifted file gets no place-holder that doubles a number", file({"D2", "D3"}), "D6",
       file({"D2", "D3", "D6"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(kLongDescFileName, c.before);
    const std::string stored = make(c.stored);
    std::array<std::uint8_t, LongDescRecord::kSize> bytes{};
    std::copy(stored.begin(), stored.end(), bytes.begin());
    const LongDescRecord desc = DecodeLongDesc(bytes);
    AppendLongDesc(desc);
    EXPECT_EQ(ReadAll(kLongDescFileName), c.after);
    // The lookup finds the description just stored, wherever it went, unless a description of
    // the same entry was there first, or its number lies past the count of a shifted file (the
    // view's range is that count; the sysop's repair puts such a file back in step).
    const LongDescLookup found = FindLongDesc(desc.refNumber);
    if (std::string(c.stored).back() != '\'' && desc.refNumber <= LongDescCount()) {
      ASSERT_EQ(found.kind, LongDescLookup::Kind::kFound);
      EXPECT_EQ(found.lines[0], desc.lines[0]);
    }
  }
}

TEST_F(DataFileTest, FindLongDescCopesWithALostDescription) {
  // Entry 3's description was lost: positions 1, 2, 3 hold descriptions 1, 2, 4.
  WriteAll(kLongDescFileName, Encoded(Desc(1, "First board.")) + Encoded(Desc(2, "Second.")) +
                                  Encoded(Desc(4, "Fourth board.", "More.")));
  struct Case {
    std::int32_t n;
    LongDescLookup::Kind kind;
    const char* line1;
  };
  using K = LongDescLookup::Kind;
  const Case cases[] = {{1, K::kFound, "First board."}, {2, K::kFound, "Second."},
                        {3, K::kNotAvailable, ""},      {4, K::kOutOfRange, ""},
                        {0, K::kOutOfRange, ""},        {-1, K::kOutOfRange, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const LongDescLookup found = FindLongDesc(c.n);
    EXPECT_EQ(found.kind, c.kind);
    if (c.kind == K::kFound) {
      EXPECT_EQ(found.lines[0], FitField(c.line1, 71));
    }
  }
}

TEST_F(DataFileTest, FindLongDescSearchesWhenTheRecordIsShifted) {
  // Description 1 was lost: descriptions 2, 3 and 5 stand at positions 1 to 3.
  WriteAll(kLongDescFileName,
           Encoded(Desc(2, "Two")) + Encoded(Desc(3, "Three", "x")) + Encoded(Desc(5, "Five")));
  const LongDescLookup three = FindLongDesc(3);
  ASSERT_EQ(three.kind, LongDescLookup::Kind::kFound);
  EXPECT_EQ(three.lines[0], FitField("Three", 71));
  EXPECT_EQ(three.lines[1], FitField("x", 71));
  EXPECT_EQ(three.lines[2], std::string(71, ' '));
  EXPECT_EQ(FindLongDesc(2).kind, LongDescLookup::Kind::kFound);
  EXPECT_EQ(FindLongDesc(1).kind, LongDescLookup::Kind::kNotAvailable);
}

TEST_F(DataFileTest, FindLongDescNeedsTextOnTheFirstLine) {
  WriteAll(kLongDescFileName,
           Encoded(Desc(1, "", "Only the second line")) + Encoded(Desc(2, "   Indented")));
  EXPECT_EQ(FindLongDesc(1).kind, LongDescLookup::Kind::kNotAvailable);
  const LongDescLookup indented = FindLongDesc(2);
  ASSERT_EQ(indented.kind, LongDescLookup::Kind::kFound);
  EXPECT_EQ(indented.lines[0], FitField("   Indented", 71));
}

TEST_F(DataFileTest, FindLongDescOnAMissingFileCreatesItAndIsOutOfRange) {
  EXPECT_EQ(FindLongDesc(1).kind, LongDescLookup::Kind::kOutOfRange);
  struct stat st {};
  ASSERT_EQ(stat(kLongDescFileName, &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

// Holds a forked child back until the parent opens the gate.
class Gate {
 public:
  Gate() {
    if (pipe(fds_) != 0) ADD_FAILURE() << "pipe failed";
  }
  ~Gate() {
    CloseEnd(0);
    CloseEnd(1);
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  void WaitInChild() {
    CloseEnd(1);
    char go;
    if (read(fds_[0], &go, 1) != 1) _exit(100);
  }
  void Open() {
    if (write(fds_[1], "g", 1) != 1) ADD_FAILURE() << "the gate did not open";
  }

 private:
  void CloseEnd(int i) {
    if (fds_[i] >= 0) close(fds_[i]);
    fds_[i] = -1;
  }
  int fds_[2] = {-1, -1};
};

// True once some process waits, blocked, for a lock on the file with that inode (the kernel
// lists waiters in /proc/locks with "->"); false when none does within two seconds.
bool SomeoneWaitsForTheLockOn(ino_t inode) {
  const std::string needle = ":" + std::to_string(inode) + " ";
  for (int tries = 0; tries < 400; ++tries) {
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line))
      if (line.find("->") != std::string::npos && line.find(needle) != std::string::npos)
        return true;
    usleep(5000);
  }
  return false;
}

ino_t InodeOf(const char* path) {
  struct stat st {};
  return stat(path, &st) == 0 ? st.st_ino : 0;
}

// The sysop's tool replaces a directory file by renaming a new one into place while it holds
// the file's lock. A door that was waiting for that lock then holds a lock on a file that is no
// longer the directory's: it must let it go and write to the file now at the path.
TEST_F(DataFileTest, AWaitingWriterFollowsAFileRenamedIntoPlace) {
  struct Case {
    const char* what;
    const char* file;
    std::size_t recordSize;
    std::function<void()> write;
  };
  const Case cases[] = {
      {"an entry", kDataFileName, BbsRecord::kSize,
       [] {
         BbsRecord r = Board("Waited", "3035550100");
         if (!AppendEntry(r)) _exit(3);
       }},
      {"a description", kLongDescFileName, LongDescRecord::kSize,
       [] { AppendLongDesc(Desc(3, "Waited")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBoards(2);
    WriteAll(kLongDescFileName, Encoded(Desc(1, "One")) + Encoded(Desc(2, "Two")));
    const std::string before = ReadAll(c.file);
    // The writer is started before the lock is taken: a lock taken before the fork would be
    // the child's own too.
    Gate gate;
    const pid_t pid = fork();
    if (pid == 0) {
      gate.WaitInChild();
      try {
        c.write();
      } catch (const RuntimeFailure& f) {
        _exit(f.code);
      }
      _exit(0);
    }
    std::optional<HeldRecordFile> held(std::in_place, c.file, HeldRecordFile::Lock::kExclusive);
    gate.Open();
    ASSERT_TRUE(SomeoneWaitsForTheLockOn(InodeOf(".")));
    // The rewrite: the same records in a new file, renamed into place under the lock.
    const std::string replacement = std::string(c.file) + ".new";
    WriteAll(replacement.c_str(), before);
    ASSERT_EQ(std::rename(replacement.c_str(), c.file), 0);
    held.reset();
    EXPECT_EQ(ExitCodeOf(pid), 0);
    const std::string after = ReadAll(c.file);
    ASSERT_EQ(after.size(), before.size() + c.recordSize) << "the write went to the old file";
    EXPECT_EQ(after.substr(0, before.size()), before);
  }
}

// A command opens tavrin.dat and longdesc.dat as a pair. It goes on reading that pair while the
// sysop's tool renames a new one into place, sees descriptions stored into it meanwhile, and
// never opens between the tool's two renames: it waits until both files are the new ones.
TEST_F(DataFileTest, AnOpenedPairOfFilesBelongsTogether) {
  WriteBoards(3);
  WriteAll(kLongDescFileName, Encoded(Desc(1, "One")) + Encoded(Desc(2, "Two")));
  DataFile data;
  ASSERT_EQ(data.OpenDataFile(), 3);
  AppendLongDesc(Desc(3, "Three"));
  ASSERT_EQ(data.FindLongDesc(3).kind, LongDescLookup::Kind::kFound);
  EXPECT_EQ(data.FindLongDesc(3).lines[0], FitField("Three", 71));
  // The tool removes entry 1: the new pair is renumbered.
  BbsRecord two = Board("Board 2", "5125550002");
  two.refNumber = 1;
  WriteAll("tavrin.new", Encoded(two));
  WriteAll("longdesc.new", Encoded(Desc(1, "Two")));
  ASSERT_EQ(std::rename("tavrin.new", kDataFileName), 0);
  ASSERT_EQ(std::rename("longdesc.new", kLongDescFileName), 0);
  EXPECT_EQ(data.ReadEntry(1).name, FitField("Board 1", 20));
  ASSERT_EQ(data.FindLongDesc(1).kind, LongDescLookup::Kind::kFound);
  EXPECT_EQ(data.FindLongDesc(1).lines[0], FitField("One", 71));
  data.Close();

  // Between the renames: tavrin.dat is new already, longdesc.dat still the old one, held.
  WriteBoards(3);
  WriteAll(kLongDescFileName, Encoded(Desc(1, "One")) + Encoded(Desc(2, "Two")));
  // The reader is started before the lock is taken: a lock taken before the fork would be the
  // child's own too.
  Gate gate;
  const pid_t pid = fork();
  if (pid == 0) {
    gate.WaitInChild();
    DataFile opened;
    if (opened.OpenDataFile() != 1) _exit(1);
    const LongDescLookup first = opened.FindLongDesc(1);
    _exit(first.kind == LongDescLookup::Kind::kFound && first.lines[0] == FitField("Two", 71) ? 0
                                                                                              : 2);
  }
  std::optional<HeldRecordFile> oldDescriptions(std::in_place, kLongDescFileName,
                                                HeldRecordFile::Lock::kExclusive);
  WriteAll("tavrin.new", Encoded(two));
  ASSERT_EQ(std::rename("tavrin.new", kDataFileName), 0);
  gate.Open();
  ASSERT_TRUE(SomeoneWaitsForTheLockOn(InodeOf(".")));
  WriteAll("longdesc.new", Encoded(Desc(1, "Two")));
  ASSERT_EQ(std::rename("longdesc.new", kLongDescFileName), 0);
  oldDescriptions.reset();
  EXPECT_EQ(ExitCodeOf(pid), 0) << "the entries were read with descriptions of other entries";
}

// The bytes a held file is read into are the file's, whatever its size: empty, a few records, and
// more than one huge page with a torn record at its end; a moved-from buffer holds nothing.
TEST_F(DataFileTest, HeldFileBytesAreTheFilesBytes) {
  {
    HeldRecordFile missing(kDataFileName, HeldRecordFile::Lock::kShared);
    EXPECT_EQ(missing.ReadBytes().View(), "");
  }
  for (const std::size_t size : {std::size_t{0}, std::size_t{3 * 101}, (std::size_t{5} << 20) + 7}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('A' + i % 23);
    WriteAll(kDataFileName, bytes);
    HeldRecordFile held(kDataFileName, HeldRecordFile::Lock::kShared);
    FileBytes read = held.ReadBytes();
    EXPECT_TRUE(read.View() == bytes);
    FileBytes moved = std::move(read);
    EXPECT_TRUE(moved.View() == bytes);
    EXPECT_EQ(read.View().size(), 0u);  // NOLINT(bugprone-use-after-move): moved from, empty
  }
}

// A reader holding the entries under a shared lock keeps every append out until it lets go,
// and a missing file is neither created nor locked.
TEST_F(DataFileTest, HeldFilesReadWholeAndKeepWritersOut) {
  {
    HeldRecordFile missing(kDataFileName, HeldRecordFile::Lock::kShared);
    EXPECT_FALSE(missing.Exists());
    EXPECT_EQ(missing.ReadAll(), "");
    EXPECT_FALSE(missing.Status().has_value());
  }
  EXPECT_FALSE(std::filesystem::exists(kDataFileName));

  WriteBoards(2);
  WriteAll(kDataFileName, ReadAll(kDataFileName) + "torn");
  Gate gate;
  const pid_t pid = fork();
  if (pid == 0) {
    gate.WaitInChild();
    BbsRecord r = Board("Later", "3035550100");
    _exit(AppendEntry(r) == std::optional<std::int16_t>(3) ? 0 : 1);
  }
  std::optional<HeldRecordFile> held(std::in_place, kDataFileName, HeldRecordFile::Lock::kShared);
  EXPECT_EQ(held->ReadAll().size(), 2u * 101 + 4);
  ASSERT_TRUE(held->Status().has_value());
  EXPECT_EQ(held->Status()->st_ino, InodeOf(kDataFileName));
  gate.Open();
  ASSERT_TRUE(SomeoneWaitsForTheLockOn(InodeOf(".")));
  EXPECT_EQ(ReadAll(kDataFileName).size(), 2u * 101 + 4) << "the append did not wait";
  held.reset();
  EXPECT_EQ(ExitCodeOf(pid), 0);
  EXPECT_EQ(ReadAll(kDataFileName).size(), 3u * 101);
}

// The description the caller typed goes to the entry it was typed for, wherever that entry
// stands now: the sysop may have removed an earlier entry (renumbering the later ones), or
// removed the entry itself while the caller was typing. An entry is told by its phone only: when
// no entry carries it any more nothing is stored, however alike another entry of the same
// caller and day looks (its description would land on another board).
TEST_F(DataFileTest, ADescriptionFollowsItsEntry) {
  struct Stored {
    const char* phone;
    const char* caller;
    const char* day;
  };
  const Stored other1{"5125550001", "JOHN DOE", "103089    "};
  const Stored other2{"5125550002", "JOHN DOE", "103089    "};
  const Stored other3{"5125550003", "JOHN DOE", "103089    "};
  const Stored other4{"5125550004", "JOHN DOE", "103089    "};
  const Stored ours{"3035550100", "JANE ROE", "103089    "};
  const Stored oursEdited{"7135550199", "JANE ROE", "103089    "};
  // longdesc.dat: nothing yet; the descriptions of entries 1 to 5; or place-holders up to a
  // sixth entry's description, which its caller saved first.
  const std::string none;
  std::string threeStored, fiveStored, waitingBehindSixth;
  for (std::int16_t n = 1; n <= 5; ++n) {
    if (n <= 3) threeStored += Encoded(Desc(n, "Stored " + std::to_string(n)));
    fiveStored += Encoded(Desc(n, "Stored " + std::to_string(n)));
    waitingBehindSixth += Encoded(Desc(n, ""));
  }
  waitingBehindSixth += Encoded(Desc(6, "Sixth"));
  const Stored fifth{"5125550005", "JOHN DOE", "103089    "};
  const Stored oursEarlier{"3035550099", "JANE ROE", "103089    "};  // described before
  struct Case {
    const char* what;
    std::vector<Stored> entries;
    const std::string& descriptions;
    std::int16_t was;
    bool stored;
    std::int16_t at;
  };
  const Case cases[] = {
      {"still where it was stored", {other1, other2, other3, other4, ours}, none, 5, true, 5},
      {"moved up by a removal before it", {other1, other2, other3, ours}, none, 5, true, 4},
      {"removed meanwhile", {other1, other2, other3, other4}, none, 5, false, 0},
      {"stored where another entry stands now",
       {other1, other2, ours, other3, other4, fifth},
       none,
       5,
       true,
       3},
      {"its phone changed by the sysop",
       {other1, other2, other3, other4, oursEdited},
       none,
       5,
       false,
       0},
      {"its phone changed and moved up by a removal before it",
       {other1, other2, other3, oursEdited},
       none,
       5,
       false,
       0},
      {"its phone changed and moved up, after the caller's earlier board",
       {other1, oursEarlier, other3, oursEdited},
       threeStored,
       5,
       false,
       0},
      {"its phone changed, its slot a place-holder before a later entry's description",
       {other1, other2, other3, other4, oursEdited, fifth},
       waitingBehindSixth,
       5,
       false,
       0},
      {"removed, the same caller's earlier board of that day a place-holder",
       {other1, other2, other3, oursEarlier},
       waitingBehindSixth,
       5,
       false,
       0},
      {"moved up past the caller's earlier board", {other1, oursEarlier, ours}, none, 5, true, 3},
      {"removed, another caller's board at its number",
       {other1, other2, other3, other4, {"7135550199", "JOHN DOE", "103089    "}},
       none,
       5,
       false,
       0},
      {"removed, the same caller's board of another day at its number",
       {other1, other2, other3, other4, {"7135550199", "JANE ROE", "103189    "}},
       none,
       5,
       false,
       0},
      {"removed, a described board of the same caller at its number",
       {other1, other2, other3, other4, oursEdited},
       fiveStored,
       5,
       false,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      BbsRecord r = Board("Board " + std::to_string(i + 1), c.entries[i].phone);
      r.enteredBy = c.entries[i].caller;
      r.dateEntered = c.entries[i].day;
      r.refNumber = static_cast<std::int16_t>(i + 1);
      bytes += Encoded(r);
    }
    WriteAll(kDataFileName, bytes);
    const std::string& descriptions = c.descriptions;
    WriteAll(kLongDescFileName, descriptions);

    BbsRecord entry = Board("Ours", ours.phone);
    entry.enteredBy = ours.caller;
    entry.dateEntered = ours.day;
    entry.refNumber = c.was;
    EXPECT_EQ(StoreDescription(Desc(c.was, "Typed text"), entry), c.stored);
    const std::string after = ReadAll(kLongDescFileName);
    if (!c.stored) {
      EXPECT_EQ(after, descriptions);
      continue;
    }
    ASSERT_GE(after.size(), static_cast<std::size_t>(c.at) * LongDescRecord::kSize);
    EXPECT_EQ(after.substr(static_cast<std::size_t>(c.at - 1) * LongDescRecord::kSize,
                           LongDescRecord::kSize),
              Encoded(Desc(c.at, "Typed text")));
    EXPECT_EQ(after.size(), std::max(descriptions.size(),
                                     static_cast<std::size_t>(c.at) * LongDescRecord::kSize));
  }
}

// Many entries under one hold of the locks (the sysop's import) land exactly as the door's own
// appends would put them, one by one, on the same files: the same numbers, the same
// place-holders for entries without a description, the same refusals of a phone on file.
TEST_F(DataFileTest, AppendingManyUnderOneLockWritesWhatTheDoorsAppendsWrite) {
  struct Given {
    const char* name;
    const char* phone;
    bool described;
  };
  const Given boards[] = {
      {"First", "3035550001", true},   {"Undescribed", "3035550002", false},
      {"Third", "3035550003", true},   {"Again", "3035550001", true},
      {"On file", "5125550001", true}, {"Fourth", "3035550004", true},
  };
  struct Start {
    const char* what;
    std::string descriptions;  // beside boards 1 and 2
  };
  const Start starts[] = {
      {"board 2's description still being typed", Encoded(Desc(1, "Board one"))},
      {"shifted by a lost description", Encoded(Desc(2, "Board two"))},
  };
  auto describe = [](const Given& b) { return Desc(0, std::string("About ") + b.name); };
  for (const Start& start : starts) {
    SCOPED_TRACE(start.what);
    WriteBoards(2);
    WriteAll(kLongDescFileName, start.descriptions);
    std::vector<std::optional<std::int16_t>> byDoor;
    for (const Given& b : boards) {
      BbsRecord r = Board(b.name, b.phone);
      byDoor.push_back(AppendEntry(r));
      if (byDoor.back() && b.described) {
        LongDescRecord d = describe(b);
        d.refNumber = *byDoor.back();
        AppendLongDesc(d);
      }
    }
    const std::string doorEntries = ReadAll(kDataFileName);
    const std::string doorDescriptions = ReadAll(kLongDescFileName);

    WriteBoards(2);
    WriteAll(kLongDescFileName, start.descriptions);
    std::vector<std::optional<std::int16_t>> byImport;
    {
      DirectoryAppend directory;
      for (const Given& b : boards) {
        BbsRecord r = Board(b.name, b.phone);
        byImport.push_back(directory.Append(
            r, b.described ? std::optional<LongDescRecord>(describe(b)) : std::nullopt));
        if (byImport.back()) {
          EXPECT_EQ(r.refNumber, *byImport.back());
        }
      }
    }
    EXPECT_EQ(byImport, byDoor);
    EXPECT_EQ(byImport,
              (std::vector<std::optional<std::int16_t>>{3, 4, 5, std::nullopt, std::nullopt, 6}));
    EXPECT_EQ(ReadAll(kDataFileName), doorEntries);
    EXPECT_EQ(ReadAll(kLongDescFileName), doorDescriptions);
  }
  // The caller who was typing board 2's description saves it into its place-holder.
  WriteBoards(2);
  WriteAll(kLongDescFileName, starts[0].descriptions);
  {
    DirectoryAppend directory;
    BbsRecord r = Board("Third", "3035550003");
    ASSERT_TRUE(directory.Append(r, Desc(0, "About Third")).has_value());
  }
  BbsRecord typing = Board("Board 2", "5125550002");
  typing.refNumber = 2;
  EXPECT_TRUE(StoreDescription(Desc(2, "Typed meanwhile"), typing));
  const LongDescLookup typed = FindLongDesc(2);
  ASSERT_EQ(typed.kind, LongDescLookup::Kind::kFound);
  EXPECT_EQ(typed.lines[0], FitField("Typed meanwhile", 71));
  EXPECT_EQ(ReadAll(kLongDescFileName).size(), 3u * LongDescRecord::kSize);
}

// Appending many that runs into the file size limit (a full disk) leaves what appending each
// at once would have: whole records only, up to the first write that did not fit, and Stored()
// counts the appends that went in whole, wherever in the writes held in memory the limit falls.
TEST_F(DataFileTest, AppendingManyOnAFullDiskKeepsWholeRecordsUpToTheFirstThatDidNotFit) {
  struct Case {
    const char* what;
    int boards;
    int describedTo;  // boards 1 .. describedTo - 1 are described, but for board 4
    rlim_t limit;
    std::size_t entries, descriptions, stored;
  };
  const Case cases[] = {
      {"an entry fits partly", 40, 1, 12 * 101 + 50, 12, 0, 12},
      {"an entry does not start", 40, 1, 12 * 101, 12, 0, 12},
      {"a description's place-holder run fits partly", 40, 6, 900, 5, 3, 4},
      {"an entry after thousands", 12000, 1, 11000 * 101 + 3, 11000, 0, 11000},
      {"a description after thousands", 5000, 4500, 4000 * 215 + 7, 4001, 4000, 4000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(kDataFileName);
    unlink(kLongDescFileName);
    unlink("stored");
    const pid_t pid = fork();
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      std::size_t stored = 0;
      int code = 0;
      {
        std::optional<DirectoryAppend> directory;
        try {
          directory.emplace();
          for (int k = 1; k <= c.boards; ++k) {
            char phone[32];
            std::snprintf(phone, sizeof phone, "30355%05d", k);
            BbsRecord r = Board("Board " + std::to_string(k), phone);
            const bool described = k < c.describedTo && k != 4;
            if (k == 1) {
              const rlimit lim{c.limit, c.limit};
              if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(100);
            }
            if (!directory->Append(r, described ? std::optional<LongDescRecord>(Desc(0, "Line"))
                                                : std::nullopt))
              _exit(101);
          }
          directory->Finish();
        } catch (const RuntimeFailure& f) {
          code = f.code;
          stored = directory ? directory->Stored() : 0;
        }
      }
      WriteAll("stored", std::to_string(stored));  // a few bytes, well under the limit
      _exit(code);
    }
    EXPECT_EQ(ExitCodeOf(pid), kErrDiskFull);
    EXPECT_EQ(ReadAll("stored"), std::to_string(c.stored));
    const std::string entries = ReadAll(kDataFileName);
    const std::string descriptions = ReadAll(kLongDescFileName);
    EXPECT_EQ(entries.size(), c.entries * BbsRecord::kSize);
    EXPECT_EQ(descriptions.size(), c.descriptions * LongDescRecord::kSize);
    DataFile data;
    const std::int32_t count = data.OpenDataFile();
    for (std::int32_t n = 1; n <= count; ++n) {
      EXPECT_EQ(data.ReadEntry(n).refNumber, n);
      EXPECT_EQ(data.FindLongDesc(n).kind, n <= static_cast<std::int32_t>(c.descriptions) &&
                                                   n < c.describedTo && n != 4
                                               ? LongDescLookup::Kind::kFound
                                               : n <= static_cast<std::int32_t>(c.descriptions)
                                                     ? LongDescLookup::Kind::kNotAvailable
                                                     : LongDescLookup::Kind::kOutOfRange);
    }
  }
}

// The locks are held from the first append to the last: a door that adds a board meanwhile
// waits, then finds every imported entry in place and takes the next number.
TEST_F(DataFileTest, AppendingManyKeepsTheDoorsOutUntilTheLastOne) {
  WriteBoards(2);
  Gate gate;
  const pid_t pid = fork();
  if (pid == 0) {
    gate.WaitInChild();
    BbsRecord r = Board("Door", "3035550100");
    try {
      const auto ref = AppendEntry(r);
      if (!ref) _exit(2);
      AppendLongDesc(Desc(*ref, "From the door"));
      _exit(*ref);
    } catch (const RuntimeFailure& f) {
      _exit(100 + f.code % 100);
    }
  }
  {
    DirectoryAppend directory;
    BbsRecord first = Board("Imported 1", "7135550001");
    ASSERT_EQ(directory.Append(first, Desc(0, "One")), std::optional<std::int16_t>(3));
    gate.Open();
    ASSERT_TRUE(SomeoneWaitsForTheLockOn(InodeOf(".")));
    BbsRecord second = Board("Imported 2", "7135550002");
    ASSERT_EQ(directory.Append(second, Desc(0, "Two")), std::optional<std::int16_t>(4));
  }
  EXPECT_EQ(ExitCodeOf(pid), 5);
  EXPECT_EQ(ReadAll(kDataFileName).size(), 5u * BbsRecord::kSize);
  const LongDescLookup door = FindLongDesc(5);
  ASSERT_EQ(door.kind, LongDescLookup::Kind::kFound);
  EXPECT_EQ(door.lines[0], FitField("From the door", 71));
}

// Two door runs on two nodes: each child process appends its own boards and their
// descriptions; they are released at the same moment.
class TwoNodesTest : public DataFileTest {
 protected:
  template <class F>
  std::vector<int> RunTogether(F child) {
    int gate[2];
    EXPECT_EQ(pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int node = 0; node < 2; ++node) {
      const pid_t pid = fork();
      if (pid == 0) {
        close(gate[1]);
        char go;
        if (read(gate[0], &go, 1) != 1) _exit(100);
        int code;
        try {
          code = child(node);
        } catch (const RuntimeFailure& f) {
          code = 200 + f.code % 50;
        } catch (...) {
          code = 199;
        }
        _exit(code);
      }
      pids.push_back(pid);
    }
    close(gate[0]);
    EXPECT_EQ(write(gate[1], "gg", 2), 2);
    close(gate[1]);
    std::vector<int> codes;
    for (pid_t pid : pids) codes.push_back(ExitCodeOf(pid));
    return codes;
  }
};

TEST_F(TwoNodesTest, SimultaneousAppendsGiveWholeRecordsNumberedInOrder) {
  constexpr int kPerNode = 40;
  const auto codes = RunTogether([](int node) {
    for (int k = 0; k < kPerNode; ++k) {
      const std::string tag = std::to_string(node) + "-" + std::to_string(k);
      char phone[32];
      std::snprintf(phone, sizeof phone, "55501%d%04d", node, k);
      BbsRecord r = Board("Node " + tag, phone);
      const auto ref = AppendEntry(r);
      if (!ref) return 1;
      AppendLongDesc(Desc(*ref, "Description of " + tag));
    }
    return 0;
  });
  EXPECT_EQ(codes, (std::vector<int>{0, 0}));

  ASSERT_EQ(ReadAll(kDataFileName).size(), 2u * kPerNode * 101);
  ASSERT_EQ(ReadAll(kLongDescFileName).size(), 2u * kPerNode * 215);
  DataFile data;
  ASSERT_EQ(data.OpenDataFile(), 2 * kPerNode);
  std::set<std::string> names;
  for (int n = 1; n <= 2 * kPerNode; ++n) {
    SCOPED_TRACE(n);
    const BbsRecord r = data.ReadEntry(n);
    EXPECT_EQ(r.refNumber, n) << "a reference number must be its record number";
    names.insert(r.name);
    // Its description carries the same number and was written by the same node.
    const LongDescLookup d = FindLongDesc(n);
    ASSERT_EQ(d.kind, LongDescLookup::Kind::kFound);
    const std::string tag = r.name.substr(5, r.name.find_last_not_of(' ') - 4);
    EXPECT_EQ(d.lines[0], FitField("Description of " + tag, 71));
  }
  EXPECT_EQ(names.size(), 2u * kPerNode);
}

TEST_F(TwoNodesTest, OnlyOneOfTwoNodesStoresTheSamePhone) {
  constexpr int kPhones = 25;
  const auto codes = RunTogether([](int node) {
    int refused = 0;
    for (int k = 0; k < kPhones; ++k) {
      char phone[32];
      std::snprintf(phone, sizeof phone, "201555%04d", k);
      BbsRecord r = Board("Node " + std::to_string(node), phone);
      if (!AppendEntry(r)) ++refused;
    }
    return refused;
  });
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0] + codes[1], kPhones);
  DataFile data;
  ASSERT_EQ(data.OpenDataFile(), kPhones);
  std::set<std::string> phones;
  for (int n = 1; n <= kPhones; ++n) phones.insert(data.ReadEntry(n).phone);
  EXPECT_EQ(phones.size(), static_cast<std::size_t>(kPhones));
}

TEST_F(DataFileTest, DiskFullLeavesOnlyWholeRecords) {
  struct Case {
    const char* what;
    const char* file;
    std::size_t recordSize;
    std::string initial;
    rlim_t limit;
    std::size_t expectedSize;
    int descStep = 1;  // descriptions stored are 1, 1 + step, 1 + 2 * step, ...
  };
  const Case cases[] = {
      {"the third entry fits partly", kDataFileName, 101, "", 252, 202},
      {"the third entry does not start", kDataFileName, 101, "", 202, 202},
      {"a crash's partial record is cut away too", kDataFileName, 101,
       OldBoard() + std::string(30, 'Z'), 150, 101},
      {"descriptions the same", kLongDescFileName, 215, "", 500, 430},
      {"a description after a gap fits partly, its place-holders with it", kLongDescFileName, 215,
       "", 500, 215, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unlink(kDataFileName);
    unlink(kLongDescFileName);
    if (!c.initial.empty()) WriteAll(c.file, c.initial);
    const pid_t pid = fork();
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit lim{c.limit, c.limit};
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(100);
      try {
        for (int k = 0; k < 10; ++k) {
          if (c.recordSize == 101) {
            char phone[32];
            std::snprintf(phone, sizeof phone, "303555%04d", k);
            BbsRecord r = Board("Board " + std::to_string(k), phone);
            if (!AppendEntry(r)) _exit(101);
          } else {
            AppendLongDesc(Desc(static_cast<std::int16_t>(1 + k * c.descStep), "Line"));
          }
        }
      } catch (const RuntimeFailure& f) {
        _exit(f.code);
      }
      _exit(0);
    }
    EXPECT_EQ(ExitCodeOf(pid), kErrDiskFull);
    const std::string bytes = ReadAll(c.file);
    EXPECT_EQ(bytes.size(), c.expectedSize);
    if (c.recordSize == 101) {
      DataFile data;
      const std::int32_t count = data.OpenDataFile();
      for (std::int32_t n = 1; n <= count; ++n) {
        EXPECT_EQ(data.ReadEntry(n).refNumber, n);
        EXPECT_EQ(data.ReadEntry(n).phone.substr(0, 6),
                  n == 1 && !c.initial.empty() ? "201555" : "303555");
      }
    } else {
      for (std::int32_t n = 1; n <= LongDescCount(); ++n)
        EXPECT_EQ(FindLongDesc(n).kind, (n - 1) % c.descStep == 0
                                            ? LongDescLookup::Kind::kFound
                                            : LongDescLookup::Kind::kNotAvailable);
    }
  }
}

// The demo directory's listings, as make_demo wrote them into the source tree.
TEST(DemoDirectory, ListingsAreWholeNumberedAndVaried) {
  const std::string dir = std::string(TAVRIN_SOURCE_DIR) + "/demo/";
  const std::string entries = ReadAll((dir + kDataFileName).c_str());
  const std::string descs = ReadAll((dir + kLongDescFileName).c_str());
  ASSERT_GT(entries.size(), 0u);
  ASSERT_EQ(entries.size() % BbsRecord::kSize, 0u);
  ASSERT_EQ(descs.size() / LongDescRecord::kSize, entries.size() / BbsRecord::kSize);
  ASSERT_EQ(descs.size() % LongDescRecord::kSize, 0u);
  std::set<std::string> bauds, types, phones, states;
  for (std::size_t i = 0; i < entries.size() / BbsRecord::kSize; ++i) {
    SCOPED_TRACE(i + 1);
    std::array<std::uint8_t, BbsRecord::kSize> e{};
    std::copy_n(entries.begin() + static_cast<std::ptrdiff_t>(i * BbsRecord::kSize), e.size(),
                e.begin());
    std::array<std::uint8_t, LongDescRecord::kSize> d{};
    std::copy_n(descs.begin() + static_cast<std::ptrdiff_t>(i * LongDescRecord::kSize), d.size(),
                d.begin());
    const BbsRecord r = DecodeBbsRecord(e);
    const LongDescRecord desc = DecodeLongDesc(d);
    EXPECT_EQ(r.refNumber, static_cast<std::int16_t>(i + 1));
    EXPECT_EQ(desc.refNumber, r.refNumber);
    EXPECT_NE(desc.lines[0], std::string(71, ' '));
    EXPECT_EQ(r.phone.substr(3, 5), "55501") << "demo numbers stay in the 555-01xx range";
    bauds.insert(r.maxBaud);
    types.insert(r.bbsType);
    phones.insert(r.phone);
    states.insert(r.state);
  }
  EXPECT_EQ(bauds.size(), 9u);
  EXPECT_EQ(types.size(), 7u);
  EXPECT_EQ(phones.size(), entries.size() / BbsRecord::kSize);
  EXPECT_GE(states.size(), 10u);
}

}  // namespace
}  // namespace tavrin::test

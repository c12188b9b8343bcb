#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "directory/records.h"
#include "e2e/dialogue.h"
#include "e2e/door_files.h"
#include "e2e/door_process.h"
#include "support/expected_text.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

constexpr DialogueStep kAddBoard[] = {
    {"help question", kHelpQuestion, "n\r"},
    {"main menu", kMainPrompt, "a\r"},
    {"add confirmation", kAddConfirmation, "\r"},
    {"phone number", kPhonePrompt, "3035550199"},
    {"phone number, all ten in", "555-0199", "\r"},
    {"name", kEnterName, "Full Disk Board\r"},
    {"city", kEnterCity, "Denver\r"},
    {"state", kEnterState, "co\r"},
    {"speed menu", kSelectionPrompt, "c\r"},
    {"software menu", kSelectionPrompt, "b\r"},
    {"save, redo or abort", kSaveRedoAbortPrompt, "s\r"},
};
constexpr DialogueStep kDescribeBoard[] = {
    {"description line 1", "1: ", "Stored only when there is room\r"},
    {"description line 2", "2: ", "\r"},
    {"description line 3", "3: ", "\r"},
    {"description menu", kDescMenuPrompt, "s\r"},
};

constexpr std::string_view kDiskFullText =
    "\r\n\r\nError in Module DOORCORE. Error # =  61\r\n\r\n";
// The fatal error handler pauses five seconds before the door ends.
constexpr int kFatalExitTimeoutMs = 12000;

// Where the disk runs out: at the entry's append or at its description's.
enum class FullAt { kEntry, kDescription };

// Adds a board on dir with the door under options; the disk is full at `at`. The caller must
// be told disk full (61), the door must end with 0 and nothing left running, and the files
// must hold what they held before plus, when the description's append failed, the entry.
void AddBoardOnFullDisk(DoorProcess::Options options, FullAt at) {
  const fs::path dir = options.dir;
  const std::string datBefore = ReadWholeFile(dir / "tavrin.dat");
  const std::string descBefore = ReadWholeFile(dir / "longdesc.dat");
  const std::size_t entriesBefore = datBefore.size() / BbsRecord::kSize;
  DoorProcess door(std::move(options));
  ASSERT_TRUE(door.Start());
  std::size_t from = 0;
  ASSERT_TRUE(Play(door, kAddBoard, from));
  if (at == FullAt::kDescription) {
    ASSERT_TRUE(Play(door, kDescribeBoard, from));
  }
  EXPECT_TRUE(door.WaitFor(kDiskFullText, kDialogueTimeoutMs, from)) << "the caller got:\n"
                                                                     << door.caller.substr(from);
  EXPECT_EQ(door.Wait(kFatalExitTimeoutMs), 0);
  EXPECT_EQ(door.LeftoversAfter(), std::vector<pid_t>{});

  DirectoryCounts counts;
  EXPECT_TRUE(WholeAndNumbered(dir, &counts));
  const std::string dat = ReadWholeFile(dir / "tavrin.dat");
  if (at == FullAt::kEntry) {
    EXPECT_EQ(dat, datBefore) << "a failed append changed tavrin.dat";
  } else {
    ASSERT_EQ(counts.entries, entriesBefore + 1);
    EXPECT_EQ(dat.substr(0, datBefore.size()), datBefore);
    EXPECT_EQ(dat.substr(datBefore.size(), 20), FitField("Full Disk Board", 20));
  }
  EXPECT_EQ(ReadWholeFile(dir / "longdesc.dat"), descBefore)
      << "a failed append changed longdesc.dat";
}

// The file size limit stands in for a full disk: writes past it fail with EFBIG (the door
// ignores SIGXFSZ), or come up short when they start below it.
TEST(DiskFullTest, AppendsThatRunIntoTheFileSizeLimit) {
  struct Row {
    const char* name;
    FullAt at;
    // The limit, from the demo's file sizes: 31 entries (3131 bytes), 31 descriptions (6665).
    rlim_t limit;
  };
  const Row kRows[] = {
      {"the entry's write is refused", FullAt::kEntry, 31 * 101},
      {"the entry's write comes up short", FullAt::kEntry, 31 * 101 + 50},
      {"the description's write is refused", FullAt::kDescription, 33 * 101},
      {"the description's write comes up short", FullAt::kDescription, 31 * 215 + 35},
  };
  RunConcurrently(std::size(kRows), std::size(kRows), [&](std::size_t i) {
    const Row& row = kRows[i];
    SCOPED_TRACE(row.name);
    const fs::path dir = MakeDoorDir(true, false);
    ASSERT_EQ(fs::file_size(dir / "tavrin.dat"), 31u * 101);
    ASSERT_EQ(fs::file_size(dir / "longdesc.dat"), 31u * 215);
    DoorProcess::Options options = DoorProcess::For(dir);
    options.fileSizeLimit = row.limit;
    AddBoardOnFullDisk(std::move(options), row.at);
    // Headless, the door also logs why it ended.
    EXPECT_NE(ReadWholeFile(dir / "door.stderr").find("Error in Module DOORCORE. Error # =  61"),
              std::string::npos);
    fs::remove_all(dir);
  });
}

// The host signals the door while it shows the error: the five seconds' pause is for the
// caller to read the error, and after SIGTERM or SIGHUP nobody will.
TEST(DiskFullTest, SignalsDuringTheErrorPauseEndTheDoorAtOnce) {
  const int kSignals[] = {SIGTERM, SIGHUP};
  RunConcurrently(std::size(kSignals), std::size(kSignals), [&](std::size_t i) {
    SCOPED_TRACE(kSignals[i] == SIGTERM ? "SIGTERM" : "SIGHUP");
    const fs::path dir = MakeDoorDir(true, false);
    const std::string datBefore = ReadWholeFile(dir / "tavrin.dat");
    DoorProcess::Options options = DoorProcess::For(dir);
    options.fileSizeLimit = datBefore.size();
    DoorProcess door(std::move(options));
    ASSERT_TRUE(door.Start());
    std::size_t from = 0;
    ASSERT_TRUE(Play(door, kAddBoard, from));
    ASSERT_TRUE(door.WaitFor(kDiskFullText, kDialogueTimeoutMs, from));
    const auto signalledAt = std::chrono::steady_clock::now();
    door.Signal(kSignals[i]);
    EXPECT_EQ(door.Wait(kFatalExitTimeoutMs), 0);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - signalledAt)
                        .count();
    EXPECT_LT(ms, 2000) << "the door sat out its pause";
    EXPECT_EQ(ReadWholeFile(dir / "tavrin.dat"), datBefore);
    EXPECT_TRUE(WholeAndNumbered(dir));
    fs::remove_all(dir);
  });
}

// A small tmpfs of its own, mounted for one test and gone with it.
class SmallFilesystem {
 public:
  SmallFilesystem() {
    std::string pattern = (fs::temp_directory_path() / "tavrin-full-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    path_ = pattern;
    if (mount("tavrin-test", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") == 0) {
      mounted_ = true;
    } else {
      error_ = errno;
    }
  }
  ~SmallFilesystem() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty()) fs::remove(path_);
  }
  SmallFilesystem(const SmallFilesystem&) = delete;
  SmallFilesystem& operator=(const SmallFilesystem&) = delete;

  bool Mounted() const { return mounted_; }
  int Error() const { return error_; }
  const fs::path& Path() const { return path_; }

  // Takes every block that is left: one file grown until the filesystem says no more.
  bool Fill() const {
    const int fd = open((path_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string block(512, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    const bool full = errno == ENOSPC;
    close(fd);
    struct statvfs st {};
    return full && statvfs(path_.c_str(), &st) == 0 && st.f_bavail == 0;
  }

 private:
  fs::path path_;
  bool mounted_ = false;
  int error_ = 0;
};

// Writes n entries and their descriptions, numbered 1 to n, as the directory's files.
void WriteDirectory(const fs::path& dir, std::size_t n) {
  std::string dat;
  std::string desc;
  for (std::size_t i = 1; i <= n; ++i) {
    BbsRecord r;
    r.name = FitField("Board " + std::to_string(i), 20);
    r.city = FitField("Reno", 15);
    r.state = "NV";
    r.maxBaud = FitField("2400", 5);
    r.phone = std::to_string(7025550000 + i);
    r.bbsType = FitField("PCB", 5);
    r.enteredBy = FitField("SOMEONE ELSE", 32);
    r.dateEntered = FitField("103089", 10);
    r.refNumber = static_cast<std::int16_t>(i);
    const auto rb = EncodeBbsRecord(r);
    dat.append(reinterpret_cast<const char*>(rb.data()), rb.size());
    LongDescRecord d;
    d.refNumber = r.refNumber;
    d.lines = {FitField("About board " + std::to_string(i), 71), FitField("", 71),
               FitField("", 71)};
    const auto db = EncodeLongDesc(d);
    desc.append(reinterpret_cast<const char*>(db.data()), db.size());
  }
  WriteWholeFile(dir / "tavrin.dat", dat);
  WriteWholeFile(dir / "longdesc.dat", desc);
}

// The smallest count of records whose next append crosses into a new page of the filesystem
// (and so needs a block that a full filesystem no longer has), while an append to the other
// file (other record size) still fits in the page it has.
std::size_t CountThatCrossesAPage(std::size_t crossing, std::size_t fitting, std::size_t page) {
  for (std::size_t n = 1;; ++n) {
    const bool crosses = (n * crossing) % page + crossing > page;
    const bool fits = (n * fitting) % page != 0 && (n * fitting) % page + fitting <= page;
    if (crosses && fits) return n;
  }
}

// A real full filesystem: a tmpfs where every block is taken, with the next append to
// tavrin.dat (or to longdesc.dat) needing a new block. The write gets as far as the page it
// started in and then fails with ENOSPC, and the door must take the part back. Needs the right
// to mount; without it the size-limit test above covers the same ground.
TEST(DiskFullTest, AppendsOnAFilesystemWithNoBlockLeft) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  struct Row {
    const char* name;
    FullAt at;
    std::size_t boards;
  };
  const Row kRows[] = {
      {"tavrin.dat needs a block", FullAt::kEntry,
       CountThatCrossesAPage(BbsRecord::kSize, LongDescRecord::kSize, page)},
      {"longdesc.dat needs a block", FullAt::kDescription,
       CountThatCrossesAPage(LongDescRecord::kSize, BbsRecord::kSize, page)},
  };
  {
    SmallFilesystem probe;
    if (!probe.Mounted())
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(probe.Error());
  }
  RunConcurrently(std::size(kRows), std::size(kRows), [&](std::size_t i) {
    const Row& row = kRows[i];
    SCOPED_TRACE(std::string(row.name) + ", " + std::to_string(row.boards) + " boards");
    SmallFilesystem disk;
    ASSERT_TRUE(disk.Mounted());
    const fs::path made = MakeDoorDir(true, false);
    fs::copy(made, disk.Path(), fs::copy_options::recursive);
    fs::remove_all(made);
    WriteDirectory(disk.Path(), row.boards);
    ASSERT_TRUE(disk.Fill()) << "the filesystem still has room";
    AddBoardOnFullDisk(DoorProcess::For(disk.Path()), row.at);
  });
}

}  // namespace
}  // namespace tavrin::test

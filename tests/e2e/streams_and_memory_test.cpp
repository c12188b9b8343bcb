#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/dialogue.h"
#include "e2e/door_files.h"
#include "e2e/door_process.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

// A host that runs the door on its standard streams with descriptors 0 and 1 closed: the door
// must report the port failure at once, not find its own descriptors there and talk to itself.
TEST(StandardStreamsTest, ClosedStreamsInStdioModeAreAPortFailure) {
  const fs::path dir = MakeDoorDir(true, false);
  DoorProcess::Options options = DoorProcess::For(dir, DoorProcess::Line::kStdio);
  options.closedStandardStreams = true;
  DoorProcess door(std::move(options));
  const auto started = SteadyClock::now();
  ASSERT_TRUE(door.Start());
  EXPECT_EQ(door.Wait(5000), 0);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - started)
                .count(),
            2000);
  EXPECT_EQ(ReadWholeFile(dir / "door.stderr"), "Could Not Initialize Communications Port\n");
  EXPECT_EQ(door.caller, "") << "nothing reached the line";
  fs::remove_all(dir);
}

// Whether bytes occur anywhere in the writable memory of a running process. False with
// *readable false when its memory cannot be read (a process that is not dumpable is closed
// to anyone without CAP_SYS_PTRACE).
bool InMemory(pid_t pid, const std::string& bytes, bool* readable) {
  // Mappings this big are a sanitizer's shadow memory, not the door's data.
  constexpr unsigned long kLargestRegion = 1UL << 30;
  constexpr std::size_t kChunk = 1 << 20;
  *readable = false;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  const int mem = open(("/proc/" + std::to_string(pid) + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) return false;
  std::string line;
  std::vector<char> buffer(kChunk + bytes.size());
  bool found = false;
  while (!found && std::getline(maps, line)) {
    unsigned long start = 0;
    unsigned long end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &start, &end, perms) != 3) continue;
    if (perms[0] != 'r' || perms[1] != 'w' || end - start > kLargestRegion) continue;
    // Chunks overlap by the text's length less one, so a text across two is still seen.
    for (unsigned long at = start; !found && at < end; at += kChunk) {
      const std::size_t want = std::min<unsigned long>(end - at, kChunk + bytes.size() - 1);
      const ssize_t n = pread(mem, buffer.data(), want, static_cast<off_t>(at));
      if (n <= 0) break;
      *readable = true;
      found = std::string_view(buffer.data(), static_cast<std::size_t>(n)).find(bytes) !=
              std::string_view::npos;
    }
  }
  close(mem);
  return found;
}

// DOOR.SYS line 14 is the caller's password; only its length is used. No copy of it may stay
// in the memory of a running door (a core image would hold it), whether it is short enough to
// live inside a string object or not.
TEST(PasswordMemoryTest, NoCopyOfThePasswordStaysInTheRunningDoor) {
  for (const std::string password : {"QZ7SECRETK", "QZ7TAVRINSECRETLONGXK"}) {
    SCOPED_TRACE(password);
    const fs::path dir = MakeDoorDir(true, false);
    SetFileLine(dir / "DOOR.SYS", 14, password);
    DoorProcess door(DoorProcess::For(dir));
    ASSERT_TRUE(door.Start());
    std::size_t from = 0;
    ASSERT_TRUE(ToTheMainMenu(door, from));
    bool readable = false;
    EXPECT_FALSE(InMemory(door.Pid(), password, &readable));
    if (!readable) {
      EXPECT_TRUE(errno == EACCES || errno == EPERM) << "the door's memory is closed to the test";
    } else {
      // The scan itself finds a text the door does hold.
      EXPECT_TRUE(InMemory(door.Pid(), "Lone Cypress BBS", &readable));
    }
    door.Send("q\r");
    EXPECT_EQ(door.Wait(5000), 0);
    fs::remove_all(dir);
  }
}

// The dynamic linker binds a function lazily at its first call, and saves the vector registers
// on the stack while it does; right after the host's files are read those can hold bytes of the
// password, which then stay on the stack. The door is linked to bind everything at start-up.
TEST(PasswordMemoryTest, TheDoorBindsItsLibraryFunctionsAtStartUp) {
  std::ifstream in(TAVRIN_BINARY, std::ios::binary);
  ASSERT_TRUE(in);
  const std::vector<char> image((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  ASSERT_GE(image.size(), sizeof(Elf64_Ehdr));
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof header);
  ASSERT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0);
  ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
  bool dynamic = false;
  bool now = false;
  for (int i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    const std::size_t at = header.e_phoff + static_cast<std::size_t>(i) * header.e_phentsize;
    ASSERT_LE(at + sizeof segment, image.size());
    std::memcpy(&segment, image.data() + at, sizeof segment);
    if (segment.p_type != PT_DYNAMIC) continue;
    dynamic = true;
    for (std::size_t e = 0; e + sizeof(Elf64_Dyn) <= segment.p_filesz; e += sizeof(Elf64_Dyn)) {
      Elf64_Dyn entry;
      ASSERT_LE(segment.p_offset + e + sizeof entry, image.size());
      std::memcpy(&entry, image.data() + segment.p_offset + e, sizeof entry);
      if (entry.d_tag == DT_BIND_NOW) now = true;
      if (entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_BIND_NOW) != 0) now = true;
      if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_NOW) != 0) now = true;
    }
  }
  if (!dynamic) GTEST_SKIP() << "a static door binds nothing at run time";
  EXPECT_TRUE(now) << "the door binds its library functions lazily";
}

}  // namespace
}  // namespace tavrin::test

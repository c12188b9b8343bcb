#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/dialogue.h"
#include "e2e/door_files.h"
#include "e2e/door_process.h"
#include "support/expected_text.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;


struct PortCase {
  const char* name;
  const char* doorSysPort;  // DOOR.SYS line 1; null: DOOR32.SYS with the two lines below
  const char* commType;
  const char* handle;
  std::vector<std::string> args;  // before tavrin.cnf
  DoorProcess::Line line;
  bool opens;  // the caller reaches the help question; otherwise a port failure
};

// A drop file whose port names no line the door can open ("COMx:", a comm type or handle that
// is not a number) is a port failure, reported at once, never a local caller (who, on a host
// without a terminal, would be waited for with nothing to wait on).
TEST(DropFilePortTest, APortThatIsNotANumberIsAPortFailure) {
  const PortCase cases[] = {
      {"COMx:", "COMx:", nullptr, nullptr, {}, DoorProcess::Line::kComPort, false},
      {"COM-1:", "COM-1:", nullptr, nullptr, {}, DoorProcess::Line::kComPort, false},
      {"COM: without a number", "COM:", nullptr, nullptr, {}, DoorProcess::Line::kComPort, false},
      {"an empty port line", "", nullptr, nullptr, {}, DoorProcess::Line::kComPort, false},
      {"COM1x:", "COM1x:", nullptr, nullptr, {}, DoorProcess::Line::kComPort, false},
      {"DOOR32.SYS comm type x", nullptr, "x", "0", {"-D", "DOOR32.SYS"},
       DoorProcess::Line::kComPort, false},
      // Descriptor 0 is the caller's pty here: a handle read as 0 would open it.
      {"DOOR32.SYS serial line on handle abc", nullptr, "1", "abc", {"-D", "DOOR32.SYS"},
       DoorProcess::Line::kStdio, false},
      {"COM1 without its colon opens COM1", "COM1", nullptr, nullptr, {},
       DoorProcess::Line::kComPort, true},
      {"-STDIO takes the standard streams whatever the port says", "COMx:", nullptr, nullptr,
       {"-STDIO"}, DoorProcess::Line::kStdio, true},
  };
  RunConcurrently(std::size(cases), std::size(cases), [&](std::size_t i) {
    const PortCase& c = cases[i];
    SCOPED_TRACE(c.name);
    const fs::path dir = MakeDoorDir(true, false);
    if (c.doorSysPort != nullptr) {
      SetFileLine(dir / "DOOR.SYS", 1, c.doorSysPort);
    } else {
      WriteCrLfLines(dir / "DOOR32.SYS", {c.commType, c.handle, "38400", "Host", "1", "Jo Caller",
                                          "jo", "30", "60", "1", "1"});
    }
    DoorProcess::Options options = DoorProcess::For(dir, c.line);
    options.args = c.args;
    options.args.push_back("tavrin.cnf");
    DoorProcess door(std::move(options));
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(door.Start());
    if (c.opens) {
      EXPECT_TRUE(door.WaitFor(kHelpQuestion, kDialogueTimeoutMs)) << door.caller;
      door.Send("n\r");
      EXPECT_TRUE(door.WaitFor(kMainPrompt, kDialogueTimeoutMs)) << door.caller;
      door.Send("q\r");
      EXPECT_EQ(door.Wait(), 0);
    } else {
      EXPECT_EQ(door.Wait(5000), 0);
      EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - started)
                    .count(),
                2000);
      EXPECT_NE(ReadWholeFile(dir / "door.stderr").find(kPortFailure), std::string::npos)
          << ReadWholeFile(dir / "door.stderr");
      // A caller on the standard streams is shown why the door ended; a COM port never opened.
      if (c.line == DoorProcess::Line::kStdio) {
        EXPECT_NE(door.caller.find(kPortFailure), std::string::npos) << door.caller;
      } else {
        EXPECT_EQ(door.caller, "") << "nothing reached the line";
      }
    }
    fs::remove_all(dir);
  });
}

}  // namespace
}  // namespace tavrin::test

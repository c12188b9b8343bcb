#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "e2e/dialogue.h"
#include "e2e/door_files.h"
#include "e2e/door_process.h"
#include "e2e/telnet_caller.h"
#include "support/expected_text.h"
#include "support/vterm_screen.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kProbe = "\x1b[6n\xE2\x80\x8B\x1b[6n";
constexpr std::string_view kCallerClear = "\x1b[2J\x1b[H";
constexpr std::string_view kColourHelpQuestion = "(y/\x1b[0;1;31mN\x1b[0;1;33m) ";
// Corners of the main menu's box, in UTF-8 and in code page 437.
constexpr std::string_view kTopLeftUtf8 = "\xE2\x94\x8C\xE2\x94\x80";      // U+250C U+2500
constexpr std::string_view kBottomRightUtf8 = "\xE2\x94\x80\xE2\x94\x98";  // U+2500 U+2518
constexpr std::string_view kTopLeftCp437 = "\xDA\xC4";
// A description line with sharp s and e-acute, typed in UTF-8 (and two empty lines after it),
// and as the description file must hold it.
const std::string kDescriptionUtf8 = std::string("Stra\xC3\x9F") + "e und Caf\xC3\xA9\r\r\r";
const std::string kDescriptionCp437 = std::string("Stra\xE1") + "e und Caf\x82";

// Where the bytes first stop being well-formed UTF-8, or nullopt when they never do.
std::optional<std::size_t> FirstBadUtf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<std::uint8_t>(bytes[i]);
    const std::size_t length = b < 0x80                 ? 1
                               : b >= 0xC2 && b <= 0xDF ? 2
                               : b >= 0xE0 && b <= 0xEF ? 3
                               : b >= 0xF0 && b <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || i + length > bytes.size()) return i;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<std::uint8_t>(bytes[i + k]) & 0xC0) != 0x80) return i;
    i += length;
  }
  return std::nullopt;
}

// A visit that adds a board in Zürich, typing the city and the description in UTF-8,
// and then searches for it the same way.
::testing::AssertionResult AddAndFindZurich(DoorProcess& door, std::size_t& from,
                                            std::string_view phoneKeys,
                                            std::string_view nameKeys) {
  const DialogueStep visit[] = {
      {"help question", kColourHelpQuestion, "n\r"},
      {"main menu", kMainPrompt, "a\r"},
      {"add form", "/n) ", "\r"},
      {"phone number", kPhonePrompt, phoneKeys},
      {"name", "(Max 20 chars) : ", nameKeys},
      {"city", "(Max 15 chars) : ", "Z\xC3\xBCrich\r"},
      {"state", "(2 chars)      : ", "zh\r"},
      {"baud list", kSelectionPrompt, "e\r"},
      {"type list", kSelectionPrompt, "c\r"},
      {"save question", "bort entry:\x1b[0m ", "s\r"},
      {"description editor", "1: ", kDescriptionUtf8},
      {"description menu", "edo:\x1b[0m ", "s\r"},
      {"main menu after adding", kMainPrompt, "s\r"},
      {"search menu", kSelectionPrompt, "c\r"},
      {"city to search for", "search for: ", "z\xC3\xBCr\r"},
      {"listing prompt", "xtended :\x1b[0m ", "q"},
      {"main menu at the end", kMainPrompt, "q\r"},
  };
  return Play(door, visit, from);
}

// A -UTF8 caller adds a board in Zürich, typing the city in UTF-8, and finds it again by a
// search typed the same way: the directory file holds code page 437, the caller only UTF-8.
TEST(CallerCharsetTest, Utf8CallerStoresAndFindsACityInCodePage437) {
  const fs::path dir = MakeDoorDir(true, true);
  const std::size_t boardsBefore = ReadWholeFile(dir / "tavrin.dat").size() / 101;
  DoorProcess::Options options = DoorProcess::For(dir);
  options.args = {"-UTF8", "tavrin.cnf"};
  DoorProcess door(std::move(options));
  ASSERT_TRUE(door.Start());
  std::size_t from = 0;
  const bool played = AddAndFindZurich(door, from, "4415550188\r", "Alpenglow\r");
  EXPECT_EQ(door.Wait(), 0);
  ASSERT_TRUE(played);
  const std::string& got = door.caller;
  EXPECT_EQ(FirstBadUtf8(got), std::nullopt);
  EXPECT_NE(got.find(kTopLeftUtf8), std::string::npos) << "the menu box's top left corner";
  EXPECT_NE(got.find(kBottomRightUtf8), std::string::npos) << "the menu box's bottom right";
  EXPECT_NE(got.find("Z\xC3\xBCrich"), std::string::npos);
  EXPECT_NE(got.find("Total Records Found:  1"), std::string::npos);

  const std::string dat = ReadWholeFile(dir / "tavrin.dat");
  ASSERT_EQ(dat.size(), (boardsBefore + 1) * 101);
  const std::string added = dat.substr(boardsBefore * 101, 101);
  EXPECT_EQ(added.substr(20, 15), "Z\x81rich" + std::string(9, ' '));  // the city field
  EXPECT_EQ(added.substr(35, 2), "ZH");
  const std::string desc = ReadWholeFile(dir / "longdesc.dat");
  EXPECT_NE(desc.find(kDescriptionCp437), std::string::npos);
  EXPECT_TRUE(WholeAndNumbered(dir));
  fs::remove_all(dir);
}

// In code page 437 (the default), under a host that translates only the door's output: the
// caller's UTF-8 letters are stored as their code page 437 bytes, a single code page byte
// (SyncTERM's é) stays itself, and the caller is sent code page 437 as before.
TEST(CallerCharsetTest, Cp437CallerTypingUtf8StoresCodePage437) {
  const fs::path dir = MakeDoorDir(true, true);
  const std::size_t boardsBefore = ReadWholeFile(dir / "tavrin.dat").size() / 101;
  DoorProcess door(DoorProcess::For(dir));
  ASSERT_TRUE(door.Start());
  std::size_t from = 0;
  const bool played = AddAndFindZurich(door, from, "4415550177\r", "Caf\x82 Alpenglow\r");
  EXPECT_EQ(door.Wait(), 0);
  ASSERT_TRUE(played);
  const std::string& got = door.caller;
  EXPECT_NE(got.find(kTopLeftCp437), std::string::npos) << "the menu box in code page 437";
  EXPECT_EQ(got.find(kTopLeftUtf8), std::string::npos);
  EXPECT_NE(got.find("Z\x81rich"), std::string::npos) << "the city echoed as stored";
  EXPECT_EQ(got.find("Z\xC3\xBCrich"), std::string::npos);
  EXPECT_NE(got.find("Total Records Found:  1"), std::string::npos);

  const std::string dat = ReadWholeFile(dir / "tavrin.dat");
  ASSERT_EQ(dat.size(), (boardsBefore + 1) * 101);
  const std::string added = dat.substr(boardsBefore * 101, 101);
  EXPECT_EQ(added.substr(20, 15), "Z\x81rich" + std::string(9, ' '));  // the city field
  EXPECT_NE(added.find("Caf\x82 Alpenglow"), std::string::npos) << added;
  const std::string desc = ReadWholeFile(dir / "longdesc.dat");
  EXPECT_NE(desc.find(kDescriptionCp437), std::string::npos);
  EXPECT_TRUE(WholeAndNumbered(dir));
  fs::remove_all(dir);
}

// A caller's terminal that may answer the door's question: libvterm in UTF-8 or in 8-bit mode,
// or no terminal answering at all. Keys are typed as soon as the probe arrives: Ctrl-K, which
// stops the opening screen at its first line, and the help question's answer. Everything must
// come back to the door in order for both to work.
struct Probed {
  std::string caller;      // everything received
  Clock::duration waited;  // from the probe's arrival to the opening screen's clear
  bool ok = false;
  bool openingStopped = false;
};

constexpr std::string_view kTypedDuringTheProbe = "\x0bn\r";
constexpr std::string_view kOpeningsLastLine = "Zip up a personal list to download";

Probed RunAuto(std::optional<VtermScreen::Charset> answering) {
  Probed result;
  const fs::path dir = MakeDoorDir(true, true);
  DoorProcess::Options options = DoorProcess::For(dir);
  options.args = {"-CHARSET", "auto", "tavrin.cnf"};
  DoorProcess door(std::move(options));
  if (!door.Start()) return result;
  std::optional<VtermScreen> terminal;
  if (answering) terminal.emplace(25, 80, *answering);
  if (!door.WaitFor(kProbe, 5000)) return result;
  const Clock::time_point probed = Clock::now();
  door.Send(kTypedDuringTheProbe);
  // The terminal sees what arrives and answers; the door goes on once it has decided.
  std::size_t fed = 0;
  const auto deadline = probed + std::chrono::seconds(10);
  while (door.caller.find(kCallerClear) == std::string::npos && Clock::now() < deadline) {
    if (terminal) {
      terminal->Feed(std::string_view(door.caller).substr(fed));
      fed = door.caller.size();
      door.Send(terminal->TakeReplies());
    }
    door.Drain(5);
  }
  result.waited = Clock::now() - probed;
  // The keys typed during the probe stop the opening screen and answer the help question.
  result.ok = door.WaitFor(kMainPrompt, 10000);
  result.openingStopped = door.caller.find(kOpeningsLastLine) == std::string::npos;
  door.Send("q\r");
  result.ok = door.Wait() == 0 && result.ok;
  result.caller = door.caller;
  fs::remove_all(dir);
  return result;
}

TEST(CallerCharsetTest, AutoTakesUtf8WhenTheTerminalAnswersTheSameCellTwice) {
  const Probed run = RunAuto(VtermScreen::Charset::kUtf8);
  ASSERT_TRUE(run.ok) << run.caller;
  EXPECT_TRUE(run.openingStopped);
  EXPECT_LT(run.waited, std::chrono::milliseconds(800));
  EXPECT_EQ(run.caller.find(kProbe), 0u) << "the probe comes before anything else";
  EXPECT_EQ(FirstBadUtf8(run.caller), std::nullopt);
  EXPECT_NE(run.caller.find(kTopLeftUtf8), std::string::npos);
}

TEST(CallerCharsetTest, AutoKeepsCodePage437ForAnEightBitTerminalAndErasesTheProbe) {
  const Probed run = RunAuto(VtermScreen::Charset::kEightBit);
  ASSERT_TRUE(run.ok) << run.caller;
  EXPECT_TRUE(run.openingStopped);
  EXPECT_LT(run.waited, std::chrono::milliseconds(800));
  // libvterm's 8-bit mode draws one glyph of the zero-width space's three bytes.
  EXPECT_EQ(run.caller.substr(0, kProbe.size() + 3), std::string(kProbe) + "\b \b");
  EXPECT_NE(run.caller.find(kTopLeftCp437), std::string::npos);
  EXPECT_EQ(run.caller.find(kTopLeftUtf8), std::string::npos);
}

TEST(CallerCharsetTest, AutoWithoutAnAnswerIsCodePage437AfterASecond) {
  const Probed run = RunAuto(std::nullopt);
  ASSERT_TRUE(run.ok) << run.caller;
  EXPECT_TRUE(run.openingStopped);
  EXPECT_GE(run.waited, std::chrono::milliseconds(900));
  EXPECT_LT(run.waited, std::chrono::milliseconds(2000));
  EXPECT_EQ(run.caller.find(kProbe), 0u);
  EXPECT_EQ(run.caller.find('\b'), std::string::npos) << "nothing to erase";
  EXPECT_NE(run.caller.find(kTopLeftCp437), std::string::npos);
}

// A plain-mode caller is never sent an escape sequence, the probe's included.
TEST(CallerCharsetTest, AutoNeverProbesAPlainModeCaller) {
  const fs::path dir = MakeDoorDir(true, false);
  DoorProcess::Options options = DoorProcess::For(dir);
  options.args = {"--charset=AUTO", "tavrin.cnf"};
  DoorProcess door(std::move(options));
  ASSERT_TRUE(door.Start());
  std::size_t from = 0;
  const DialogueStep visit[] = {
      {"help question", kHelpQuestion, "n\r"},
      {"main menu", kMainPrompt, "q\r"},
  };
  EXPECT_TRUE(Play(door, visit, from));
  EXPECT_EQ(door.Wait(), 0);
  EXPECT_EQ(door.caller.find('\x1b'), std::string::npos);
  EXPECT_NE(door.caller.find(kTopLeftCp437), std::string::npos);
  fs::remove_all(dir);
}

// The caller hangs up, or the host sends SIGTERM, while the door waits for the answers: the
// door ends then, without waiting out the probe, and never shows the opening screen.
TEST(CallerCharsetTest, TheProbeEndsWithTheCall) {
  for (const int signal : {0, SIGTERM}) {
    SCOPED_TRACE(signal == 0 ? "hang-up" : "SIGTERM");
    const fs::path dir = MakeDoorDir(true, true);
    DoorProcess::Options options = DoorProcess::For(dir);
    options.args = {"-CHARSET", "auto", "tavrin.cnf"};
    DoorProcess door(std::move(options));
    ASSERT_TRUE(door.Start());
    ASSERT_TRUE(door.WaitFor(kProbe, 5000));
    const Clock::time_point probed = Clock::now();
    if (signal == 0) {
      door.HangUp();
    } else {
      door.Signal(signal);
    }
    int code = -1;
    while (!door.Exited(&code) && Clock::now() - probed < std::chrono::seconds(5))
      poll(nullptr, 0, 5);
    const auto took = Clock::now() - probed;
    EXPECT_EQ(code, 0);
    // The goodbye's own second is all the door takes: a door that sat out the probe first
    // would take two.
    EXPECT_LT(took, std::chrono::milliseconds(1700));
    EXPECT_EQ(door.caller.find(kCallerClear), std::string::npos);
    fs::remove_all(dir);
  }
}

// Debian's telnet client on an xterm-type terminal (libvterm, answering for itself), handed to
// the door as -SOCKET with -CHARSET auto: telnet's negotiation, the probe and its answers, and
// UTF-8 on the door's side of telnet, on the built door.
TEST(CallerCharsetTest, AutoOverTelnetWithDebiansClient) {
  if (access(kTelnetClient, X_OK) != 0) GTEST_SKIP() << "Debian's telnet is not installed";
  LoopbackListener listener;
  TelnetCaller telnet;
  ASSERT_TRUE(telnet.Start(listener.Port()));
  const int accepted = listener.Accept();
  ASSERT_GE(accepted, 0);
  const fs::path dir = MakeDoorDir(true, true);
  DoorProcess::Options options = DoorProcess::For(dir, DoorProcess::Line::kSocket);
  options.args = {"-SOCKET", "7", "-CHARSET", "auto", "tavrin.cnf"};
  options.passFd = accepted;
  options.passAs = 7;
  DoorProcess door(std::move(options));
  ASSERT_TRUE(door.Start());
  listener.CloseAccepted();
  VtermScreen terminal;
  std::size_t fed = 0;
  telnet.whileWaiting = [&] {
    door.Drain(5);
    terminal.Feed(std::string_view(telnet.screen).substr(fed));
    fed = telnet.screen.size();
    telnet.Send(terminal.TakeReplies());
  };
  ASSERT_TRUE(telnet.WaitFor("Would you like help now?")) << telnet.screen;
  std::size_t from = telnet.screen.size();
  telnet.Send("n\r");
  ASSERT_TRUE(telnet.WaitFor(kMainPrompt, 10000, from)) << telnet.screen.substr(from);
  terminal.Feed(std::string_view(telnet.screen).substr(fed));
  fed = telnet.screen.size();
  const std::string_view visit =
      std::string_view(telnet.screen).substr(telnet.screen.find("\x1b[6n"));
  EXPECT_EQ(FirstBadUtf8(visit), std::nullopt);
  EXPECT_NE(visit.find(kTopLeftUtf8), std::string::npos);
  bool menuCorner = false;
  for (int row = 0; row < terminal.Rows(); ++row)
    menuCorner = menuCorner || terminal.RowText(row).find("\u250C\u2500") != std::string::npos;
  EXPECT_TRUE(menuCorner) << "the menu's box on the caller's terminal";
  from = telnet.screen.size();
  telnet.Send("q\r");
  ASSERT_TRUE(telnet.WaitFor("Returning to", 10000, from));
  EXPECT_EQ(door.Wait(), 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrin::test

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/dialogue.h"
#include "e2e/door_process.h"
#include "support/expected_text.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;


// A caller whose client sends CR LF for Enter (telnet in line mode, netcat), DEL for
// Backspace, and escape sequences for its cursor and function keys, on the built door: every
// prompt takes one Enter as one, the keys type nothing, and a pause waits for its own key.
TEST(TerminalKeysTest, CrLfDelAndCursorKeysThroughAVisit) {
  const fs::path dir = MakeDoorDir(true, false);
  DoorProcess door(DoorProcess::For(dir));
  ASSERT_TRUE(door.Start());
  std::size_t from = 0;
  const DialogueStep search[] = {
      {"help question", kHelpQuestion, "n\r\n"},
      {"main menu", kMainPrompt, "\x1b[As\r\n"},  // Up first: no command
      {"search menu", kSelectionPrompt, "c\r\n"},
      {"city", kCityPrompt, "Aux\x7fs\x1b[D\x1b[Dtin\r\n"},
      {"listing prompt", kListingPrompt, "\x1b[B"},  // Down is "any other key"
      {"main menu again", kMainPrompt, "s\r\n"},
      {"search menu again", kSelectionPrompt, "c\r\n"},
      {"a city on no board", kCityPrompt, "Nowhere\r\n"},
  };
  ASSERT_TRUE(Play(door, search, from));
  ASSERT_TRUE(door.WaitFor(kAnyKeyPrompt, kDialogueTimeoutMs, from)) << door.caller.substr(from);
  // The LF of the city's Enter does not answer the pause.
  door.Drain(800);
  EXPECT_EQ(door.caller.find(kMainPrompt, from), std::string::npos) << door.caller.substr(from);
  from = door.caller.size();
  door.Send("\x1b[11~");  // F1 answers it
  const DialogueStep leave[] = {{"main menu after the pause", kMainPrompt, "q\n"}};
  ASSERT_TRUE(Play(door, leave, from));
  EXPECT_EQ(door.Wait(), 0);

  const std::string& got = door.caller;
  const std::size_t city = got.find(kCityPrompt);
  ASSERT_NE(city, std::string::npos);
  // Echoed as typed and corrected, the cursor keys showing nothing.
  EXPECT_EQ(got.substr(city + std::string_view(kCityPrompt).size(), 13), "Aux\b \bstin\r\n\f");
  EXPECT_NE(got.find("Starlight Express"), std::string::npos);
  EXPECT_NE(got.find("Total Records Found:  2"), std::string::npos);  // both boards in Austin
  EXPECT_NE(got.find(kNoMatches), std::string::npos);
  EXPECT_NE(got.find("Returning to"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tavrin::test

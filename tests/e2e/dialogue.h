#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "e2e/door_process.h"
#include "support/expected_text.h"

namespace tavrin::test {

// One exchange of a scripted caller: wait for the end of a prompt, then answer it.
struct DialogueStep {
  std::string_view what;
  std::string_view waitFor;  // the end of the prompt the caller waits for
  std::string_view keys;     // the caller's answer
};


constexpr int kDialogueTimeoutMs = 15000;

// Plays the steps in order. `from` is where in door.caller the next prompt is looked for; it
// moves past every answer sent, so a prompt shown before the answer never counts for the next
// step. Fails, naming the step and what the caller got instead, when a prompt does not come.
inline ::testing::AssertionResult Play(DoorProcess& door, std::span<const DialogueStep> steps,
                                       std::size_t& from) {
  for (const DialogueStep& step : steps) {
    if (!door.WaitFor(step.waitFor, kDialogueTimeoutMs, from))
      return ::testing::AssertionFailure() << "no prompt of " << step.what << "; the caller got:\n"
                                           << door.caller.substr(from);
    from = door.caller.size();
    door.Send(step.keys);
  }
  return ::testing::AssertionSuccess();
}

// Answers No to the help question and waits for the main menu, where most visits begin; `from`
// is left just past the answer, so the menu's prompt is still ahead of it.
inline ::testing::AssertionResult ToTheMainMenu(DoorProcess& door, std::size_t& from) {
  const DialogueStep toTheMenu[] = {{"help question", kHelpQuestion, "n\r"}};
  if (::testing::AssertionResult played = Play(door, toTheMenu, from); !played) return played;
  if (!door.WaitFor(kMainPrompt, kDialogueTimeoutMs, from))
    return ::testing::AssertionFailure() << "no main menu; the caller got:\n"
                                         << door.caller.substr(from);
  return ::testing::AssertionSuccess();
}

}  // namespace tavrin::test

// The keys of today's terminals at every kind of prompt: Backspace as DEL or BS, cursor and
// editing keys as escape sequences, Enter as CR, CR LF, CR NUL or LF, and a lone Escape.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/bbs_app.h"
#include "dialogue_helpers.h"
#include "drivers/caller_keys.h"
#include "support/door_harness.h"
#include "support/expected_text.h"

namespace tavrin::test {
namespace {

const std::string kErase = "\b \b";

constexpr std::int64_t kLateMs = CallerKeyDecoder::kEscapeTimeoutMs + 100;

// One key as the caller's terminal sends it. A key whose bytes a slow line splits comes as
// `key` first and `late` in a read of its own, lateMs later.
struct TerminalKey {
  const char* name;
  std::string key;
  std::string late;
  std::int64_t lateMs = kLateMs;
};

const TerminalKey kDel{"DEL", "\x7f", ""};
const TerminalKey kBs{"BS", "\b", ""};
const TerminalKey kLeft{"Left (CSI)", "\x1b[D", ""};
const TerminalKey kUpSs3{"Up (SS3)", "\x1bOA", ""};
const TerminalKey kF1{"F1 (CSI 11~)", "\x1b[11~", ""};
const TerminalKey kDelete{"Delete (CSI 3~)", "\x1b[3~", ""};
const TerminalKey kCrLf{"CR LF", "\r\n", ""};
const TerminalKey kCrNul{"CR NUL", std::string("\r\0", 2), ""};
const TerminalKey kLf{"LF", "\n", ""};
const TerminalKey kLateLf{"CR, its LF in a later read", "\r", "\n"};
const TerminalKey kSplitLeft{"Left split across reads", "\x1b[", "D", 100};
const TerminalKey kLoneEsc{"a lone ESC", "\x1b", ""};

// What one prompt made of: before + key, then (a moment later) key.late + after.
struct Outcome {
  std::string result;  // what the prompt stored
  std::string sent;    // every byte the caller received
  std::string left;    // the keys still waiting afterwards, as typed; Enter shows as CR
};

// Runs prompt on a plain-mode remote caller who types before + key at once and the rest later.
Outcome AtPrompt(const TerminalKey& k, const std::string& before, const std::string& after,
                 const std::function<std::string(DoorHarness&, BbsApp&)>& prompt) {
  DoorHarness h;
  BbsApp app{h.door};
  h.Start(true, false);
  h.door.info.keepCase = 1;
  TypeAt(h, {{0, before + k.key}, {k.lateMs, k.late + after}});
  Outcome o;
  o.result = prompt(h, app);
  o.sent = h.TakeSent();
  // The rest of the keys, until everything typed has come and no lone ESC is left waiting.
  h.door.info.keepCase = 1;
  const std::int64_t allTyped = k.lateMs + CallerKeyDecoder::kEscapeTimeoutMs;
  for (std::int16_t key; (key = h.door.GetKey()) != kKeyNone || h.clock.ms <= allTyped;)
    if (key != kKeyNone) o.left += static_cast<char>(key);
  return o;
}

void ExpectOutcome(const Outcome& got, const Outcome& want) {
  EXPECT_EQ(got.result, want.result);
  EXPECT_EQ(got.sent, want.sent);
  EXPECT_EQ(got.left, want.left);
}

// One key at a prompt and what the prompt must make of it.
struct Row {
  TerminalKey key;
  Outcome want;
};

// Every key at a line editor that has "ab" typed before it and "c", Enter, "z" after: Backspace
// erases the b, any Enter ends the line, and every other key is passed over.
std::vector<Row> LineEditorRows() {
  const Outcome typedThrough{"abc", "abc\r\n", "z"};
  const Outcome enter{"ab", "ab\r\n", "c\rz"};
  const Outcome backspace{"ac", "ab" + kErase + "c\r\n", "z"};
  return {
      {kDel, backspace},
      {kBs, backspace},
      {kLeft, typedThrough},
      {kUpSs3, typedThrough},
      {kF1, typedThrough},
      {kDelete, typedThrough},
      {kCrLf, enter},
      {kCrNul, enter},
      {kLf, enter},
      {kLateLf, enter},
      {kSplitLeft, typedThrough},
      {kLoneEsc, typedThrough},
  };
}

// What a prompt's text becomes when it is taken off the line again: one erase a character.
std::string Eraser(const std::string& prompt) {
  std::string eraser;
  for (std::size_t i = 0; i < prompt.size(); ++i) eraser += kErase;
  return eraser;
}

TEST(PromptKeys, LineInput) {
  for (const Row& row : LineEditorRows()) {
    SCOPED_TRACE(row.key.name);
    ExpectOutcome(AtPrompt(row.key, "ab", "c\rz",
                           [](DoorHarness& h, BbsApp&) {
                             std::string line(10, ' ');
                             h.door.LineInput(line);
                             return line;
                           }),
                  row.want);
  }
}

TEST(PromptKeys, PhoneEntry) {
  const Outcome ignored{"2015550199", "Please enter phone number: (201)555-0199\r\n", "z"};
  const Outcome backspace{
      "2055501998", "Please enter phone number: (201)" + kErase + kErase + "5)550-1998\r\n", "z"};
  const Row rows[] = {
      {kDel, backspace}, {kBs, backspace},   {kLeft, ignored},      {kUpSs3, ignored},
      {kF1, ignored},    {kDelete, ignored}, {kCrLf, ignored},      {kCrNul, ignored},
      {kLf, ignored},    {kLateLf, ignored}, {kSplitLeft, ignored}, {kLoneEsc, ignored},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key.name);
    // After ten digits only Enter and Backspace count: the 8 is ignored then.
    ExpectOutcome(AtPrompt(row.key, "201", "55501998\rz",
                           [](DoorHarness&, BbsApp& app) { return app.EnterPhoneNumber(); }),
                  row.want);
  }
}

TEST(PromptKeys, DescriptionEditor) {
  for (const Row& row : LineEditorRows()) {
    SCOPED_TRACE(row.key.name);
    ExpectOutcome(AtPrompt(row.key, "ab", "c\rz",
                           [](DoorHarness&, BbsApp& app) {
                             std::string line;
                             std::string carryOver;
                             std::int16_t column = 1;
                             app.EditDescLine(line, carryOver, column, false);
                             return line;
                           }),
                  row.want);
  }
}

// Any key ends the pause, a key without a character too; Backspace and a lone ESC do not.
TEST(PromptKeys, AnyKeyPause) {
  const std::string pause = kAnyKeyPrompt;
  const std::string eraser = Eraser(pause);
  const Outcome byKey{"", pause + eraser, "z"};
  const Outcome byLaterKey{"", pause + eraser, ""};
  const Row rows[] = {
      {kDel, byLaterKey}, {kBs, byLaterKey}, {kLeft, byKey},      {kUpSs3, byKey},
      {kF1, byKey},       {kDelete, byKey},  {kCrLf, byKey},      {kCrNul, byKey},
      {kLf, byKey},       {kLateLf, byKey},  {kSplitLeft, byKey}, {kLoneEsc, byLaterKey},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key.name);
    ExpectOutcome(AtPrompt(row.key, "", "z",
                           [](DoorHarness& h, BbsApp&) {
                             h.door.PressAnyKey();
                             return std::string();
                           }),
                  row.want);
  }
}

// The MORE prompt takes Y, N, C, a blank or Enter; every other key is one ignored key.
TEST(PromptKeys, MorePrompt) {
  const std::string more = "MORE - [Y]es, [N]o, [C]ontinous ";
  const std::string eraser = Eraser(more);
  // "n" after the key: the page stops only when the key itself was no answer.
  const Outcome answeredByKey{"", more + eraser, "nz"};
  const Outcome answeredByN{"stopped", more + eraser + "\r\n", "z"};
  const Row rows[] = {
      {kDel, answeredByN},      {kBs, answeredByN},        {kLeft, answeredByN},
      {kUpSs3, answeredByN},    {kF1, answeredByN},        {kDelete, answeredByN},
      {kCrLf, answeredByKey},   {kCrNul, answeredByKey},   {kLf, answeredByKey},
      {kLateLf, answeredByKey}, {kSplitLeft, answeredByN}, {kLoneEsc, answeredByN},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key.name);
    ExpectOutcome(AtPrompt(row.key, "", "nz",
                           [](DoorHarness& h, BbsApp&) {
                             h.door.info.keepCase = 0;
                             PagingState& paging = h.door.info.paging;
                             paging.promptEnabled = 1;
                             paging.lineCount = h.door.caller.pageLength - 1;
                             h.door.PageCheck();
                             return std::string(paging.abortRequested != 0 ? "stopped" : "");
                           }),
                  row.want);
  }
}

}  // namespace
}  // namespace tavrin::test

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "door/caller_keys.h"
#include "door/caller_line.h"
#include "door/caller_screen.h"
#include "door/colours.h"
#include "door/command_line.h"
#include "door/door_info.h"
#include "door/errors.h"
#include "door/host_files.h"
#include "door/log.h"
#include "door/session_clock.h"
#include "door/sysop_console.h"
#include "door/text_file.h"
#include "drivers/caller_keys.h"
#include "drivers/clock.h"
#include "drivers/local_console.h"
#include "drivers/program_runner.h"
#include "drivers/serial_port.h"

namespace tavrin {

// Key codes of GetKey.
constexpr std::int16_t kKeyNone = 0;
constexpr std::int16_t kKeyStatusPage = -2;  // the sysop switched the status page
// A cursor, function or editing key of the caller's terminal (a whole escape sequence): it
// answers a prompt where any key will do and is ignored everywhere else.
constexpr std::int16_t kKeyCallerSequence = kCallerSequence;
constexpr std::int16_t kKeyBackspace = 8;
constexpr std::int16_t kKeyCtrlK = 11;
constexpr std::int16_t kKeyEnter = 13;
constexpr std::int16_t kKeyCtrlX = 24;
constexpr std::int16_t kKeyEscape = 27;
constexpr std::int16_t kKeyDelete = 127;
constexpr std::int16_t kKeyExtended = 256;  // + scan code for a local key without a character
constexpr std::int16_t kKeyF5 = kKeyExtended + kScanF5;
constexpr std::int16_t kKeyF8 = kKeyExtended + kScanF8;
constexpr std::int16_t kKeyF10 = kKeyExtended + kScanF10;
constexpr std::int16_t kKeyCtrlF10 = kKeyExtended + kScanCtrlF10;
constexpr std::int16_t kKeyHome = kKeyExtended + kScanHome;
constexpr std::int16_t kKeyEnd = kKeyExtended + kScanEnd;
constexpr std::int16_t kKeyPgDn = kKeyExtended + kScanPgDn;
constexpr std::int16_t kKeyUp = kKeyExtended + kScanUp;
constexpr std::int16_t kKeyDown = kKeyExtended + kScanDown;

constexpr char kEsc = '\x1b';
constexpr std::string_view kLostCarrierText = "\r\n\r\nLost Carrier!\r\n\r\n";

// How letters the caller types come back from key and line input.
enum class LetterCase {
  kRaised,   // "a" to "z" in capitals: commands and answers
  kAsTyped,  // free text: names, cities, descriptions
};


// What the door layer runs on; the entry builds the real ones, tests build fakes.
struct DoorServices {
  Clock& clock;
  LocalConsole& console;
  SerialPort& serial;
  ProgramRunner& runner;
};

// The session: one instance per run, handed to the application. It owns the parts with state
// of their own (the caller's screen, the caller's keys, the session clock, the sysop's console,
// the log; the host's files are read through HostFiles) and wires them to the platform's clock,
// caller's line, local console and program runner; it hands out the caller's screen (output and
// paging) and gives the application start-up, key and line input, the limits, leaving and
// text-file display, and forwards the sysop console's status lines, chat and notes.
class Door : private ScreenSession {
 public:
  explicit Door(DoorServices services);

  // What the host's files say about the caller, and the session's own state.
  CallerInfo caller;
  SessionState info;
  // What the door's command line asked for; the entry sets it before start-up. Start-up reads
  // the door directory, drop file, node, line and archive directory from it; the caller's
  // character set is for the caller's line.
  CommandLineOptions options;

  // What the application reads of the session: the caller's details as start-up read them,
  // the options, the minutes left at the last limit check, and the caller's colour mode (the
  // caller may switch it).
  const CallerInfo& Caller() const { return caller; }
  const CommandLineOptions& Options() const { return options; }
  std::int16_t MinutesLeft() const { return info.minutesLeft; }
  bool InColour() const { return info.colourMode == ColourMode::kColour; }
  void SwitchColour() {
    info.colourMode =
        info.colourMode == ColourMode::kColour ? ColourMode::kPlain : ColourMode::kColour;
  }

  // --- Door state and start-up (startup.cpp) ---
  // Enters the door directory (-C), then reads lines 1 to 3 of the configuration file and
  // keeps it open at line 4. A drop file on the command line (-D) stands for lines 1 and 3.
  void ReadDoorConfig(const std::string& path);
  // The next line of the configuration file left open by ReadDoorConfig; past its end a
  // run-time failure (code 62).
  std::string ReadConfigLine();
  void CloseConfig();
  void StartDoor();
  // The texts StartDoor prepares first: the line end, the expiry and warning messages, the
  // screen clear.
  void PrepareFixedTexts();
  // Puts the open caller's line in the character set asked for, before anything is shown:
  // UTF-8 as a stage of the line's filters, or code page 437; with auto, whichever the
  // terminal of a remote caller in colour mode answers to (at most a second, keys typed
  // meanwhile kept). A caller in plain mode is sent no escape sequence, so auto is code page
  // 437 there.
  void SetUpCallerCharset(CommandLineOptions::Charset charset);
  // Writes a text that ends the run before or outside the caller's session (start-up failures,
  // the fatal error text) with WriteRaw and, when no sysop terminal shows the screen, also to
  // standard error as plain lines, so a headless host logs why the door ended. A caller on the
  // door's standard streams whose line never opened is shown the text there as well: that is
  // the host's pty, so the caller and the host's log see why the door ended.
  void StartupMessage(std::string_view text);
  // Why something the caller asked for could not be done, for the sysop alone (the caller is
  // told in the door's own words): a line on the sysop's screen, not sent to the caller, and a
  // line on standard error for the host's log unless standard error is a terminal.
  void TellSysop(std::string_view reason) { sysop_.TellSysop(reason); }
  // Why the run is about to end, in words for the sysop (the file, the line, what is wrong): the
  // next StartupMessage shows it beside its text on the sysop's screen and standard error, never
  // to the caller.
  void NoteFailureReason(std::string reason) { failureReason_ = std::move(reason); }
  // A command line the door cannot run with: the problem and the usage, as a start-up failure.
  [[noreturn]] void RefuseCommandLine(const CommandLineError& error);
  // True when the caller's line is the door's standard streams (see CallerOnStdio).
  bool CallerOnStdio() const;
  // 0 when path is a regular file that opens for reading, else 1.
  static std::int16_t FileTest(const std::string& path);
  // The working directory's full path, or "" on error; changing fails with code 76.
  static std::string CurrentDirectory();
  static void ChangeDirectory(const std::string& path);

  // --- The host's files, read through HostFiles (startup.cpp) ---
  // Reads the drop file (the one -D names, else DOOR.SYS or PCBOARD.SYS in the configured
  // directory) into info and notes the line it names; 1 when it cannot be read.
  std::int16_t ReadDropFile();
  std::int16_t ReadPcboardDat();

  // --- Time-left clock and limits (time_limit.cpp) ---
  std::int32_t DoorClock();
  void TimeLimitCheck();
  void ClockRefresh();
  // Time spent between the start of a credit and its end (the sysop's shell or chat) is given
  // back to the caller; credits nest, and each minute is given back once.
  void StartTimeCredit();
  void EndTimeCredit();
  void WaitSeconds(std::int16_t n);

  // --- The sysop's status lines (SysopConsole) and leaving (leaving.cpp) ---
  void DrawStatus(StatusPage page) { sysop_.DrawStatus(page); }
  // Says goodbye, removes the port and ends the run. Entered again while it runs (the line is
  // lost during the goodbye), it skips to the end.
  [[noreturn]] void LeaveDoor();
  [[noreturn]] void CarrierLost();
  // The door is ending (every ending calls it first): from here on no MORE or any-key prompt is
  // shown, no sysop key or limit check runs, and the line is waited for only a short while.
  void BeginEnding();
  bool Ending() const { return ending_; }
  // True once the call is over: the host asked the door to end (SIGTERM), or the caller's line
  // is gone (SIGHUP, carrier lost). Asked while an outside program runs, which GetKey cannot.
  bool CallOver();
  // Ends the door the way GetKey would for the reason CallOver found.
  [[noreturn]] void EndOverCall();

  // --- Caller output and paging: the caller's screen (caller_screen.h) ---
  // The application shows its text through Screen(); the door's own steps (input, status, chat,
  // start-up) write through these forwarders to the same screen.
  CallerScreen& Screen() { return screen_; }
  void Print(std::string_view text, NewLine newLine = NewLine::kNo, Bell bell = Bell::kNo) {
    screen_.Print(text, newLine, bell);
  }
  void PrintColour(std::string_view text) { screen_.PrintColour(text); }
  void ShowPrompt(const Prompt& prompt) { screen_.ShowPrompt(prompt); }
  void ErasePrompt(const Prompt& prompt) { screen_.ErasePrompt(prompt); }
  void NewLines(std::int16_t n) { screen_.NewLines(n); }
  void PageCheck() { screen_.PageCheck(); }
  void EraseChars(std::int16_t n) { screen_.EraseChars(n); }
  void ClearScreen() { screen_.ClearScreen(); }
  void PutChar(std::int16_t code) { screen_.PutChar(code); }
  void WriteRaw(std::string_view text) { screen_.WriteRaw(text); }
  void LocateBoth(int row, int column) { screen_.LocateBoth(row, column); }

  // --- The caller's line beneath the screen: waiting keys, sending, draining (output.cpp) ---
  // The waiting local key's character (0 for a key without one), else the caller's next key
  // (kKeyCallerSequence for a key without a character), else 0. Nothing is removed.
  std::int16_t PeekInput();

  // --- Key and line input (input.cpp) ---
  // Never waits for a key; when it finds nothing to return it sleeps one slice in poll() on the
  // line and the keyboard first, so every waiting loop around it sleeps instead of spinning.
  std::int16_t GetKey();
  void IdleCheck();
  // The caller did something: the inactivity limit counts from now.
  void NoteActivity();
  // The buffer's length on entry is the maximum; on return it holds the typed line. Letters
  // come in the case a LetterCaseScope sets, in capitals when none does.
  void LineInput(std::string& buffer);
  // The same in the case given: kAsTyped for free text (names, cities, descriptions).
  void LineInput(std::string& buffer, LetterCase letters);
  void PressAnyKey();
  static std::string TrimField(std::string_view text);
  // Sleeps until input may be waiting on the line or the keyboard, at most one short slice.
  void WaitForInput();
  // Hands what the caller is still to receive to the line now, before the door waits on
  // anything but input (an outside program, the sysop's shell). A caller who reads slowly is
  // waited for, but never past the moment the time limit ends the call.
  void FlushOutput();

  // --- Text-file display (show_file.cpp) ---
  void ShowFile(const std::string& name);

  // --- Sysop chat (SysopConsole) ---
  void DoChat() { sysop_.Chat(); }
  // Shows one key of the chat (ChatLine says how); a blank at the margin becomes Enter.
  void ChatChar(std::int16_t& c) { sysop_.ChatChar(c); }

  // --- The sysop's log (log.cpp) ---
  // One line for an event of the session in the -LOG file (stamped with the date, time, node
  // and process); nothing when no log is asked for, and a log that cannot be written is
  // passed over: it never stops the door.
  void LogEvent(std::string_view text);
  // The start of the session: the node, the caller, the line and the host's drop file.
  void LogStart(const CallerLine& line);
  // Why the session is ending, for the end's line; the first reason given counts.
  void SetEndReason(std::string_view reason);
  // The end's line, once per run: the reason set, else fallback.
  void LogEnd(std::string_view fallback);

  Clock& GetClock() { return clock_; }
  LocalConsole& Console() { return console_; }
  SerialPort& Serial() { return serial_; }
  ProgramRunner& Runner() { return runner_; }
  const SysopConsole& Sysop() const { return sysop_; }

  // The longest sleep of a waiting loop: keys, the line, the sysop's keyboard and signals wake
  // it at once; the clock checks need it to end at every door-clock second.
  static constexpr int kWaitSliceMs = 1000;
  static constexpr int kInactivitySeconds = 240;
  // How long an ending's texts may wait for a line that is backed up.
  static constexpr std::int64_t kEndingFlushMs = 2000;
  // The most minutes the caller can be given: the largest number the prompt's 16-bit count
  // shows. The sysop's arrows and the time credits saturate there (and at the other end).
  static constexpr std::int16_t kMaxAllowance = 32767;

 private:
  // The sysop's keys act on the call: they reach the caller's keys, the limits and the leaving.
  friend class SysopConsole;

  [[noreturn]] void TimeExpired();
  // Carries out a local key read by GetKey or seen by the page check (SysopConsole::ServeKey);
  // returns GetKey's code.
  std::int16_t ServeLocalKey(std::int16_t key);
  // The key in the letter case key input gives it: the one place the capitals rule is kept.
  std::int16_t InLetterCase(std::int16_t key) const;
  // Adds minutes (negative: takes them) to the time adjustment, saturating.
  void AdjustTime(std::int64_t minutes);
  std::int16_t MinutesLeftAt(std::int32_t now) const;
  // Takes the waiting local key, then (unless local) the caller's waiting key; returns the code
  // taken last, or 0.
  std::int16_t TakeWaitingInput();
  // The caller's next key, or kKeyNone; PeekCallerKey leaves it waiting. Both first move what
  // the line has received into the key decoder, and end the door when the line is lost. Not
  // upper-cased.
  std::int16_t NextCallerKey();
  std::int16_t PeekCallerKey();
  // True while the caller's keys are typed text, whose UTF-8 characters are joined.
  bool TypedText() const;
  void ReadCallerBytes();
  // Bytes to the caller alone; nothing in local mode.
  void SendToCaller(std::string_view bytes);
  // What the caller's screen asks of the session (output.cpp).
  void ScreenToCaller(std::string_view bytes) override;
  bool ScreenInColour() const override;
  std::int16_t ScreenPageLength() const override;
  bool ScreenEnding() const override;
  void ScreenServeLocalKey(std::int16_t key) override;
  std::int16_t ScreenPeekInput() override;
  std::int16_t ScreenTakeWaitingInput() override;
  void ScreenNoteActivity() override;
  void ScreenPressAnyKey() override;
  std::int16_t ScreenNextKey() override;
  // Where the configuration or -D says the host's files are.
  HostFilePlace HostFilesPlace() const;
  // Runs a step of start-up; a run-time failure it throws leaves its reason noted for the
  // message that ends the run.
  template <class Step>
  auto Explained(Step step) {
    try {
      return step();
    } catch (const RuntimeFailure& failure) {
      if (!failure.reason.empty()) failureReason_ = failure.reason;
      throw;
    }
  }
  // Ends the door when the port found the line lost.
  void CheckLine();
  // Opens the caller's line start-up chose, at the drop file's speed, with telnet on a socket
  // that carries it; false when it cannot carry a caller.
  bool OpenCallerLine(const CallerLine& line);
  // Writes text on the door's standard output (a host's pty), waiting at most a short while.
  static void WriteToStandardOutput(std::string_view text);
  // Asks the caller's terminal whether it takes UTF-8 and sets the line up as it answered.
  void ProbeCallerCharset();
  // Waits while the line takes the buffered output, up to OutputDeadlineMs.
  void DrainOutput(std::size_t keep = 0);
  // Monotonic time until which output may be waited for: while the door runs, the moment the
  // time limit ends the call; while it ends, a short while past the start of the ending.
  std::int64_t OutputDeadlineMs();
  // The monotonic millisecond at which the door clock reads second s.
  std::int64_t MsOfDoorSecond(std::int64_t s) { return sessionClock_.MsOfSecond(s); }
  // A limit ends the call: a line backed up with output the caller has not read yet is
  // emptied, so the notice that ends the call is the next thing the caller gets.
  void EndForLimit();

  Clock& clock_;
  LocalConsole& console_;
  SerialPort& serial_;
  ProgramRunner& runner_;

  // The caller's keys, decoded and, in typed text, joined from UTF-8.
  CallerKeys callerKeys_{serial_, clock_};
  bool joinUtf8_ = false;  // line input is running (free text joins too: info.keepCase)

  bool ending_ = false;
  bool leaving_ = false;
  std::int64_t endingDeadlineMs_ = 0;

  // The configuration file, open from ReadDoorConfig until CloseConfig.
  std::optional<TextFile> config_;
  // What NoteFailureReason noted, until a StartupMessage shows it.
  std::string failureReason_;
  // The drop file -D named, relative paths taken from the directory the host started the door
  // in; empty when the configuration names the drop file's directory.
  std::optional<std::string> dropFilePath_;
  // The line the drop file names, and whether the caller's line was opened in this run.
  DropFileLine dropLine_;
  bool lineOpened_ = false;
  // The door clock and the running time credits.
  SessionClock sessionClock_{clock_};
  // The sysop's log of the session.
  SessionLog log_{clock_};
  // The status lines, the function keys, chat and the sysop's notes.
  SysopConsole sysop_{*this, clock_, console_, runner_};
  // The caller's screen: output to both screens and its paging.
  CallerScreen screen_{console_, *this, info.paging};
};

// Letters come back in the case given from every key and line input while it lives; the rule
// found is put back when it goes, on every way out (an ending included).
class LetterCaseScope {
 public:
  LetterCaseScope(Door& door, LetterCase letters) : door_(door), saved_(door.info.keepCase) {
    door.info.keepCase = letters == LetterCase::kAsTyped;
  }
  ~LetterCaseScope() { door_.info.keepCase = saved_; }
  LetterCaseScope(const LetterCaseScope&) = delete;
  LetterCaseScope& operator=(const LetterCaseScope&) = delete;

 private:
  Door& door_;
  bool saved_;
};

}  // namespace tavrin

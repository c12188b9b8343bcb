#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "door/door.h"
#include "door/host_files.h"
#include "door/time_text.h"
#include "drivers/ascii.h"
#include "drivers/caller_utf8.h"
#include "drivers/charset_probe.h"
#include "drivers/file_io.h"
#include "drivers/signals.h"
#include "drivers/telnet.h"

namespace tavrin {

namespace {

constexpr long long kInt16Min = std::numeric_limits<std::int16_t>::min();
constexpr long long kInt16Max = std::numeric_limits<std::int16_t>::max();
constexpr int kConfigFailureWaitSeconds = 5;
// How long a start-up failure may wait for the host's pty to take its text.
constexpr int kStdoutPatienceMs = 1000;
constexpr char kPortMessage[] = "\r\n\r\nCould Not Initialize Communications Port\r\n";

using ascii::EqualIgnoringCase;

// The text as a log shows it: no CR, no escape sequences or other control bytes, no empty lines,
// every line ended by a newline.
std::string PlainLines(std::string_view text) {
  std::string out;
  std::string line;
  auto endLine = [&] {
    if (!line.empty()) out += line + "\n";
    line.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      endLine();
    } else if (c == kEsc) {
      // CSI: parameters and intermediates up to a final byte in 0x40..0x7E; otherwise one byte.
      if (i + 1 < text.size() && text[i + 1] == '[') {
        i += 2;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) < 0x40 ||
                                   static_cast<unsigned char>(text[i]) > 0x7E))
          ++i;
      } else {
        ++i;
      }
    } else if (c >= 0x20 || c == '\t') {
      line.push_back(static_cast<char>(c));
    }
  }
  endLine();
  return out;
}

}  // namespace

void Door::ReadDoorConfig(const std::string& path) {
  info.localMode = 1;
  // A relative log is the host's, as a relative drop file is.
  if (options.logFile)
    log_.FixPath(options.logFile->front() == '/' ? *options.logFile
                                                 : CurrentDirectory() + "/" + *options.logFile);
  if (options.dropFile) {
    // A relative path is the host's, from where it started the door.
    dropFilePath_ = *options.dropFile;
    if (dropFilePath_->front() != '/' && options.doorDirectory)
      dropFilePath_ = CurrentDirectory() + "/" + *dropFilePath_;
  }
  if (options.doorDirectory && ::chdir(options.doorDirectory->c_str()) != 0) {
    const int error = errno;
    NoteFailureReason("the door directory " + *options.doorDirectory +
                      " cannot be entered: " + std::strerror(error));
    StartupMessage("\r\n\r\nCould Not Enter " + *options.doorDirectory);
    WaitSeconds(kConfigFailureWaitSeconds);
    throw DoorExit{};
  }
  if (FileTest(path) == 1) {
    NoteFailureReason(UnreadableFileReason(path));
    StartupMessage("\r\n\r\nCould Not Read " + path);
    WaitSeconds(kConfigFailureWaitSeconds);
    throw DoorExit{};
  }
  config_.emplace();
  if (!config_->Open(path)) {
    const int error = errno;
    NoteFailureReason(path + " cannot be opened: " + std::strerror(error));
    FailWithErrno(error);
  }
  Explained([&] {
    info.dropFileDirectory = config_->ReadLineOrFail();
    info.bbsName = config_->ReadLineOrFail();
    info.pcboardFlag =
        LeadingNumber(config_->ReadLineOrFail(), kInt16Min, kInt16Max) == 1 ? 1 : 0;
  });
  if (dropFilePath_) {
    const std::size_t slash = dropFilePath_->rfind('/');
    info.dropFileDirectory = slash == std::string::npos ? "." : dropFilePath_->substr(0, slash);
    info.pcboardFlag = 0;
  }
}

std::string Door::ReadConfigLine() {
  if (!config_) Fail(kErrPastEndOfFile);
  return Explained([&] { return config_->ReadLineOrFail(); });
}

void Door::CloseConfig() {
  config_.reset();
}

void Door::StartupMessage(std::string_view text) {
  WriteRaw(text);
  if (!lineOpened_ && CallerOnStdio()) WriteToStandardOutput(text);
  std::string plain = PlainLines(text);
  // The reason is the sysop's alone: the caller's text stays as it always was.
  const std::string reason = PlainLines(std::exchange(failureReason_, {}));
  if (!reason.empty()) {
    // On a row of its own below the text.
    std::string local = text.empty() || text.back() != '\n' ? "\r\n" : "";
    for (const char c : reason) local += c == '\n' ? std::string("\r\n") : std::string(1, c);
    console_.WriteLocal(local);
    plain += reason;
  }
  LogEnd("failure: " + plain);
  const auto toStandardError = [&] {
    std::fwrite(plain.data(), 1, plain.size(), stderr);
    std::fflush(stderr);
  };
  // The screen the sysop's terminal shows is left at once when the run ends, so the text also
  // stands on the terminal's normal screen afterwards; a standard error that is no terminal is
  // the host's log and gets it too.
  if (console_.HasTerminal()) {
    console_.NoteForExit(plain);
    if (isatty(STDERR_FILENO) == 0) toStandardError();
    return;
  }
  // Otherwise only a log gets the copy: a terminal on standard error is then the caller's own
  // pty (a host running the door on its standard streams), and no start-up failure may reach
  // the caller.
  if (isatty(STDERR_FILENO) == 1) return;
  toStandardError();
}

bool Door::CallerOnStdio() const {
  return tavrin::CallerOnStdio(options, AnyComPortOnStdio());
}

void Door::WriteToStandardOutput(std::string_view text) {
  // The descriptor's flags are shared with the host: non-blocking only while writing here.
  const int flags = fcntl(STDOUT_FILENO, F_GETFL);
  if (flags < 0) return;
  fcntl(STDOUT_FILENO, F_SETFL, flags | O_NONBLOCK);
  for (int waited = 0; !text.empty() && waited < kStdoutPatienceMs;) {
    const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      pollfd p{STDOUT_FILENO, POLLOUT, 0};
      constexpr int kStepMs = 50;
      poll(&p, 1, kStepMs);
      waited += kStepMs;
    } else {
      break;
    }
  }
  fcntl(STDOUT_FILENO, F_SETFL, flags);
}

void Door::RefuseCommandLine(const CommandLineError& error) {
  info.localMode = 1;
  std::string text = "\r\n\r\n";
  if (!error.problem.empty()) text += error.problem + "\r\n";
  text += error.usage + "\r\n";
  StartupMessage(text);
  // A caller on a host's pty is back at the host's menu the moment the door ends.
  if (CallerOnStdio() && !error.problem.empty()) WaitSeconds(kConfigFailureWaitSeconds);
  throw DoorExit{};
}

bool Door::OpenCallerLine(const CallerLine& line) {
  std::int16_t installed = 1;
  if (line.kind == CallerLine::Kind::kComPort) {
    installed = serial_.ComInstall(static_cast<std::int16_t>(line.portIndex), caller.portSpeed, 0, 0);
  } else if (line.kind == CallerLine::Kind::kHanded) {
    installed = serial_.InstallHanded(line.handed, caller.portSpeed);
  }
  if (installed != 0) return false;
  if (serial_.ComSetLine(0, 8) != 0) {
    serial_.ComRemove();
    return false;
  }
  if (line.telnet) serial_.AddFilter(std::make_unique<TelnetFilter>());
  lineOpened_ = true;
  return true;
}

void Door::PrepareFixedTexts() {
  info.lineEnd = "\r\n";
  info.expiryMessage = "\r\n\r\nYour Time Has Expired!\r\n";
  info.warningMessage = "\r\nYou Have Less Than 5 Minutes Left!\r\n\r\n";
  info.clearScreenSequence = std::string(1, kEsc) + "[2J";
}

void Door::StartDoor() {
  PrepareFixedTexts();

  screen_.RestartPage();
  info.warningState = 0;
  info.keepCase = false;

  console_.ClearWholeScreen();
  // Local mode is still on, so this colours only the local screen.
  WriteRaw(colour::kNormal);
  console_.ShowCursor(1);

  const std::int32_t now = DoorClock();
  info.timeOfLastCheck = now;
  info.doorStartTime = now;
  info.startTimeText = HourMinuteText(clock_.Now());

  if (info.pcboardFlag == 1 && Explained([&] { return ReadPcboardDat(); }) == 1) {
    StartupMessage("\r\n\r\nCould Not Read PCBOARD.DAT\r\n");
    throw DoorExit{};
  }
  if (Explained([&] { return ReadDropFile(); }) == 1) {
    StartupMessage(dropFilePath_           ? "\r\n\r\nCould Not Read " + *dropFilePath_ + "\r\n"
                   : info.pcboardFlag == 1 ? "\r\n\r\nCould Not Read PCBOARD.SYS\r\n"
                                           : "\r\n\r\nCould Not Read DOOR.SYS\r\n");
    throw DoorExit{};
  }
  if (options.node) caller.nodeNumber = *options.node;

  const CallerLine line = ChooseCallerLine(options, dropLine_);
  info.localMode = line.kind == CallerLine::Kind::kLocal ? 1 : 0;
  if (info.localMode == 0 && !OpenCallerLine(line)) {
    info.localMode = 1;
    StartupMessage(kPortMessage);
    throw DoorExit{};
  }
  LogStart(line);
  SetUpCallerCharset(options.charset);

  DrawStatus(StatusPage::kCaller);
  IgnoreBreak();
  ClearScreen();
}

void Door::SetUpCallerCharset(CommandLineOptions::Charset charset) {
  if (info.localMode != 0) return;
  if (charset == CommandLineOptions::Charset::kAuto && info.colourMode == ColourMode::kColour) {
    ProbeCallerCharset();
  } else if (charset == CommandLineOptions::Charset::kUtf8) {
    serial_.AddFilter(std::make_unique<CallerUtf8Filter>());
    callerKeys_.LineDecodesUtf8();
  }
}

void Door::ProbeCallerCharset() {
  CharsetProbe probe;
  // The probe is the caller's alone: the sysop's screen never shows it.
  SendToCaller(probe.Start(clock_.MonotonicMs()));
  // A caller who floods the line meanwhile is read no further than a ring's worth; the probe
  // then ends at its time limit unless the answers came first.
  std::size_t fed = 0;
  const auto feed = [&](std::size_t most) {
    const std::string_view received = serial_.ComReceiveView(most);
    fed += received.size();
    probe.Feed(received);
  };
  const std::size_t ring = SerialPort::kRingSize;
  for (;;) {
    if (CallOver()) EndOverCall();
    if (fed < ring) feed(ring - fed);
    if (probe.Poll(clock_.MonotonicMs()) != CharsetProbe::Result::kPending) break;
    // Sleeps until the terminal answers, the probe's time is up, the call ends or a signal
    // comes. The sysop's keyboard is not watched: its keys wait for the door's first prompt.
    serial_.Flush(clock_.MonotonicMs());
    CheckLine();
    std::array<int, 2> fds{serial_.InputFd(), -1};
    if (!HangupSignalled() && !TerminateSignalled()) fds[1] = SignalFd();
    const int writable = serial_.Queued() > 0 ? serial_.OutputFd() : -1;
    clock_.Wait(std::span<const int>(fds.data(), fds[1] == -1 ? 1 : 2), writable,
                static_cast<int>(probe.WaitMs(clock_.MonotonicMs())));
    serial_.LookAgain();
  }
  // What the ring still holds was typed after the decision; it was read before a UTF-8 stage
  // could decode it, so it is decoded with the rest.
  feed(ring);
  std::string typed = probe.TakeTyped();
  if (probe.Poll(clock_.MonotonicMs()) == CharsetProbe::Result::kUtf8) {
    auto utf8 = std::make_unique<CallerUtf8Filter>();
    std::string decoded;
    utf8->Input(typed, decoded);
    typed.swap(decoded);
    serial_.AddFilter(std::move(utf8));
    callerKeys_.LineDecodesUtf8();
  } else {
    SendToCaller(probe.Eraser());
  }
  callerKeys_.Feed(typed);
}

std::int16_t Door::FileTest(const std::string& path) {
  return HostFileTest(path);
}

std::string Door::CurrentDirectory() {
  std::error_code error;
  const std::filesystem::path where = std::filesystem::current_path(error);
  return error ? "" : where.string();
}

void Door::ChangeDirectory(const std::string& path) {
  std::error_code error;
  std::filesystem::current_path(path, error);
  if (error) Fail(kErrPathNotFound);
}

HostFilePlace Door::HostFilesPlace() const {
  return {info.dropFileDirectory, info.pcboardFlag == 1, dropFilePath_};
}

std::int16_t Door::ReadPcboardDat() {
  HostFiles files(HostFilesPlace(), caller);
  const HostFiles::Result result = files.ReadPcboardDat();
  if (result != HostFiles::Result::kRead) NoteFailureReason(files.Reason());
  if (result == HostFiles::Result::kUnreadable) return 1;
  if (result == HostFiles::Result::kWrongVersion) {
    StartupMessage("\r\nWrong Version Of PCBOARD.DAT!\r\n");
    throw DoorExit{};
  }
  caller = files.Caller();
  return 0;
}

std::int16_t Door::ReadDropFile() {
  HostFiles files(HostFilesPlace(), caller);
  if (files.ReadDropFile() != HostFiles::Result::kRead) {
    NoteFailureReason(files.Reason());
    return 1;
  }
  caller = files.Caller();
  dropLine_ = files.Line();
  info.localMode = dropLine_.kind == DropFileLine::Kind::kLocal ? 1 : 0;
  info.colourMode = caller.colour != 0 ? ColourMode::kColour : ColourMode::kPlain;
  return 0;
}

}  // namespace tavrin

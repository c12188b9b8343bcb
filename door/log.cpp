#include <unistd.h>

#include <cstdio>
#include <string>

#include "door/door.h"
#include "door/log.h"
#include "drivers/cp437.h"
#include "drivers/log_file.h"

namespace tavrin {

namespace {

// Control bytes (a line end among them) as blanks; other bytes as they are (a path's UTF-8).
std::string WithoutControls(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

}  // namespace

std::string CallerTextForLog(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F)
      out.push_back(' ');
    else if (byte < 0x80)
      out.push_back(c);
    else
      AppendUtf8(out, Cp437ToUnicode(byte));
  }
  return out;
}

namespace {

std::string LineName(const CallerLine& line) {
  switch (line.kind) {
    case CallerLine::Kind::kLocal:
      return "local";
    case CallerLine::Kind::kComPort:
      return "COM" + std::to_string(line.portIndex + 1);
    case CallerLine::Kind::kHanded:
      switch (line.handed.kind) {
        case HandedLine::Kind::kStdio:
          return "stdio";
        case HandedLine::Kind::kSocket:
          return "socket " + std::to_string(line.handed.descriptor) +
                 (line.telnet ? " (telnet)" : " (no telnet)");
        case HandedLine::Kind::kSerial:
          return "serial " + std::to_string(line.handed.descriptor);
      }
      break;
    case CallerLine::Kind::kNone:
      break;
  }
  return "none";
}

}  // namespace

std::string DoorErrorText(int code) {
  const char* what = "a failure of the system";
  switch (code) {
    case kErrIllegalFunction: what = "illegal function call"; break;
    case kErrOverflow: what = "overflow"; break;
    case kErrFileNotFound: what = "file not found"; break;
    case kErrDeviceIo: what = "device I/O error"; break;
    case kErrDiskFull: what = "disk full"; break;
    case kErrPastEndOfFile: what = "input past end of file"; break;
    case kErrBadRecordNumber: what = "bad record number"; break;
    case kErrPermissionDenied: what = "permission denied"; break;
    case kErrDiskNotReady: what = "disk not ready"; break;
    case kErrPathFileAccess: what = "path/file access error"; break;
    case kErrPathNotFound: what = "path not found"; break;
    case kErrOther + 1: what = "out of memory"; break;
    default: break;
  }
  return "error " + std::to_string(code) + ", " + what;
}

void SessionLog::Write(std::string_view pathAsGiven, int node, std::string_view text) {
  const std::string path =
      WithNodeNumber(fixedPath_ ? *fixedPath_ : std::string(pathAsGiven), node);
  const LocalTime t = clock_.Now();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d node %d pid %ld: ", t.year,
                t.month, t.day, t.hour, t.minute, t.second, node, static_cast<long>(::getpid()));
  std::string line = stamp;
  line += WithoutControls(text);
  line += '\n';
  (void)AppendLogLine(path, line);
}

void SessionLog::SetEndReason(std::string_view reason) {
  if (endReason_.empty()) endReason_ = reason;
}

std::optional<std::string> SessionLog::TakeEndReason(std::string_view fallback) {
  if (endGiven_) return std::nullopt;
  endGiven_ = true;
  std::string reason =
      WithoutControls(endReason_.empty() ? fallback : std::string_view(endReason_));
  while (!reason.empty() && reason.back() == ' ') reason.pop_back();
  return reason;
}

void Door::LogEvent(std::string_view text) {
  if (!options.logFile) return;
  log_.Write(*options.logFile, options.node ? *options.node : caller.nodeNumber, text);
}

void Door::LogStart(const CallerLine& line) {
  // The file as it was found, with a full path: a relative directory in the configuration is
  // the door's own, where the door now works.
  std::string dropFile;
  if (dropFilePath_) {
    // Without -C the door is still where the host started it.
    dropFile = dropFilePath_->front() == '/' ? *dropFilePath_
                                             : CurrentDirectory() + "/" + *dropFilePath_;
  } else {
    std::string directory = info.dropFileDirectory;
    if (directory.empty() || directory == ".")
      directory = CurrentDirectory();
    else if (directory.front() != '/')
      directory = CurrentDirectory() + "/" + directory;
    dropFile = FindHostFile(directory, info.pcboardFlag == 1 ? "PCBOARD.SYS" : "DOOR.SYS");
  }
  LogEvent("start: caller \"" + CallerTextForLog(caller.callerName) + "\", line " +
           LineName(line) + ", drop file " + dropFile);
}

void Door::SetEndReason(std::string_view reason) {
  log_.SetEndReason(reason);
}

void Door::LogEnd(std::string_view fallback) {
  if (const std::optional<std::string> reason = log_.TakeEndReason(fallback))
    LogEvent("end: " + *reason);
}

}  // namespace tavrin

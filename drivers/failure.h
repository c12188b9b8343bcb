#pragma once

#include <string>

namespace tavrin {

// A run-time failure with its error number, thrown by the file code of every layer above this
// one; the door's fatal error handler shows it and the sysop's tool says it in words. The reason,
// when known, says in words what went wrong (the file, the line, the fault) for the sysop alone.
struct RuntimeFailure {
  int code;
  std::string reason = {};
};

// Error numbers of run-time failures.
constexpr int kErrIllegalFunction = 5;
constexpr int kErrOverflow = 6;
constexpr int kErrFileNotFound = 53;
constexpr int kErrDeviceIo = 57;
constexpr int kErrDiskFull = 61;
constexpr int kErrPastEndOfFile = 62;
constexpr int kErrBadRecordNumber = 63;
constexpr int kErrPermissionDenied = 70;
constexpr int kErrDiskNotReady = 71;
constexpr int kErrPathFileAccess = 75;
constexpr int kErrPathNotFound = 76;
constexpr int kErrOther = 101;  // anything else the system reports

// Maps an errno value to the error number.
int ErrorCodeFromErrno(int err);
// Throws RuntimeFailure for errno (ErrorCodeFromErrno).
[[noreturn]] void FailWithErrno(int err);
[[noreturn]] void Fail(int code);
[[noreturn]] void Fail(int code, std::string reason);

}  // namespace tavrin

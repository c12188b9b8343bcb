/*
 * Turns an error number from the door's file code into a one-line message; import throws it as a
 * CommandFailure when an append fails.
 */
#include "sysop/failure.h"

#include "drivers/failure.h"

namespace tavrin::sysop {

// A code with no case keeps the general wording set before the switch, so the message is never
// without a reason.
std::string DescribeDoorFailure(int code) {
  const char* what = "the system reported a failure";
  switch (code) {
    case kErrOverflow:
      what = "the directory holds 32,767 entries, the most it can";
      break;
    case kErrFileNotFound:
      what = "a file was not found";
      break;
    case kErrDeviceIo:
      what = "device I/O error";
      break;
    case kErrDiskFull:
      what = "the disk is full";
      break;
    case kErrPermissionDenied:
      what = "permission denied";
      break;
    case kErrPathFileAccess:
      what = "a directory file is not a regular file";
      break;
    case kErrPathNotFound:
      what = "path not found";
      break;
    default:
      break;
  }
  // The number goes in for listed codes too; for an unlisted one it is all that tells one failure
  // from another.
  return std::string("cannot use the directory files: ") + what + " (error " +
         std::to_string(code) + ")";
}

}  // namespace tavrin::sysop

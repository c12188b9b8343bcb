#include "drivers/failure.h"

#include <cerrno>
#include <utility>

namespace tavrin {

int ErrorCodeFromErrno(int err) {
  switch (err) {
    case ENOENT:
      return kErrFileNotFound;
    case EIO:
      return kErrDeviceIo;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kErrDiskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return kErrPermissionDenied;
    case ENOTDIR:
    case ENAMETOOLONG:
      return kErrPathNotFound;
    default:
      return kErrOther;
  }
}

void FailWithErrno(int err) { throw RuntimeFailure{ErrorCodeFromErrno(err), {}}; }

void Fail(int code) { throw RuntimeFailure{code, {}}; }

void Fail(int code, std::string reason) { throw RuntimeFailure{code, std::move(reason)}; }

}  // namespace tavrin

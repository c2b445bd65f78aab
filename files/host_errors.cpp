#include "files/host_errors.h"

#include <cerrno>

#include "errors/messages.h"

namespace puntamov {

namespace {

using namespace err;

struct Row {
  int err;
  int open_input, open_output, open_random, read, write;
};

// A symbolic link that leads out of drive C (EXDEV) or round in a loop (ELOOP) is a
// refused access. A missing file never reaches this table for Output and Random (the channel
// creates it): ENOENT there means that the directory went away. A host that has no file handle left
// gives each mode its own error, as the operator would see it on the PC.
// clang-format off
constexpr Row kRows[] = {
    // errno         Input           Output          Random          read            write
    {ENOENT,         kFileNotFound,  kPathNotFound,  kPathNotFound,  kDeviceIoError, kDeviceIoError},
    {ENOTDIR,        kPathNotFound,  kPathNotFound,  kPathNotFound,  kDeviceIoError, kDeviceIoError},
    {ENAMETOOLONG,   kBadFileName,   kBadFileName,   kBadFileName,   kDeviceIoError, kDeviceIoError},
    {EACCES,         kAccessError,   kAccessError,   kAccessError,   kAccessError,   kAccessError},
    {EPERM,          kAccessError,   kAccessError,   kAccessError,   kAccessError,   kAccessError},
    {EROFS,          kAccessError,   kAccessError,   kAccessError,   kAccessError,   kAccessError},
    {EISDIR,         kAccessError,   kAccessError,   kAccessError,   kAccessError,   kAccessError},
    {ELOOP,          kAccessError,   kAccessError,   kAccessError,   kAccessError,   kAccessError},
    {EXDEV,          kAccessError,   kAccessError,   kAccessError,   kAccessError,   kAccessError},
    {EBADF,          kAccessError,   kAccessError,   kAccessError,   kAccessError,   kAccessError},
    {ETXTBSY,        kPermissionDenied, kPermissionDenied, kPermissionDenied, kPermissionDenied, kPermissionDenied},
    {EBUSY,          kPermissionDenied, kPermissionDenied, kPermissionDenied, kPermissionDenied, kPermissionDenied},
    {EAGAIN,         kPermissionDenied, kPermissionDenied, kPermissionDenied, kPermissionDenied, kPermissionDenied},
    {EMFILE,         kFileNotFound,  kTooManyFiles,  kAccessError,   kDeviceIoError, kDeviceIoError},
    {ENFILE,         kFileNotFound,  kTooManyFiles,  kAccessError,   kDeviceIoError, kDeviceIoError},
    {ENOSPC,         kFileNotFound,  kDiskFull,      kAccessError,   kDeviceIoError, kDiskFull},
    {EDQUOT,         kFileNotFound,  kDiskFull,      kAccessError,   kDeviceIoError, kDiskFull},
    {EFBIG,          kFileNotFound,  kDiskFull,      kAccessError,   kDeviceIoError, kDiskFull},
    {EIO,            kDeviceIoError, kDeviceIoError, kDeviceIoError, kDeviceIoError, kDeviceIoError},
    {ENXIO,          kDeviceUnavailable, kDeviceUnavailable, kDeviceUnavailable, kDeviceIoError, kDeviceIoError},
    {ENODEV,         kDeviceUnavailable, kDeviceUnavailable, kDeviceUnavailable, kDeviceIoError, kDeviceIoError},
};
// clang-format on

// Everything else: the catch-all of each operation.
constexpr Row kOther = {0, kFileNotFound, kTooManyFiles, kAccessError, kAccessError, kAccessError};

int column(const Row& r, HostOp op) {
  switch (op) {
    case HostOp::OpenInput:
      return r.open_input;
    case HostOp::OpenOutput:
      return r.open_output;
    case HostOp::OpenRandom:
      return r.open_random;
    case HostOp::Read:
      return r.read;
    case HostOp::Write:
      return r.write;
  }
  return r.write;
}

}  // namespace

namespace {
int g_last_errno = 0;
}  // namespace

int last_host_errno() { return g_last_errno; }
void clear_last_host_errno() { g_last_errno = 0; }

int run_error_for(HostOp op, int err) {
  g_last_errno = err;
  for (const Row& r : kRows)
    if (r.err == err) return column(r, op);
  return column(kOther, op);
}

}  // namespace puntamov

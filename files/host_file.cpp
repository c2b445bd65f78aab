/*
 * Opening finds the directory, opens the name in it and reports failure through errno; a wrapper
 * turns that errno into a run-time error, and the regular-file check is a separate call on the
 * open descriptor.
 */
#include "files/host_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "errors/messages.h"
#include "errors/run_error.h"
#include "files/sys.h"

namespace puntamov {

void release(int fd) {
  if (fd >= 0) (void)sys::close(fd);
}

void require_regular_file(int fd) {
  struct stat st;
  if (sys::fstat(fd, &st) != 0) {
    // Kept before the release, whose close may overwrite errno.
    const int e = errno;
    release(fd);
    raise_error(run_error_for(HostOp::Read, e));
  }
  if (S_ISREG(st.st_mode)) return;
  release(fd);
  raise_error(S_ISDIR(st.st_mode) ? err::kAccessError : err::kDeviceUnavailable);
}

int try_open_in_drive_c(const std::string& path, int flags) {
  const BeneathFile f = find_beneath(path);
  if (f.dir < 0) {
    errno = f.error;
    return -1;
  }
  const int fd = sys::openat(f.dir, f.name.c_str(), flags | kOpenFlags, kNewFileMode);
  // Closing the directory may change errno, which open_in_drive_c still reads after a failed open.
  const int e = errno;
  (void)sys::close_directory(f.dir);
  errno = e;
  return fd;
}

int open_in_drive_c(const std::string& path, int flags, HostOp op) {
  const int fd = try_open_in_drive_c(path, flags);
  if (fd < 0) raise_error(run_error_for(op, errno));
  return fd;
}

}  // namespace puntamov

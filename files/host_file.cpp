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
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    release(fd);
    raise_error(run_error_for(HostOp::Read, e));
  }
  if (S_ISREG(st.st_mode)) return;
  release(fd);
  raise_error(S_ISDIR(st.st_mode) ? err::kAccessError : err::kDeviceUnavailable);
}

void create_empty(const std::string& path, HostOp op) {
  const int fd = sys::openat(AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | kOpenFlags, kNewFileMode);
  if (fd < 0) raise_error(run_error_for(op, errno));
  release(fd);
}

}  // namespace puntamov

// The system calls of the file channels, in one thin layer.
//
// Every call that the channels and the store make on the host file system goes through
// here, so that a test can make any one of them fail as a full disk, a broken disk or a
// refused access would, without root tricks: inject_failure(Call::Write, 1, ENOSPC)
// makes the next write fail with ENOSPC. Without an injection each function is the
// POSIX call of the same name (EINTR is retried where POSIX allows it).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace puntamov::sys {

enum class Call : unsigned char {
  Open,
  Read,
  Write,
  Fsync,
  Close,
  Rename,
  Unlink,
  Truncate,
  Chmod,
  Chown,
  Lock,
  Allocate,
};
inline constexpr int kCallCount = 12;

int openat(int dirfd, const char* path, int flags, mode_t mode = 0);
ssize_t read(int fd, void* buf, size_t n);
ssize_t pread(int fd, void* buf, size_t n, off_t offset);
ssize_t write(int fd, const void* buf, size_t n);
ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset);  // a Write
int fsync(int fd);
// The descriptor is released even when an error is reported (as Linux does).
int close(int fd);
int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath);
int unlinkat(int dirfd, const char* path, int flags);
int ftruncate(int fd, off_t length);
int fchmod(int fd, mode_t mode);
int fchown(int fd, uid_t owner, gid_t group);
int flock(int fd, int operation);
// posix_fallocate, with its error in errno and -1 returned as the others do.
int fallocate(int fd, off_t offset, off_t length);

// Test hooks. The `nth` next call of `call` (1: the very next one) and the `times - 1`
// calls after it fail with errno `error` and do nothing; a Close still releases its
// descriptor.
void inject_failure(Call call, int nth, int error, int times = 1);
// The `nth` next write stores only the first half of its bytes (at least one fewer).
void inject_short_write(int nth);
void clear_injections();

}  // namespace puntamov::sys

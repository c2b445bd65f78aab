#include "files/sys.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace puntamov::sys {

namespace {

struct Injection {
  int countdown = 0;  // calls until the first failure; 0: nothing armed
  int times = 0;      // failures from then on
  int error = 0;
};

std::array<Injection, kCallCount> g_failures{};
int g_short_write = 0;

// Counts the call down and says whether it is the one that must fail.
bool injected(Call call) {
  Injection& i = g_failures[static_cast<int>(call)];
  if (i.times == 0) return false;
  if (i.countdown > 1) {
    --i.countdown;
    return false;
  }
  --i.times;
  errno = i.error;
  return true;
}

}  // namespace

void inject_failure(Call call, int nth, int error, int times) {
  g_failures[static_cast<int>(call)] = Injection{nth, times, error};
}

void inject_short_write(int nth) { g_short_write = nth; }

void clear_injections() {
  g_failures = {};
  g_short_write = 0;
}

int openat(int dirfd, const char* path, int flags, mode_t mode) {
  if (injected(Call::Open)) return -1;
  int fd;
  do fd = ::openat(dirfd, path, flags, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t read(int fd, void* buf, size_t n) {
  if (injected(Call::Read)) return -1;
  ssize_t r;
  do r = ::read(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r;
}

ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
  if (injected(Call::Read)) return -1;
  ssize_t r;
  do r = ::pread(fd, buf, n, offset);
  while (r < 0 && errno == EINTR);
  return r;
}

ssize_t write(int fd, const void* buf, size_t n) {
  if (injected(Call::Write)) return -1;
  if (g_short_write != 0 && --g_short_write == 0 && n > 0) n /= 2;
  ssize_t r;
  do r = ::write(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r;
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  if (injected(Call::Write)) return -1;
  if (g_short_write != 0 && --g_short_write == 0 && n > 0) n /= 2;
  ssize_t r;
  do r = ::pwrite(fd, buf, n, offset);
  while (r < 0 && errno == EINTR);
  return r;
}

int fsync(int fd) {
  if (injected(Call::Fsync)) return -1;
  return ::fsync(fd);
}

int close(int fd) {
  if (injected(Call::Close)) {
    const int e = errno;
    (void)::close(fd);
    errno = e;
    return -1;
  }
  return ::close(fd);  // never retried: on Linux the descriptor is gone after EINTR
}

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
  if (injected(Call::Rename)) return -1;
  return ::renameat(olddirfd, oldpath, newdirfd, newpath);
}

int unlinkat(int dirfd, const char* path, int flags) {
  if (injected(Call::Unlink)) return -1;
  return ::unlinkat(dirfd, path, flags);
}

int ftruncate(int fd, off_t length) {
  if (injected(Call::Truncate)) return -1;
  int r;
  do r = ::ftruncate(fd, length);
  while (r < 0 && errno == EINTR);
  return r;
}

int fchmod(int fd, mode_t mode) {
  if (injected(Call::Chmod)) return -1;
  return ::fchmod(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
  if (injected(Call::Chown)) return -1;
  return ::fchown(fd, owner, group);
}

int flock(int fd, int operation) {
  if (injected(Call::Lock)) return -1;
  int r;
  do r = ::flock(fd, operation);
  while (r < 0 && errno == EINTR);
  return r;
}

int fallocate(int fd, off_t offset, off_t length) {
  if (injected(Call::Allocate)) return -1;
  int e;
  do e = ::posix_fallocate(fd, offset, length);
  while (e == EINTR);
  if (e == 0) return 0;
  errno = e;
  return -1;
}

}  // namespace puntamov::sys

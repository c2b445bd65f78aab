/*
 * Wraps the Linux file system calls so that tests can fail, shorten or record them. A wrapper asks
 * injected() first: an armed failure gives -1 with the chosen errno, otherwise the real call runs,
 * inside retried() where a signal may interrupt it and a repeat is harmless. The injections, the
 * call log and the openat2 switch are globals of the whole process, so what a test arms stays
 * until it is used up, cleared or set again.
 */
#include "files/sys.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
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

// Indexed by the value of Call, so a new enumerator needs kCallCount raised with it:
// CloseDirectory, the last one, is 19 and the array has 20 slots.
std::array<Injection, kCallCount> g_failures{};
int g_short_write = 0;
bool g_logging = false;
std::vector<Call> g_log;
bool g_openat2 = true;

// Counts the call down (and logs it) and says whether it is the one that must fail.
bool injected(Call call) {
  // Logged before the failure is decided, so calls made to fail are in the log too. A call
  // repeated after EINTR counts once, because the repeats happen inside the wrapper.
  if (g_logging) g_log.push_back(call);
  Injection& i = g_failures[static_cast<int>(call)];
  if (i.times == 0) return false;
  // With countdown 3 and times 2, two calls pass (3 to 2, 2 to 1) and the third and fourth fail.
  // The countdown then rests at 1 and times alone ends the failures.
  if (i.countdown > 1) {
    --i.countdown;
    return false;
  }
  --i.times;
  errno = i.error;
  return true;
}

// Runs a call again while a signal interrupts it.
template <class F>
auto retried(F&& f) {
  // The result type follows the call (int, long or ssize_t), so a large byte count is not
  // narrowed.
  decltype(f()) r;
  do r = f();
  while (r < 0 && errno == EINTR);
  return r;
}

Call open_kind(int flags) {
  return (flags & (O_DIRECTORY | O_PATH)) != 0 ? Call::OpenDirectory : Call::Open;
}

}  // namespace

void inject_failure(Call call, int nth, int error, int times) {
  // Replaces whatever was armed for this kind of call; other kinds keep theirs.
  g_failures[static_cast<int>(call)] = Injection{nth, times, error};
}

void inject_short_write(int nth) { g_short_write = nth; }

// Disarms failures and the short write only; the call log and the openat2 switch stay as they are.
void clear_injections() {
  g_failures = {};
  g_short_write = 0;
}

void start_call_log() {
  g_log.clear();
  g_logging = true;
}

std::vector<Call> logged_calls() { return g_log; }

void use_openat2(bool use) { g_openat2 = use; }
bool openat2_in_use() { return g_openat2; }

int openat(int dirfd, const char* path, int flags, mode_t mode) {
  if (injected(open_kind(flags))) return -1;
  return retried([&] { return ::openat(dirfd, path, flags, mode); });
}

int open_beneath(int dirfd, const char* path, int flags, mode_t mode) {
  // Returns before injected(), so with the switch off this attempt is neither logged nor counted
  // against an armed open.
  if (!g_openat2) {
    errno = ENOSYS;
    return -1;
  }
  if (injected(open_kind(flags))) return -1;
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // At most 17 tries (attempt 0 to 16); after that EAGAIN goes to the caller.
  for (int attempt = 0;; ++attempt) {
    const long fd = retried([&] { return ::syscall(SYS_openat2, dirfd, path, &how, sizeof how); });
    // EAGAIN: a rename raced with a ".." on the way; the kernel asks to try again.
    if (fd >= 0 || errno != EAGAIN || attempt >= 16) {
      // ENOSYS means the kernel lacks openat2, E2BIG that it does not know a field set in
      // open_how. Both reach the caller as ENOSYS, and later calls skip the attempt.
      if (fd < 0 && (errno == ENOSYS || errno == E2BIG)) {
        g_openat2 = false;  // an older kernel: drive C walks its paths itself
        errno = ENOSYS;
      }
      return static_cast<int>(fd);
    }
  }
}

ssize_t read(int fd, void* buf, size_t n) {
  if (injected(Call::Read)) return -1;
  return retried([&] { return ::read(fd, buf, n); });
}

ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
  if (injected(Call::Read)) return -1;
  return retried([&] { return ::pread(fd, buf, n, offset); });
}

ssize_t write(int fd, const void* buf, size_t n) {
  if (injected(Call::Write)) return -1;
  // The counter is shared with pwrite and moves only for writes that were not made to fail. The
  // chosen write of 5 bytes stores 2, one of 1 byte stores none.
  if (g_short_write != 0 && --g_short_write == 0 && n > 0) n /= 2;
  return retried([&] { return ::write(fd, buf, n); });
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  if (injected(Call::Write)) return -1;
  if (g_short_write != 0 && --g_short_write == 0 && n > 0) n /= 2;
  return retried([&] { return ::pwrite(fd, buf, n, offset); });
}

int fsync(int fd) {
  if (injected(Call::Fsync)) return -1;
  return ::fsync(fd);
}

int close(int fd) {
  if (injected(Call::Close)) {
    // The real close may change errno, so the injected error is kept across it.
    const int e = errno;
    (void)::close(fd);
    errno = e;
    return -1;
  }
  return ::close(fd);  // never retried: on Linux the descriptor is gone after EINTR
}

int close_directory(int fd) {
  if (injected(Call::CloseDirectory)) {
    (void)::close(fd);
    return -1;
  }
  return ::close(fd);
}

int dup(int fd) {
  if (injected(Call::Dup)) return -1;
  // The copy shares the open file description, so a lock taken through `fd` lasts until both
  // descriptors are closed.
  return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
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
  return retried([&] { return ::ftruncate(fd, length); });
}

int fchmod(int fd, mode_t mode) {
  if (injected(Call::Chmod)) return -1;
  return ::fchmod(fd, mode);
}

int fchown(int fd, uid_t owner, gid_t group) {
  if (injected(Call::Chown)) return -1;
  return ::fchown(fd, owner, group);
}

int fallocate(int fd, off_t offset, off_t length) {
  if (injected(Call::Allocate)) return -1;
  // posix_fallocate gives its error as a positive number, which retried() would take for success;
  // turned into -1 and errno, an EINTR is retried as well.
  return retried([&] {
    // posix_fallocate returns its error instead of setting errno.
    const int e = ::posix_fallocate(fd, offset, length);
    if (e == 0) return 0;
    errno = e;
    return -1;
  });
}

int fstat(int fd, struct stat* st) {
  if (injected(Call::Stat)) return -1;
  return ::fstat(fd, st);
}

int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
  if (injected(Call::Stat)) return -1;
  return ::fstatat(dirfd, path, st, flags);
}

int readlinkat(int dirfd, const char* path, std::string& target) {
  if (injected(Call::ReadLink)) return -1;
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(dirfd, path, buf.data(), buf.size());
    if (n < 0) return -1;
    // readlinkat cuts a long target without saying so, so a full buffer may hold only part of it:
    // a target of 256 bytes fills the first buffer and is read again with 512.
    if (static_cast<std::size_t>(n) < buf.size()) {
      target.assign(buf.data(), static_cast<std::size_t>(n));
      return 0;
    }
    buf.resize(buf.size() * 2);
  }
}

int list_directory(int dirfd, std::vector<std::string>& names) {
  if (injected(Call::ListDirectory)) return -1;
  // A fresh open of "." rather than a dup, which would share its read position with `dirfd`.
  const int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  DIR* dir = ::fdopendir(fd);
  // Only a successful fdopendir takes over `fd`, which closedir then closes; here it must be
  // closed by hand.
  if (dir == nullptr) {
    ::close(fd);
    return -1;
  }
  names.clear();
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return 0;
}

int read_attributes(int fd, std::vector<Attribute>& out) {
  if (injected(Call::ReadAttributes)) return -1;
  out.clear();
  std::string list;
  for (;;) {
    const ssize_t size = ::flistxattr(fd, nullptr, 0);
    if (size < 0) return errno == ENOTSUP ? 0 : -1;  // a file system without them
    list.assign(static_cast<std::size_t>(size), '\0');
    // A size of 0 would make flistxattr report the length instead of filling the buffer, so an
    // empty list is not asked for again.
    const ssize_t got = size == 0 ? 0 : ::flistxattr(fd, list.data(), list.size());
    if (got >= 0) {
      list.resize(static_cast<std::size_t>(got));
      break;
    }
    if (errno != ERANGE) return -1;  // grew meanwhile: ask again
  }
  // The names stand one after another, each ended by a zero byte: "user.a" and "user.bc" start at
  // 0 and 7, and the loop ends at 15.
  for (std::size_t at = 0; at < list.size();) {
    Attribute a{list.c_str() + at, {}};
    at += a.name.size() + 1;
    for (;;) {
      const ssize_t size = ::fgetxattr(fd, a.name.c_str(), nullptr, 0);
      // An attribute removed since the listing fails the whole read; `out` may then hold only some
      // of them, so it counts only when 0 is returned.
      if (size < 0) return -1;
      a.value.assign(static_cast<std::size_t>(size), '\0');
      const ssize_t got = ::fgetxattr(fd, a.name.c_str(), a.value.data(), a.value.size());
      if (got >= 0) {
        a.value.resize(static_cast<std::size_t>(got));
        break;
      }
      if (errno != ERANGE) return -1;
    }
    out.push_back(std::move(a));
  }
  return 0;
}

int write_attribute(int fd, const Attribute& a) {
  if (injected(Call::WriteAttribute)) return -1;
  // Flags 0 creates the attribute or replaces its value, whichever applies.
  return ::fsetxattr(fd, a.name.c_str(), a.value.data(), a.value.size(), 0);
}

int remove_attribute(int fd, const std::string& name) {
  if (injected(Call::WriteAttribute)) return -1;
  return ::fremovexattr(fd, name.c_str());
}

int lock_for_writing(int fd, int* holder) {
  if (injected(Call::Lock)) return -1;
  // Zeroed start and length cover the whole file however it grows, and F_OFD_SETLK requires l_pid
  // to be 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (retried([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); }) == 0) return 0;
  if (errno != EAGAIN && errno != EACCES) return -1;
  // Asked after the refusal, so the other lock may be gone by now: `holder` then gets F_UNLCK,
  // which Store::open_locked treats like a writer and tries again. On other errors `holder` is not
  // touched.
  if (holder != nullptr) {
    struct flock other {};
    other.l_type = F_WRLCK;
    other.l_whence = SEEK_SET;
    *holder = ::fcntl(fd, F_OFD_GETLK, &other) == 0 ? other.l_type : F_WRLCK;
  }
  // Set last, since the query may have changed errno, and so that EACCES reaches callers as EAGAIN
  // too.
  errno = EAGAIN;
  return -1;
}

}  // namespace puntamov::sys

#include "files/store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>
#include <thread>

#include "errors/messages.h"
#include "errors/run_error.h"
#include "files/host_errors.h"
#include "files/host_file.h"
#include "files/sys.h"

namespace puntamov {

namespace {

constexpr std::string_view kTempEnd = ".puntamov-new";

// The new file of one store: "." name "." a name of its own ".puntamov-new". It holds
// several dots, so no path of the program can ever name it, and no two stores, of this
// run or of another, share it.
std::string temp_name_for(const std::string& name) {
  static std::atomic<unsigned> count{0};
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  char own[64];
  std::snprintf(own, sizeof own, "%lx-%x-%lx", static_cast<unsigned long>(::getpid()),
                count.fetch_add(1), static_cast<unsigned long>(now.tv_nsec));
  return "." + name + "." + own + std::string(kTempEnd);
}

// Whether a directory entry is the new file of a store of `name`: of this version, or
// the fixed name that earlier versions used.
bool is_temp_of(std::string_view entry, const std::string& name) {
  const std::string start = "." + name + ".";
  if (entry == start + std::string(kTempEnd.substr(1))) return true;
  return entry.size() > start.size() + kTempEnd.size() && entry.substr(0, start.size()) == start &&
         entry.substr(entry.size() - kTempEnd.size()) == kTempEnd;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Writes all of `bytes` at `offset`; false (errno set) if the system stores fewer.
bool write_at(int fd, std::string_view bytes, off_t offset) {
  if (bytes.empty()) return true;
  const ssize_t r = sys::pwrite(fd, bytes.data(), bytes.size(), offset);
  if (r < 0) return false;
  if (static_cast<std::size_t>(r) != bytes.size()) {
    errno = ENOSPC;  // a write that stores fewer bytes than given means a full disk
    return false;
  }
  return true;
}

// The old content of a file written in place, to put back should a step fail; only a
// file of the size of a few lines is kept. False when it cannot be read.
bool read_old(const std::string& path, off_t size, std::string& out) {
  constexpr off_t kKeepAtMost = 64 * 1024;
  if (size > kKeepAtMost) return false;
  const int fd = sys::openat(AT_FDCWD, path.c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0) return false;
  out.assign(static_cast<std::size_t>(size), '\0');
  const ssize_t r = size == 0 ? 0 : sys::pread(fd, out.data(), out.size(), 0);
  release(fd);
  return r == size;
}

}  // namespace

// Opens the file for writing and takes the store's lock on it. A store that waited for
// another may find that the other has put a new file at the path meanwhile: then the
// lock it got is on the old file, and it takes the new one instead.
void Store::open_locked(const std::string& path, bool existed) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kLockWaitMs);
  for (int turn = 0;; ++turn) {
    if (!existed) create_empty(path, HostOp::OpenOutput);
    const int fd = sys::openat(AT_FDCWD, path.c_str(), O_WRONLY | kOpenFlags);
    if (fd < 0) raise_error(run_error_for(HostOp::OpenOutput, errno));
    require_regular_file(fd);
    fd_ = fd;
    for (;;) {
      if (sys::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        locked_ = true;
        break;
      }
      // A file system without locks: the store goes on unlocked, as the PC would.
      if (errno != EWOULDBLOCK) return;
      if (Clock::now() >= deadline) {
        end();
        raise_error(err::kPermissionDenied);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    struct stat mine, named;
    const bool known = ::fstat(fd_, &mine) == 0;
    const int named_at = ::stat(path.c_str(), &named);
    if (known && named_at == 0 && same_file(mine, named)) return;
    existed = !(named_at != 0 && errno == ENOENT);  // removed meanwhile: created again
    end();
    if (turn >= 100 || Clock::now() >= deadline) raise_error(err::kPermissionDenied);
  }
}

void Store::remove_leftovers() const {
  // Under the lock no other store is running: a new file of this name is a leftover.
  const int fd = ::openat(dir_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* e = ::readdir(dir)) {
    if (is_temp_of(e->d_name, name_)) (void)sys::unlinkat(dir_fd_, e->d_name, 0);
  }
  ::closedir(dir);
}

// Gets a new file ready next to the real file with the old file's owner and permission
// bits. Returns false where the directory cannot take it (or the new file could not look
// like the old one): the store then writes in place.
bool Store::prepare_replacement(const struct stat& old) {
  if (old.st_nlink > 1) return false;  // a rename would split the hard links
  int fd = -1;
  std::string temp;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = temp_name_for(name_);
    fd = sys::openat(dir_fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0600);
    if (fd >= 0) break;
    const int e = errno;
    if (e == EEXIST) continue;  // somebody else's name: another one
    if (e == EACCES || e == EPERM || e == EROFS) return false;
    raise_error(run_error_for(HostOp::OpenOutput, e));
  }
  if (fd < 0) return false;
  struct stat now;
  const bool same_owner =
      ::fstat(fd, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid;
  if ((!same_owner && sys::fchown(fd, old.st_uid, old.st_gid) != 0) ||
      sys::fchmod(fd, old.st_mode & 07777) != 0) {
    release(fd);
    (void)sys::unlinkat(dir_fd_, temp.c_str(), 0);  // best effort; the next store retries
    return false;
  }
  replace_ = true;
  temp_fd_ = fd;
  temp_name_ = temp;
  return true;
}

void Store::open(const HostPath& host) {
  open_locked(host.path, host.exists);
  try {
    struct stat st;
    if (::fstat(fd_, &st) != 0) raise_error(run_error_for(HostOp::OpenOutput, errno));
    char* real = ::realpath(host.path.c_str(), nullptr);
    if (real == nullptr) return;  // written in place
    real_path_ = real;
    std::free(real);
    const std::size_t slash = real_path_.rfind('/');
    const std::string dir = slash == 0 ? "/" : real_path_.substr(0, slash);
    name_ = real_path_.substr(slash + 1);
    dir_fd_ = sys::openat(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd_ < 0) {
      if (errno == EMFILE || errno == ENFILE) raise_error(err::kTooManyFiles);
      return;  // written in place
    }
    if (locked_) remove_leftovers();
    prepare_replacement(st);
  } catch (...) {
    end();
    throw;
  }
}

void Store::write(const char* bytes, std::size_t n) {
  if (failure_ != 0) raise_error(failure_);
  if (!replace_) {
    pending_.append(bytes, n);  // in place: written whole at commit
    return;
  }
  if (n == 0) return;
  auto fail = [this](int error) {
    failure_ = error;
    raise_error(error);
  };
  // A write that stores fewer bytes than given means a full disk.
  const ssize_t r = sys::write(temp_fd_, bytes, n);
  if (r < 0) fail(run_error_for(HostOp::Write, errno));
  if (static_cast<std::size_t>(r) != n) fail(err::kDiskFull);
}

void Store::end() {
  release(dir_fd_);
  release(fd_);  // the lock goes with it
  dir_fd_ = fd_ = -1;
  locked_ = false;
  pending_.clear();
}

void Store::abandon() {
  if (replace_) {
    release(temp_fd_);
    if (dir_fd_ >= 0) (void)sys::unlinkat(dir_fd_, temp_name_.c_str(), 0);
    temp_fd_ = -1;
    replace_ = false;
  }
  end();
}

// The new bytes over the old ones, in the order that leaves the old line or the new one
// at the start of the file after any single fault (see store.h).
int Store::commit_in_place() {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return run_error_for(HostOp::Write, errno);
  const off_t old_size = st.st_size;
  const off_t new_size = static_cast<off_t>(pending_.size());
  std::string old;
  const bool kept = !real_path_.empty() && read_old(real_path_, old_size, old);
  auto failed = [&](int e, bool touched) {
    if (touched) {
      // Best effort: what the system still lets us write of the old bytes.
      if (kept) (void)write_at(fd_, old, 0);
      (void)sys::ftruncate(fd_, old_size);
      (void)sys::fsync(fd_);
    }
    return run_error_for(HostOp::Write, e);
  };
  if (new_size > old_size && sys::fallocate(fd_, old_size, new_size - old_size) != 0) {
    const int e = errno;
    (void)sys::ftruncate(fd_, old_size);  // zero bytes past the old line, if any came
    return run_error_for(HostOp::Write, e);
  }
  if (!write_at(fd_, pending_, 0)) return failed(errno, true);
  if (new_size < old_size && sys::ftruncate(fd_, new_size) != 0) return failed(errno, true);
  if (sys::fsync(fd_) != 0) return failed(errno, true);
  return 0;
}

int Store::commit() {
  if (!replace_) {
    const int e = fd_ < 0 ? err::kAccessError : commit_in_place();
    end();
    return e;
  }
  auto failed = [this](int error) {
    abandon();
    return error;
  };
  if (sys::fsync(temp_fd_) != 0) return failed(run_error_for(HostOp::Write, errno));
  const int fd = temp_fd_;
  temp_fd_ = -1;
  if (sys::close(fd) != 0) return failed(run_error_for(HostOp::Write, errno));
  if (sys::renameat(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str()) != 0) {
    // The new file gone from the directory that was open: the directory was removed
    // while the store ran.
    const int e = errno;
    return failed(e == ENOENT ? err::kPathNotFound : run_error_for(HostOp::Write, e));
  }
  replace_ = false;
  // The new file holds the position now; syncing the directory makes the rename
  // durable, and if that fails the position is still not lost, so it is not reported.
  (void)sys::fsync(dir_fd_);
  end();  // the lock last: the next store finds the new file in place
  return 0;
}

}  // namespace puntamov

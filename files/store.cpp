#include "files/store.h"

#include <fcntl.h>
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
#include <vector>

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

// Whether a directory entry is the new file of a store: of any file of the directory
// (".NAME.PID-COUNT-TIME.puntamov-new", which no path of the program can name), or the
// fixed name that earlier versions used for `name`.
bool is_temp_of(std::string_view entry, const std::string& name) {
  if (entry == "." + name + std::string(kTempEnd)) return true;
  if (entry.size() <= kTempEnd.size() || entry.front() != '.' ||
      entry.substr(entry.size() - kTempEnd.size()) != kTempEnd)
    return false;
  entry.remove_suffix(kTempEnd.size());
  const std::size_t dot = entry.rfind('.');
  if (dot == 0 || dot == std::string_view::npos) return false;
  const std::string_view own = entry.substr(dot + 1);
  int dashes = 0;
  bool digit_before = false;
  for (char c : own) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    if (c == '-' && digit_before) {
      ++dashes;
      digit_before = false;
    } else if (hex) {
      digit_before = true;
    } else {
      return false;
    }
  }
  return dashes == 2 && digit_before;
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

int g_lock_wait_ms = 0;  // tests only

// Extended attributes that the system gives every new file itself.
bool given_by_the_system(const std::string& name) { return name == "security.selinux"; }

// The extended attributes of `from` (POSIX ACLs among them) onto `to`, and no others:
// what the new file got from its directory (the access ACL a default ACL hands every
// new file, which could let another user read the position) is taken away again, as
// `cp --preserve=all` does. False when one of them cannot be read, set or removed.
bool copy_attributes(int from, int to) {
  std::vector<sys::Attribute> wanted, given;
  if (sys::read_attributes(from, wanted) != 0 || sys::read_attributes(to, given) != 0)
    return false;
  for (const sys::Attribute& a : given) {
    if (given_by_the_system(a.name)) continue;
    const bool kept = std::any_of(wanted.begin(), wanted.end(),
                                  [&](const sys::Attribute& w) { return w.name == a.name; });
    if (!kept && sys::remove_attribute(to, a.name) != 0) return false;
  }
  for (const sys::Attribute& a : wanted) {
    if (given_by_the_system(a.name)) continue;
    if (sys::write_attribute(to, a) != 0) return false;
  }
  return true;
}

// A new file that cannot take the bytes for want of room: the old one may still have it.
bool no_room(int e) { return e == ENOSPC || e == EDQUOT; }

}  // namespace

void Store::set_lock_wait_for_tests(int ms) { g_lock_wait_ms = ms; }

bool Store::still_named() const {
  struct stat mine, named;
  return sys::fstat(fd_, &mine) == 0 &&
         sys::fstatat(dir_fd_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         same_file(mine, named);
}

// Opens the file for writing and takes the store's lock on it. A store that waited for
// another may find that the other has put a new file at the name meanwhile: then the
// lock it got is on the old file, and it takes the new one instead.
void Store::open_locked(bool existed) {
  using Clock = std::chrono::steady_clock;
  const int wait_ms = g_lock_wait_ms > 0 ? g_lock_wait_ms : kLockWaitMs;
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  for (int turn = 0;; ++turn) {
    // A missing file is created exclusively, so that the store knows it made it.
    const int create = existed ? 0 : O_CREAT | O_EXCL;
    const int fd =
        sys::openat(dir_fd_, name_.c_str(), O_WRONLY | create | kOpenFlags, kNewFileMode);
    if (fd < 0 && !existed && errno == EEXIST) {
      existed = true;  // made meanwhile by someone else: theirs, opened as it is
      continue;
    }
    if (fd < 0) raise_error(run_error_for(HostOp::OpenOutput, errno));
    created_ = !existed;
    require_regular_file(fd);
    fd_ = fd;
    for (;;) {
      int holder = F_WRLCK;
      if (sys::lock_for_writing(fd_, &holder) == 0) {
        locked_ = true;
        break;
      }
      // A file system without locks, or a reader's read lock: no store holds the file,
      // and the store goes on unlocked, as the PC would.
      if (errno != EAGAIN || holder == F_RDLCK) break;
      if (Clock::now() >= deadline) {
        release(fd_);
        fd_ = -1;
        raise_error(err::kPermissionDenied);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (still_named()) return;
    struct stat named;
    existed = !(sys::fstatat(dir_fd_, name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 &&
                errno == ENOENT);  // removed meanwhile: created again
    release(fd_);                  // the lock goes with it
    fd_ = -1;
    locked_ = false;
    if (turn >= 100 || Clock::now() >= deadline) raise_error(err::kPermissionDenied);
  }
}

// A new file of a store (of this file or another one of the directory: a killed
// catalogue tool's is found by the next store of the position too) is a leftover only
// when no store holds its lock: each store locks its new file as it creates it and
// keeps the lock to the rename.
void Store::remove_leftovers() const {
  std::vector<std::string> names;
  if (sys::list_directory(dir_fd_, names) != 0) return;
  for (const std::string& name : names) {
    if (!is_temp_of(name, name_)) continue;
    const int fd = sys::openat(dir_fd_, name.c_str(), O_WRONLY | kOpenFlags);
    if (fd < 0) continue;  // not ours to judge
    struct stat held, named;
    if (sys::lock_for_writing(fd) == 0 && sys::fstat(fd, &held) == 0 &&
        sys::fstatat(dir_fd_, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        same_file(held, named))
      (void)sys::unlinkat(dir_fd_, name.c_str(), 0);
    release(fd);
  }
}

// Gets a new file ready next to the real file with the old file's owner, permission
// bits and extended attributes. Returns false where the directory cannot take it (or
// the new file could not look like the old one): the store then writes in place.
bool Store::prepare_replacement(const struct stat& old) {
  if (old.st_nlink > 1) return false;  // a rename would split the hard links
  int fd = -1;
  std::string temp;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    temp = temp_name_for(name_);
    fd = sys::openat(dir_fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     0600);
    if (fd < 0) {
      const int e = errno;
      if (e == EEXIST) continue;  // somebody else's name: another one
      // No permission, or no room for one more file (its inode or its first block)
      // where the old file still has room for the line.
      if (e == EACCES || e == EPERM || e == EROFS || e == ENOSPC || e == EDQUOT) return false;
      raise_error(run_error_for(HostOp::OpenOutput, e));
    }
    // Locked before anything else, and still there: no other store took it for a
    // leftover in between.
    struct stat mine, named;
    const int locked = sys::lock_for_writing(fd);
    if (locked != 0 && errno == EAGAIN) {
      release(fd);
      fd = -1;
      continue;
    }
    if (sys::fstat(fd, &mine) != 0 ||
        sys::fstatat(dir_fd_, temp.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_file(mine, named)) {
      release(fd);
      fd = -1;
    }
  }
  if (fd < 0) return false;
  // The owner first (a change of owner clears the set-id bits), then exactly the old
  // file's attributes and ACL, then its mode, whose group bits are the ACL's mask: all
  // before the new file holds a byte.
  struct stat now;
  const bool same_owner =
      sys::fstat(fd, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid;
  if ((!same_owner && sys::fchown(fd, old.st_uid, old.st_gid) != 0) ||
      !copy_attributes(fd_, fd) || sys::fchmod(fd, old.st_mode & 07777) != 0) {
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
  BeneathFile file = find_beneath(host.path);
  if (file.dir < 0) raise_error(run_error_for(HostOp::OpenOutput, file.error));
  open_at(file.dir, std::move(file.name), host.exists);
}

void Store::open_at(int dir, std::string name, bool exists, Missing missing) {
  dir_fd_ = dir;
  name_ = std::move(name);
  missing_ = missing;
  try {
    open_locked(exists);
    struct stat st;
    if (sys::fstat(fd_, &st) != 0) raise_error(run_error_for(HostOp::OpenOutput, errno));
    remove_leftovers();
    prepare_replacement(st);
  } catch (...) {
    end();
    throw;
  }
}

void Store::write(const char* bytes, std::size_t n) {
  if (failure_ != 0) raise_error(failure_);
  // Every byte is kept until the commit too: should the new file run out of room, the
  // store goes in place with all of them.
  pending_.append(bytes, n);
  if (!replace_ || n == 0) return;
  auto fail = [this](int error) {
    failure_ = error;
    raise_error(error);
  };
  // A write that stores fewer bytes than given means a full disk.
  const ssize_t r = sys::write(temp_fd_, bytes, n);
  const int e = r < 0 ? errno : ENOSPC;
  if (r >= 0 && static_cast<std::size_t>(r) == n) return;
  if (no_room(e)) {
    drop_replacement();
    return;
  }
  fail(run_error_for(HostOp::Write, e));
}

void Store::drop_replacement() {
  release(temp_fd_);
  if (dir_fd_ >= 0) (void)sys::unlinkat(dir_fd_, temp_name_.c_str(), 0);
  release(temp_lock_fd_);
  temp_fd_ = temp_lock_fd_ = -1;
  replace_ = false;
}

void Store::end() {
  // A file this store created and did not fill goes again, for an owner who wants no
  // empty file left by a failed store.
  if (created_ && !stored_ && missing_ == Missing::CreateOnCommit && fd_ >= 0 && still_named())
    (void)sys::unlinkat(dir_fd_, name_.c_str(), 0);
  created_ = stored_ = false;
  if (dir_fd_ >= 0) (void)sys::close_directory(dir_fd_);
  release(fd_);  // the lock goes with it
  dir_fd_ = fd_ = -1;
  locked_ = false;
  pending_.clear();
}

void Store::abandon() {
  if (replace_) drop_replacement();
  end();
}

// The old content of a file written in place, to put back should a step fail; only a
// file of the size of a few lines is kept. False when it cannot be read.
bool Store::read_old(off_t size, std::string& out) const {
  constexpr off_t kKeepAtMost = 64 * 1024;
  if (size > kKeepAtMost) return false;
  const int fd = sys::openat(dir_fd_, name_.c_str(), O_RDONLY | kOpenFlags);
  if (fd < 0) return false;
  struct stat mine, opened;
  bool ok = sys::fstat(fd_, &mine) == 0 && sys::fstat(fd, &opened) == 0 && same_file(mine, opened);
  out.assign(static_cast<std::size_t>(size), '\0');
  ok = ok && (size == 0 || sys::pread(fd, out.data(), out.size(), 0) == size);
  release(fd);
  return ok;
}

// The new bytes over the old ones, in the order that leaves the old line or the new one
// at the start of the file after any single fault (see store.h).
int Store::commit_in_place() {
  struct stat st;
  if (sys::fstat(fd_, &st) != 0) return run_error_for(HostOp::Write, errno);
  const off_t old_size = st.st_size;
  const off_t new_size = static_cast<off_t>(pending_.size());
  std::string old;
  const bool kept = read_old(old_size, old);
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
  auto in_place = [this] {
    const int e = fd_ < 0 ? err::kAccessError : commit_in_place();
    stored_ = e == 0;
    end();
    return e;
  };
  if (!replace_) return in_place();
  auto failed = [this](int error) {
    abandon();
    return error;
  };
  if (sys::fsync(temp_fd_) != 0) {
    // A file system that allocates at the flush finds out only now that it is full.
    const int e = errno;
    if (!no_room(e)) return failed(run_error_for(HostOp::Write, e));
    drop_replacement();
    return in_place();
  }
  // The new file's lock lives on in a second descriptor until the rename, so that no
  // other store's clean-up takes it for a leftover (without one it goes a moment early).
  temp_lock_fd_ = sys::dup(temp_fd_);
  const int fd = temp_fd_;
  temp_fd_ = -1;
  if (sys::close(fd) != 0) return failed(run_error_for(HostOp::Write, errno));
  // Only over the file that this store holds: if something else stands at its name now
  // (another program put it there), the store leaves it alone.
  if (!still_named()) {
    struct stat st;
    if (sys::fstatat(dir_fd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT)
      return failed(err::kPermissionDenied);
  }
  if (sys::renameat(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str()) != 0) {
    // The new file gone from the directory that was open: the directory was removed
    // while the store ran.
    const int e = errno;
    return failed(e == ENOENT ? err::kPathNotFound : run_error_for(HostOp::Write, e));
  }
  replace_ = false;
  release(temp_lock_fd_);
  temp_lock_fd_ = -1;
  // The new file holds the position now; syncing the directory makes the rename
  // durable, and if that fails the position is still not lost, so it is not reported.
  (void)sys::fsync(dir_fd_);
  stored_ = true;
  end();  // the lock last: the next store finds the new file in place
  return 0;
}

}  // namespace puntamov

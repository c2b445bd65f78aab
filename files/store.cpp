#include "files/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "errors/messages.h"
#include "errors/run_error.h"
#include "files/host_errors.h"
#include "files/host_file.h"
#include "files/sys.h"

namespace puntamov {

namespace {

// The name of the new file of a store. It holds two dots, so no path of the program
// can ever name it, and it is the same at every store, so a store that was killed
// half-way leaves nothing that the next one does not remove.
std::string temp_name_for(const std::string& name) { return "." + name + ".puntamov-new"; }

}  // namespace

// Gets a new file ready next to the real file with the old file's owner and permission
// bits. Returns false where the directory cannot take it (or the new file could not look
// like the old one): the store then writes in place.
bool Store::prepare_replacement(const std::string& host_path, const struct stat& old) {
  char* real = ::realpath(host_path.c_str(), nullptr);
  if (real == nullptr) return false;
  const std::string real_path = real;
  std::free(real);
  const std::size_t slash = real_path.rfind('/');
  const std::string dir = slash == 0 ? "/" : real_path.substr(0, slash);
  const std::string name = real_path.substr(slash + 1);

  const int dir_fd = sys::openat(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    if (errno == EMFILE || errno == ENFILE) raise_error(err::kTooManyFiles);
    return false;
  }
  const std::string temp = temp_name_for(name);
  if (sys::unlinkat(dir_fd, temp.c_str(), 0) != 0 && errno != ENOENT) {
    release(dir_fd);
    return false;
  }
  if (old.st_nlink > 1) {  // a rename would split the hard links
    release(dir_fd);
    return false;
  }
  const int fd =
      sys::openat(dir_fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int e = errno;
    release(dir_fd);
    if (e == EACCES || e == EPERM || e == EROFS || e == EEXIST) return false;
    raise_error(run_error_for(HostOp::OpenOutput, e));
  }
  struct stat now;
  const bool same_owner =
      ::fstat(fd, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid;
  if ((!same_owner && sys::fchown(fd, old.st_uid, old.st_gid) != 0) ||
      sys::fchmod(fd, old.st_mode & 07777) != 0) {
    release(fd);
    (void)sys::unlinkat(dir_fd, temp.c_str(), 0);  // best effort; the next store retries
    release(dir_fd);
    return false;
  }
  replace_ = true;
  fd_ = fd;
  dir_fd_ = dir_fd;
  temp_name_ = temp;
  final_name_ = name;
  return true;
}

void Store::open(const HostPath& host) {
  const bool existed = host.exists;
  if (!existed) create_empty(host.path, HostOp::OpenOutput);
  const int fd = sys::openat(AT_FDCWD, host.path.c_str(), O_WRONLY | kOpenFlags);
  if (fd < 0) raise_error(run_error_for(HostOp::OpenOutput, errno));
  require_regular_file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    release(fd);
    raise_error(run_error_for(HostOp::OpenOutput, e));
  }
  bool replacing = false;
  try {
    replacing = prepare_replacement(host.path, st);
  } catch (...) {
    release(fd);
    throw;
  }
  if (replacing) {
    release(fd);
  } else {
    fd_ = fd;
    truncate_pending_ = existed;
  }
}

void Store::write(const char* bytes, std::size_t n) {
  if (failure_ != 0) raise_error(failure_);
  auto fail = [this](int error) {
    failure_ = error;
    raise_error(error);
  };
  if (truncate_pending_) {
    truncate_pending_ = false;
    if (sys::ftruncate(fd_, 0) != 0) fail(run_error_for(HostOp::Write, errno));
  }
  if (n == 0) return;
  // A write that stores fewer bytes than given means a full disk.
  const ssize_t r = sys::write(fd_, bytes, n);
  if (r < 0) fail(run_error_for(HostOp::Write, errno));
  if (static_cast<std::size_t>(r) != n) fail(err::kDiskFull);
}

void Store::abandon() {
  if (replace_) {
    release(fd_);
    if (dir_fd_ >= 0) (void)sys::unlinkat(dir_fd_, temp_name_.c_str(), 0);  // see temp_name_for
    release(dir_fd_);
  } else {
    release(fd_);
  }
  fd_ = dir_fd_ = -1;
  replace_ = false;
}

int Store::commit() {
  auto failed = [this](int error) {
    abandon();
    return error;
  };
  if (sys::fsync(fd_) != 0) return failed(run_error_for(HostOp::Write, errno));
  const int fd = fd_;
  fd_ = -1;
  if (sys::close(fd) != 0) return failed(run_error_for(HostOp::Write, errno));
  if (!replace_) return 0;
  if (sys::renameat(dir_fd_, temp_name_.c_str(), dir_fd_, final_name_.c_str()) != 0)
    return failed(run_error_for(HostOp::Write, errno));
  // The new file holds the position now; syncing the directory makes the rename
  // durable, and if that fails the position is still not lost, so it is not reported.
  (void)sys::fsync(dir_fd_);
  release(dir_fd_);
  dir_fd_ = -1;
  replace_ = false;
  return 0;
}

}  // namespace puntamov

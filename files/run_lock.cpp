#include "files/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "errors/run_error.h"
#include "files/drive_c.h"

namespace puntamov {

namespace {

constexpr const char* kRunLockName = ".puntamov-run";

// The run lock's file, opened (and made when missing); -1 when there is none to be had.
int open_run_lock() {
  std::string celest;
  try {
    const HostPath host = locate(normalise_path("c:\\celest"), HostOp::OpenInput);
    if (!host.exists) return -1;
    celest = host.path;
  } catch (const RunError&) {
    return -1;  // no celest/, or one that leads out of drive C
  }
  const int dir = open_directory_beneath(celest);
  if (dir < 0) return -1;
  const int fd = ::openat(dir, kRunLockName,
                          O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
  ::close(dir);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int lock(int fd, int how) {
  for (;;) {
    if (::flock(fd, how | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

RunLock& RunLock::operator=(RunLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    state_ = other.state_;
    other.fd_ = -1;
  }
  return *this;
}

RunLock::~RunLock() {
  if (fd_ >= 0) ::close(fd_);  // the lock goes with it
}

RunLock RunLock::shared(int wait_ms) {
  RunLock r;
  const int fd = open_run_lock();
  if (fd < 0) return r;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(wait_ms);
  // A GoTo holds the lock for the few milliseconds of its store: look again often.
  for (;;) {
    const int e = lock(fd, LOCK_SH);
    if (e == 0) {
      r.fd_ = fd;
      r.state_ = State::Held;
      return r;
    }
    if (e != EWOULDBLOCK || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::close(fd);
  return r;
}

RunLock RunLock::exclusive_now() {
  RunLock r;
  const int fd = open_run_lock();
  if (fd < 0) return r;
  const int e = lock(fd, LOCK_EX);
  if (e == 0) {
    r.fd_ = fd;
    r.state_ = State::Held;
    return r;
  }
  ::close(fd);
  if (e == EWOULDBLOCK) r.state_ = State::Busy;
  return r;
}

}  // namespace puntamov

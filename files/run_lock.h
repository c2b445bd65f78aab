// The run lock: a file of its own beneath drive C, celest/.puntamov-run, apart from the
// last position and from the store's own lock, that keeps a run of the program and a
// GoTo of the planetarium link from slipping between each other's read and store.
//
// Every run of the program holds it shared from before it reads the position to its
// end (several runs may share it); the link holds it exclusively around each GoTo and
// sync, from reading the position to the end of the store, and never waits for it.
// The file is made (mode 0600) by whichever program first needs it, never through a
// symbolic link. Where it cannot be made or locked (no celest/, a read-only drive C, a
// file system without locks) there is no lock and both go on as they would without.
#pragma once

namespace puntamov {

class RunLock {
 public:
  enum class State {
    Held,         // the lock is this object's until it is destroyed
    Busy,         // the other side holds it (only for `exclusive_now`)
    Unavailable,  // no lock can be had here: go on without one
  };
  // How long a run waits for a GoTo that holds the lock, as the store waits for its own.
  static constexpr int kWaitMs = 10000;

  // For a run of the program: shared, waiting at most `wait_ms` while a GoTo holds it
  // (then Unavailable: the run goes on).
  static RunLock shared(int wait_ms = kWaitMs);
  // For the link: exclusive, at once or Busy.
  static RunLock exclusive_now();

  RunLock() = default;
  RunLock(RunLock&& other) noexcept : fd_(other.fd_), state_(other.state_) { other.fd_ = -1; }
  RunLock& operator=(RunLock&& other) noexcept;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock();

  State state() const { return state_; }

 private:
  int fd_ = -1;
  State state_ = State::Unavailable;
};

}  // namespace puntamov

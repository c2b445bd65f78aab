// The screen-flush timer of a running program.
//
// While the program runs statements, the input thread posts kEventFlushDue about every
// period, and the program shows the screen when it takes one. When a tick finds the
// previous one still untaken, the program is waiting for a key or sleeping: the timer
// stops, so an idle program causes no wake-ups at all. The program's next taken()
// restarts it; taken() says when the input thread must be woken to see that.
//
// taken() runs on the program thread; start_if_restarted(), timeout_ms() and tick() on
// the input thread. The two share only two atomics.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace puntamov {

// Milliseconds from `now` until `deadline`, rounded up so that poll() never wakes early
// and spins; 0 once it has passed.
int ms_until(std::chrono::steady_clock::time_point deadline,
             std::chrono::steady_clock::time_point now);

class FlushTimer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FlushTimer(std::chrono::milliseconds period) : period_(period) {}

  // The program took a flush event. True when the timer had stopped: the caller wakes
  // the input thread, whose next look at the timer starts it again.
  bool taken();

  // Input thread: milliseconds until the next tick is due (rounded up, 0 when due), or
  // -1 while the timer is stopped. Starts a timer that taken() restarted; the first
  // tick of a fresh start is due one period after `now` and always posts.
  int timeout_ms(Clock::time_point now);

  // Input thread: whether a flush event is to be posted now. At a due tick whose
  // predecessor was not taken, the timer stops instead (unless the program took it in
  // the meantime).
  bool tick(Clock::time_point now);

  bool running() const { return running_; }

 private:
  static constexpr std::uint64_t kNoneSeen = ~std::uint64_t{0};

  const std::chrono::milliseconds period_;
  std::atomic<std::uint64_t> taken_{0};  // flush events the program took
  std::atomic<bool> stopped_{false};     // set by the input thread, cleared by a restart
  bool running_ = false;                 // the input thread's own view
  std::uint64_t seen_ = kNoneSeen;       // taken_ when the last tick was posted
  Clock::time_point deadline_{};
};

}  // namespace puntamov

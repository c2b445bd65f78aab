#include "terminal/flush_timer.h"

namespace puntamov {

int ms_until(std::chrono::steady_clock::time_point deadline,
             std::chrono::steady_clock::time_point now) {
  if (deadline <= now) return 0;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
  return static_cast<int>((us + 999) / 1000);
}

bool FlushTimer::taken() {
  taken_.fetch_add(1);
  return stopped_.load() && stopped_.exchange(false);
}

int FlushTimer::timeout_ms(Clock::time_point now) {
  const bool wanted = !stopped_.load();
  if (wanted && !running_) {
    running_ = true;
    seen_ = kNoneSeen;
    deadline_ = now + period_;
  }
  if (!wanted) running_ = false;
  return running_ ? ms_until(deadline_, now) : -1;
}

bool FlushTimer::tick(Clock::time_point now) {
  if (!running_ || now < deadline_) return false;
  std::uint64_t taken = taken_.load();
  if (taken == seen_) {
    // The last flush event is still untaken: the program waits or sleeps. Stop, unless
    // the program took it just now, between the two looks at the count.
    stopped_.store(true);
    taken = taken_.load();
    if (taken == seen_ || !stopped_.exchange(false)) {
      running_ = false;
      return false;
    }
  }
  seen_ = taken;
  deadline_ = now + period_;
  return true;
}

}  // namespace puntamov

#include "link/output.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace puntamov::link {

namespace {
using Clock = std::chrono::steady_clock;
}  // namespace

struct Output::State {
  struct Stream {
    int fd = -1;
    std::deque<std::string> items;
    std::size_t waiting = 0;  // bytes queued or being written
    std::size_t dropped = 0;  // notes dropped for want of room, not yet told
    bool broken = false;      // a write failed: nothing more is written
  };

  std::string name;
  std::mutex m;
  std::condition_variable wake, emptied;
  Stream out, err;
  bool ending = false;
  // Each kind of chatter: lines in the current second, and those held back.
  struct Throttle {
    const char* what;
    Clock::time_point window{};
    int in_window = 0;
    std::size_t held_back = 0;
    Clock::time_point last_held{};
  };
  Throttle throttles[2] = {{"connection lines"}, {"refusals"}};

  bool any_held() const { return throttles[0].held_back > 0 || throttles[1].held_back > 0; }
  Clock::time_point next_summary() const {
    Clock::time_point t = Clock::time_point::max();
    for (const Throttle& k : throttles)
      if (k.held_back > 0) t = std::min(t, k.last_held + std::chrono::seconds(1));
    return t;
  }

  std::string line(const std::string& text) const { return name + ": " + text + "\n"; }

  void queue(Stream& s, std::string bytes) {
    if (s.broken) return;
    s.waiting += bytes.size();
    s.items.push_back(std::move(bytes));
    wake.notify_all();
  }

  // The writer of one stream: blocking writes, the lock never held while writing.
  void writer(Stream& s, bool tells_chatter) {
    std::unique_lock lock(m);
    for (;;) {
      if (s.items.empty()) {
        if (s.dropped > 0) {
          // The reader is back: how many notes it missed.
          queue(s,
                line(std::to_string(s.dropped) + " lines left out: standard error was not read"));
          s.dropped = 0;
          continue;
        }
        bool told = false;
        for (Throttle& k : throttles) {
          if (!tells_chatter || k.held_back == 0) continue;
          if (Clock::now() < k.last_held + std::chrono::seconds(1)) continue;
          queue(s, line(std::to_string(k.held_back) + " " + k.what + " left out (more than " +
                        std::to_string(kChatterPerSecond) + " a second)"));
          k.held_back = 0;
          told = true;
        }
        if (told) continue;
        emptied.notify_all();
        if (ending) return;
        if (tells_chatter && any_held())
          wake.wait_until(lock, next_summary());
        else
          wake.wait(lock);
        continue;
      }
      std::string bytes = std::move(s.items.front());
      s.items.pop_front();
      lock.unlock();
      bool ok = true;
      for (std::size_t done = 0; done < bytes.size() && ok;) {
        const ssize_t n = ::write(s.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        if (n > 0) done += static_cast<std::size_t>(n);
      }
      lock.lock();
      s.waiting -= bytes.size();
      if (!ok) {
        // A closed pipe or a failing disk: what would follow goes nowhere either.
        s.broken = true;
        for (const std::string& b : s.items) s.waiting -= b.size();
        s.items.clear();
        s.dropped = 0;
      }
    }
  }
};

Output::Output(int out_fd, int err_fd, std::string name) : s_(std::make_shared<State>()) {
  s_->name = std::move(name);
  s_->out.fd = out_fd;
  s_->err.fd = err_fd;
  // The threads hold the state: a thread still blocked in a write when the link ends
  // never touches freed memory.
  std::shared_ptr<State> s = s_;
  // Every signal is the loop's: the threads start with all of them blocked (a signal
  // that reached one before it could block them would end the link without its
  // clean-up).
  sigset_t all, before;
  sigfillset(&all);
  ::pthread_sigmask(SIG_BLOCK, &all, &before);
  std::thread([s] { s->writer(s->out, false); }).detach();
  std::thread([s] { s->writer(s->err, true); }).detach();
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Output::~Output() {
  drain(1000);
  std::lock_guard lock(s_->m);
  s_->ending = true;
  s_->wake.notify_all();
}

bool Output::room_for_report() const {
  std::lock_guard lock(s_->m);
  return s_->out.broken || s_->out.waiting + kReserve <= kMostWaiting;
}

bool Output::room_for_note() const {
  std::lock_guard lock(s_->m);
  return s_->err.broken || s_->err.waiting + kReserve <= kMostWaiting;
}

void Output::report(const std::string& text) {
  std::lock_guard lock(s_->m);
  s_->queue(s_->out, text);
}

void Output::note(const std::string& text) { this->text(s_->line(text)); }

void Output::text(const std::string& bytes) {
  std::lock_guard lock(s_->m);
  State::Stream& e = s_->err;
  if (e.waiting + bytes.size() > kMostWaiting) {
    ++e.dropped;
    return;
  }
  s_->queue(e, bytes);
}

void Output::held(int kind, const std::string& text) {
  {
    std::lock_guard lock(s_->m);
    State::Throttle& k = s_->throttles[kind];
    const Clock::time_point now = Clock::now();
    if (now >= k.window + std::chrono::seconds(1)) {
      k.window = now;
      k.in_window = 0;
    }
    if (k.in_window >= kChatterPerSecond) {
      ++k.held_back;
      k.last_held = now;
      s_->wake.notify_all();
      return;
    }
    ++k.in_window;
  }
  note(text);
}

void Output::chatter(const std::string& text) { held(0, text); }
void Output::refusal(const std::string& text) { held(1, text); }

bool Output::drain(int ms) {
  std::unique_lock lock(s_->m);
  return s_->emptied.wait_for(lock, std::chrono::milliseconds(ms), [&] {
    return s_->out.waiting == 0 && s_->err.waiting == 0 && !s_->any_held() && s_->err.dropped == 0;
  });
}

}  // namespace puntamov::link

#include "console/terminal_input.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

#include "console/boundary.h"
#include "console/terminal_signals.h"

namespace puntamov {

namespace {

std::atomic<KeyHook> g_hook{nullptr};

using Clock = std::chrono::steady_clock;

// Milliseconds from `now` until `deadline`, rounded up so that poll() never wakes early
// and spins; 0 once it has passed.
int ms_until(Clock::time_point deadline, Clock::time_point now) {
  if (deadline <= now) return 0;
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now).count();
  return static_cast<int>((us + 999) / 1000);
}

int earlier(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

}  // namespace

void set_key_hook(KeyHook hook) { g_hook.store(hook); }

TerminalInput::TerminalInput(int tty_fd, TypeAhead& queue) : tty_(tty_fd), queue_(queue) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read_ = fds[0];
    wake_write_ = fds[1];
  }
}

TerminalInput::~TerminalInput() {
  stop();
  if (wake_read_ >= 0) ::close(wake_read_);
  if (wake_write_ >= 0) ::close(wake_write_);
}

bool TerminalInput::start() {
  if (!ok() || thread_.joinable()) return false;
  // The thread inherits the signal mask of its creator.
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : {SIGINT, SIGWINCH, SIGTSTP, SIGCONT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
    sigaddset(&block, sig);
  ::pthread_sigmask(SIG_BLOCK, &block, &old);
  bool started = true;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    started = false;
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  // Named, so that the operator (top -H) and the tests can tell it from the program.
  if (started) ::pthread_setname_np(thread_.native_handle(), kThreadName);
  return started;
}

void TerminalInput::stop() {
  if (!thread_.joinable()) return;
  const char quit = terminal_signals::kWakeQuit;
  // The pipe is drained by the thread, so there is room; retry only an interruption.
  while (::write(wake_write_, &quit, 1) < 0 && errno == EINTR) {
  }
  thread_.join();
}

void TerminalInput::flush_taken() {
  flushes_taken_.fetch_add(1);
  if (timer_stopped_.load() && timer_stopped_.exchange(false)) {
    const char byte = terminal_signals::kWakeTimer;
    [[maybe_unused]] ssize_t n = ::write(wake_write_, &byte, 1);
  }
}

void TerminalInput::deliver(std::vector<Key>& keys) {
  if (keys.empty()) return;
  if (KeyHook hook = g_hook.load(); hook != nullptr) {
    std::size_t kept = 0;
    for (const Key& key : keys)
      if (!hook(key)) keys[kept++] = key;
    keys.resize(kept);
  }
  // Keys beyond the queue's capacity are lost, as on a full keyboard buffer.
  queue_.push(keys.data(), keys.size());
  keys.clear();
}

void TerminalInput::run() {
  constexpr auto kFlushPeriod = std::chrono::milliseconds(kFlushPeriodMs);
  constexpr auto kEscDelay = std::chrono::milliseconds(KeyDecoder::kEscDelayMs);
  constexpr std::uint64_t kNoneSeen = ~std::uint64_t{0};

  std::vector<Key> keys;
  unsigned char buf[4096];
  bool tty_open = true;
  bool timer_on = false;
  std::uint64_t seen = kNoneSeen;  // flushes taken when the last tick was posted
  Clock::time_point esc_deadline{};
  Clock::time_point flush_deadline{};

  for (;;) {
    Clock::time_point now = Clock::now();
    const bool want_timer = !timer_stopped_.load();
    if (want_timer && !timer_on) {
      timer_on = true;
      seen = kNoneSeen;  // the first tick of a fresh start always posts
      flush_deadline = now + kFlushPeriod;
    }
    if (!want_timer) timer_on = false;

    int timeout = -1;
    if (decoder_.pending()) timeout = ms_until(esc_deadline, now);
    if (timer_on) timeout = earlier(timeout, ms_until(flush_deadline, now));

    pollfd fds[2] = {{wake_read_, POLLIN, 0}, {tty_open ? tty_ : -1, POLLIN, 0}};
    if (::poll(fds, 2, timeout) < 0 && errno != EINTR) return;  // cannot wait any more

    bool repaint = false;
    if (fds[0].revents & POLLIN) {
      char bytes[64];
      ssize_t n;
      while ((n = ::read(wake_read_, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
          switch (bytes[i]) {
            case terminal_signals::kWakeQuit:
              return;
            case terminal_signals::kWakeBreak:
              keys.push_back(Key::named(kKeyBreak));
              break;
            case terminal_signals::kWakeRepaint:
              repaint = true;
              break;
            default:  // kWakeTimer: the loop's top looks at the timer again
              break;
          }
        }
      }
    }

    if (tty_open && fds[1].revents != 0) {
      if (fds[1].revents & POLLIN) {
        ssize_t n = ::read(tty_, buf, sizeof buf);
        if (n > 0) {
          decoder_.feed(buf, static_cast<std::size_t>(n), keys);
          // The Esc delay counts from the last byte that arrived.
          if (decoder_.pending()) esc_deadline = Clock::now() + kEscDelay;
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          tty_open = false;  // the terminal is gone; keys can come no more
        }
      } else {
        tty_open = false;  // hang-up or error without data
      }
    }

    now = Clock::now();
    if (decoder_.pending() && now >= esc_deadline) decoder_.expire(keys);
    deliver(keys);
    if (repaint) queue_.wake();

    if (timer_on && now >= flush_deadline) {
      std::uint64_t taken = flushes_taken_.load();
      if (taken == seen) {
        // The last flush event is still untaken: the program waits or sleeps. Stop, unless
        // the program took it just now, between the two looks at the count.
        timer_stopped_.store(true);
        taken = flushes_taken_.load();
        if (taken == seen || !timer_stopped_.exchange(false)) {
          timer_on = false;
          continue;
        }
      }
      seen = taken;
      post_event(kEventFlushDue);
      flush_deadline = now + kFlushPeriod;
    }
  }
}

}  // namespace puntamov

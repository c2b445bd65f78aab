#include "terminal/terminal_input.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include "console/boundary.h"
#include "terminal/posix_io.h"
#include "terminal/terminal_signals.h"

namespace puntamov {

namespace {

std::atomic<KeyHook> g_hook{nullptr};
std::atomic<void*> g_hook_context{nullptr};

// Whether this process is in the background of its controlling terminal, whose reads
// it is refused (EIO when SIGTTIN is ignored).
bool in_background(int tty) { return !posix_io::in_foreground(tty); }

int earlier(int a, int b) {
  if (a < 0) return b;
  if (b < 0) return a;
  return a < b ? a : b;
}

// Gives bytes that the kernel took in under the input modes `iflag` the values the
// terminal sent: with ICRNL the Enter key's CR was made a line feed (and with INLCR as
// well, a typed line feed a CR). Bytes dropped there (IGNCR) cannot come back.
void as_sent(unsigned char* bytes, std::size_t n, tcflag_t iflag) {
  if ((iflag & ICRNL) == 0 || (iflag & IGNCR) != 0) return;
  const bool swapped = (iflag & INLCR) != 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] == '\n')
      bytes[i] = '\r';
    else if (swapped && bytes[i] == '\r')
      bytes[i] = '\n';
  }
}

}  // namespace

void set_key_hook(KeyHook hook, void* context) {
  // The context first: a hook the input thread loads always finds its own.
  if (hook != nullptr) g_hook_context.store(context);
  g_hook.store(hook);
}

TerminalInput::TerminalInput(int tty_fd, TypeAhead& queue)
    : tty_(tty_fd), read_fd_(tty_fd), queue_(queue) {
  // A descriptor of our own: setting O_NONBLOCK on tty_ would change it for everyone
  // who shares its open file (the shell, when it is standard input).
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", tty_fd);
  if (const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); fd >= 0) {
    if (::isatty(fd)) {
      read_fd_ = fd;
    } else {
      ::close(fd);
    }
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read_ = fds[0];
    wake_write_ = fds[1];
  }
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    stop_read_ = fds[0];
    stop_write_ = fds[1];
  }
  sigset_t terminal_set;
  sigemptyset(&terminal_set);
  terminal_signals::add_terminal_signals(terminal_set);
  signal_fd_ = ::signalfd(-1, &terminal_set, SFD_NONBLOCK | SFD_CLOEXEC);
}

TerminalInput::~TerminalInput() {
  stop();
  for (int fd : {wake_read_, wake_write_, stop_read_, stop_write_, signal_fd_})
    if (fd >= 0) ::close(fd);
  if (read_fd_ != tty_) ::close(read_fd_);
}

void TerminalInput::set_typed_ahead(std::size_t count, const termios& cooked) {
  typed_ahead_ = count;
  typed_ahead_iflag_ = cooked.c_iflag;
}

bool TerminalInput::start() {
  if (!ok() || thread_.joinable()) return false;
  // The thread inherits the signal mask of its creator.
  sigset_t block, old;
  sigemptyset(&block);
  terminal_signals::block_in_other_threads(block);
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
  stopping_.store(true);
  // Closing the stop pipe's write end is the signal: the thread's poll() sees the
  // hang-up whatever close() reports, since the descriptor is gone either way. The quit
  // byte on the wake pipe says the same once more, for nothing can be lost by it.
  ::close(stop_write_);
  stop_write_ = -1;
  const char quit = terminal_signals::kWakeQuit;
  [[maybe_unused]] ssize_t n = ::write(wake_write_, &quit, 1);
  thread_.join();
}

void TerminalInput::flush_taken() {
  if (flush_timer_.taken()) {
    const char byte = terminal_signals::kWakeTimer;
    [[maybe_unused]] ssize_t n = ::write(wake_write_, &byte, 1);
  }
}

// Everything waiting in the wake pipe: a Ctrl+Break from SIGINT goes to `keys` as a key.
TerminalInput::WakeBytes TerminalInput::read_wake_pipe(std::vector<Key>& keys) {
  WakeBytes woken;
  char bytes[64];
  ssize_t n;
  while ((n = ::read(wake_read_, bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      switch (bytes[i]) {
        case terminal_signals::kWakeQuit:
          woken.quit = true;
          return woken;
        case terminal_signals::kWakeBreak:
          keys.push_back(Key::named(kKeyBreak));
          break;
        case terminal_signals::kWakeRepaint:
          woken.repaint = true;
          break;
        default:  // kWakeTimer: the loop's top looks at the timer again
          break;
      }
    }
  }
  return woken;
}

// The bytes that were already waiting when raw mode was set, read before anything
// else, so that no later byte is taken for one of them.
void TerminalInput::read_typed_ahead(std::vector<Key>& keys) {
  unsigned char buf[512];
  while (typed_ahead_ > 0) {
    const ssize_t n = ::read(read_fd_, buf, std::min(typed_ahead_, sizeof buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // taken by someone else, or flushed: nothing left of them
    as_sent(buf, static_cast<std::size_t>(n), typed_ahead_iflag_);
    decoder_.feed(buf, static_cast<std::size_t>(n), keys);
    typed_ahead_ -= static_cast<std::size_t>(n);
  }
  typed_ahead_ = 0;
}

void TerminalInput::end_input() {
  // Both kinds of waiter must see it: a reader of the queue, and a program asleep until
  // an event (the star browser), which would otherwise sleep for ever.
  queue_.end_input();
  post_event(kEventInputEnded);
  wake_event_waiters();
}

void TerminalInput::deliver(std::vector<Key>& keys) {
  if (keys.empty()) return;
  if (KeyHook hook = g_hook.load(); hook != nullptr) {
    void* const context = g_hook_context.load();
    std::size_t kept = 0;
    for (const Key& key : keys)
      if (!hook(context, key)) keys[kept++] = key;
    // A latched press must wake a program that sleeps until one comes: the hook has set
    // the activity event, and the program waits on the events.
    if (kept < keys.size()) wake_event_waiters();
    keys.resize(kept);
  }
  // Keys beyond the queue's capacity are lost, as on a full keyboard buffer.
  queue_.push(keys.data(), keys.size());
  keys.clear();
}

TerminalInput::TtyRead TerminalInput::read_terminal(short revents, std::vector<Key>& keys) {
  if ((revents & POLLIN) == 0) return TtyRead::HungUp;  // hang-up or error without data
  unsigned char buf[4096];
  const ssize_t n = ::read(read_fd_, buf, sizeof buf);
  if (n > 0) {
    decoder_.feed(buf, static_cast<std::size_t>(n), keys);
    return TtyRead::Bytes;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
    return TtyRead::Nothing;  // the bytes poll() saw were taken by someone else
  if (n < 0 && errno == EIO && in_background(tty_)) return TtyRead::Background;
  return TtyRead::HungUp;
}

void TerminalInput::run() {
  read_typed_ahead(keys_);
  deliver(keys_);
  restart_esc_delay();
  while (!stopping_.load()) {
    const Ready ready = wait_until_ready();
    if (ready.failed) {
      end_input();  // cannot wait any more: no reader may wait for keys either
      return;
    }
    if (ready.stop) return;  // stop(): the stop pipe's write end is closed
    const WakeBytes woken = ready.wake ? read_wake_pipe(keys_) : WakeBytes{};
    if (woken.quit) return;
    bool repaint = woken.repaint;
    if (ready.signals && terminal_signals::take_terminal_signals(signal_fd_) != 0) repaint = true;
    if (repaint) background_.end();  // resumed, perhaps in the foreground again
    const bool hung_up = ready.tty != 0 && take_terminal(ready.tty) == TtyRead::HungUp;
    finish_pass(hung_up, repaint);
  }
}

int TerminalInput::poll_timeout(Clock::time_point now) {
  int timeout = flush_timer_.timeout_ms(now);
  if (decoder_.pending()) timeout = earlier(timeout, ms_until(esc_deadline_, now));
  if (background_.paused(now)) timeout = earlier(timeout, background_.timeout_ms(now));
  return timeout;
}

TerminalInput::Ready TerminalInput::wait_until_ready() {
  const Clock::time_point now = Clock::now();
  const int timeout = poll_timeout(now);
  // In the background the terminal is the shell's: it is not even looked at.
  const bool read_tty = tty_open_ && !background_.paused(now);
  pollfd fds[4] = {{wake_read_, POLLIN, 0},
                   {read_tty ? read_fd_ : -1, POLLIN, 0},
                   {stop_read_, POLLIN, 0},
                   {signal_fd_, POLLIN, 0}};
  Ready ready;
  if (::poll(fds, 4, timeout) < 0 && errno != EINTR) {
    ready.failed = true;
    return ready;
  }
  ready.stop = fds[2].revents != 0;
  ready.wake = (fds[0].revents & POLLIN) != 0;
  ready.tty = fds[1].revents;
  ready.signals = (fds[3].revents & POLLIN) != 0;
  return ready;
}

void TerminalInput::restart_esc_delay() {
  // The Esc delay counts from the last byte that arrived.
  if (decoder_.pending())
    esc_deadline_ = Clock::now() + std::chrono::milliseconds(KeyDecoder::kEscDelayMs);
}

TerminalInput::TtyRead TerminalInput::take_terminal(short revents) {
  const TtyRead result = read_terminal(revents, keys_);
  if (result == TtyRead::Bytes) restart_esc_delay();
  if (result == TtyRead::Background) background_.start(Clock::now());
  return result;
}

void TerminalInput::finish_pass(bool hung_up, bool repaint) {
  const Clock::time_point now = Clock::now();
  if (decoder_.pending() && (hung_up || now >= esc_deadline_)) decoder_.expire(keys_);
  deliver(keys_);
  if (hung_up) {
    // The terminal is gone; keys can come no more. A reader must not wait for them.
    tty_open_ = false;
    end_input();
  }
  if (repaint) wake_readers();
  if (flush_timer_.tick(now)) post_event(kEventFlushDue);
}

void TerminalInput::wake_readers() {
  // The event was posted before the wake-up came (by the signal handler before it wrote
  // its byte, by take_terminal_signals before it returned): a reader waiting for a key
  // and a program sleeping until an event both look again, and find it.
  queue_.wake();
  wake_event_waiters();
}

// ---------------------------------------------------------------------------------
// The background pause

void BackgroundPause::start(Clock::time_point now) {
  paused_ = true;
  retry_ = now + kRetry;
}

bool BackgroundPause::paused(Clock::time_point now) {
  if (paused_ && now >= retry_) paused_ = false;
  return paused_;
}

int BackgroundPause::timeout_ms(Clock::time_point now) const { return ms_until(retry_, now); }

}  // namespace puntamov

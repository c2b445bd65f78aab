// The terminal's input thread: it alone reads the terminal, decodes the bytes into keys,
// lets the key hook trap the keys it wants, and puts the rest into the type-ahead queue.
//
// It sleeps in poll() on the terminal, on its wake pipe and on a signalfd of the
// terminal signals, with a timeout only when something is due: the end of the Esc
// delay while the decoder holds a partial sequence, or the next screen flush while the
// program runs. The wake pipe carries the bytes of the signal handlers
// (terminal_signals.h), the restart of the flush timer, and the request to stop. A
// resume or a resize, however many signals brought it, is taken once per pass: its
// event posted, then the readers woken (a reader of the queue, a program asleep until
// an event), so that the program repaints once and goes on. The terminal is read
// through a non-blocking descriptor of the thread's own, so that a read never waits for
// bytes that were taken after poll() saw them (by the shell while the process was
// stopped, by a flush of the typed-ahead keys): the thread always gets back to its
// wake pipe.
//
// A terminal that hangs up (a read gives 0 or EIO, or poll() says POLLHUP) is the end
// of the input: the keys already read are delivered, then the queue is ended, so that
// a reader waiting for a key is told the input has ended instead of waiting forever.
// A read refused because the process is in the background is not a hang-up: the
// terminal is looked at again after the next resume (or after a short pause).
//
// Keys typed before the run set raw mode wait in the terminal's queue, taken in by the
// kernel under the modes found at start: there the Enter key's CR was made a line feed
// (ICRNL). The thread reads those bytes first and gives them back their meaning
// (set_typed_ahead), so that keys typed during start-up count as if typed at the prompt.
//
// stop() cannot fail: it closes the write end of a pipe of its own, which poll() reports
// as a hang-up however the rest of the system fares, and the thread ends there.
//
// The flush timer (flush_timer.h) posts kEventFlushDue about every 20 ms for as long as
// the program takes those events at its statement boundaries, and stops while the
// program waits or sleeps. The program restarts it (flush_taken()) the next time it
// takes a flush event.
//
// A press the key hook latched wakes a program that sleeps until one comes through the
// events (wake_event_waiters), not through the type-ahead queue, which never sees it.
#pragma once

#include <termios.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "console/keys.h"
#include "terminal/flush_timer.h"
#include "terminal/key_decoder.h"
#include "terminal/type_ahead.h"

namespace puntamov {

// THE KEY HOOK. Every decoded key goes through it, on the input thread, the moment it
// arrives, before it can reach the type-ahead queue. The function-key trapping installs
// here a hook that latches presses of armed keys, sets the activity flag and returns
// true (the key is consumed: no reader ever sees it). A hook returns false for every
// key it leaves to the queue. With no hook installed, as in a run before any key is
// armed, every key goes to the queue. The hook must not block: it runs between the
// terminal and the queue. It is called with the context it was installed with.
using KeyHook = bool (*)(void* context, const Key& key);
void set_key_hook(KeyHook hook, void* context);

// The terminal while this process is in the background: the shell's turn, not ours to
// read. A read refused there starts the pause; it ends at the next resume (end()) or,
// should none come (a shell that moved the job without a signal), after a short while.
class BackgroundPause {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kRetry = std::chrono::milliseconds(500);

  void start(Clock::time_point now);
  void end() { paused_ = false; }
  // Whether the terminal is still not to be read at `now`; the pause ends at its retry.
  bool paused(Clock::time_point now);
  // Milliseconds from `now` to the retry (0 once it has passed).
  int timeout_ms(Clock::time_point now) const;

 private:
  bool paused_ = false;
  Clock::time_point retry_{};
};

class TerminalInput {
 public:
  static constexpr int kFlushPeriodMs = 20;
  static constexpr const char* kThreadName = "puntamov-keys";

  // Reads `tty_fd` (not owned) into `queue`. Creates the wake pipe; start() starts the
  // thread.
  TerminalInput(int tty_fd, TypeAhead& queue);
  ~TerminalInput();  // stops and joins the thread
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  // False when the wake or stop pipe could not be made (no thread can run then).
  bool ok() const { return wake_read_ >= 0 && stop_read_ >= 0; }
  // The write end of the wake pipe, for the signal handlers.
  int wake_fd() const { return wake_write_; }
  // Whether the thread takes the terminal signals (SIGCONT, SIGWINCH) that no thread
  // of the process lets through: then the program thread blocks them.
  bool takes_terminal_signals() const { return signal_fd_ >= 0; }

  // The first `count` bytes of the terminal's queue came in under the modes `cooked`
  // (before raw mode was set): the thread reads them first, as the keys that were
  // typed. Called before start().
  void set_typed_ahead(std::size_t count, const termios& cooked);

  // Starts the thread, with the process signals blocked in it so that they reach the
  // program thread. Returns false when no thread could be started.
  bool start();
  // Stops and joins the thread; the terminal is no longer read. Idempotent.
  void stop();

  // Called by the program thread each time it takes a kEventFlushDue: the program is
  // running, so the timer goes on (and is restarted if it had stopped).
  void flush_taken();

 private:
  struct WakeBytes {
    bool quit = false;     // stop(): the thread ends
    bool repaint = false;  // a resize or a resume was posted
  };

  // What one read of the terminal came to.
  enum class TtyRead {
    Bytes,       // fed to the decoder
    Nothing,     // the bytes poll() saw were gone
    Background,  // refused: the process is in the background
    HungUp,      // the terminal is gone (0, EIO in the foreground, POLLHUP, an error)
  };

  // What poll() found ready.
  struct Ready {
    bool failed = false;   // poll() itself failed: the thread cannot wait any more
    bool stop = false;     // the stop pipe: the thread ends
    bool wake = false;     // bytes in the wake pipe
    bool signals = false;  // terminal signals pending
    short tty = 0;         // the terminal's revents (0: not looked at, or nothing)
  };
  using Clock = std::chrono::steady_clock;

  // The thread: one pass per wake-up, each step below one call.
  void run();
  // Sleeps until something is ready or due: the flush timer, the end of the Esc delay,
  // the end of a background pause.
  Ready wait_until_ready();
  int poll_timeout(Clock::time_point now);
  // Reads what poll() found on the terminal (its `revents`) into the decoder.
  TtyRead read_terminal(short revents, std::vector<Key>& keys);
  // read_terminal, then what its outcome starts: the Esc delay, a background pause.
  TtyRead take_terminal(short revents);
  WakeBytes read_wake_pipe(std::vector<Key>& keys);
  void read_typed_ahead(std::vector<Key>& keys);
  void restart_esc_delay();
  // The end of a pass: lone escapes expired, the keys delivered, a hang-up ended, the
  // readers woken after a repaint, the flush timer ticked.
  void finish_pass(bool hung_up, bool repaint);
  void deliver(std::vector<Key>& keys);
  // The other side of a resize's or a resume's wake-up: the readers look again.
  void wake_readers();
  // No key can come any more: ends the queue and wakes a program waiting for events.
  void end_input();

  int tty_;
  int read_fd_;  // tty_, or a non-blocking descriptor of the same terminal (owned)
  TypeAhead& queue_;
  int wake_read_ = -1;
  int wake_write_ = -1;
  int stop_read_ = -1;  // stop(): its write end is closed
  int stop_write_ = -1;
  int signal_fd_ = -1;  // the terminal signals (terminal_signals.h), -1 if none
  std::atomic<bool> stopping_{false};
  std::size_t typed_ahead_ = 0;  // bytes of the queue taken in under the start modes
  tcflag_t typed_ahead_iflag_ = 0;
  KeyDecoder decoder_;
  // The thread's own state between passes.
  std::vector<Key> keys_;  // decoded, not yet delivered
  bool tty_open_ = true;   // false after a hang-up
  BackgroundPause background_;
  Clock::time_point esc_deadline_{};
  std::thread thread_;
  FlushTimer flush_timer_{std::chrono::milliseconds(kFlushPeriodMs)};
};

}  // namespace puntamov

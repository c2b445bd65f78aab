// The console session of a run: takes over the terminal (or runs headless), installs
// the console (console.h) and gives everything back when it is destroyed, on every path.
//
// With a terminal (the controlling terminal /dev/tty, whatever standard input and output
// are; without one, the terminal that standard input and output both are): raw mode for
// the run, the screen shown through the renderer, one input thread
// that decodes the keys into the type-ahead queue, the signal handlers of
// terminal_signals.h, and an event service that flushes the screen at a bounded rate
// and repaints after a resize or a resume; a program that only reacts to trapped keys
// sleeps in the backend until the key hook latches one. With standard input redirected,
// line input takes standard input's bytes even then; the terminal's keys still reach the
// key hook.
// A terminal that hangs up ends the input: a reader waiting for a key is told so (as at
// the end of redirected input) rather than waiting forever. Continued in the background,
// the session leaves the terminal to the shell until it is in the foreground again.
//
// The session installs its event service (set_event_service, with itself as context):
// kEventFlushDue shows the screen, kEventResize takes the new size and repaints all,
// kEventResume sets raw mode again and repaints all; other bits are ignored. A service
// that handles further bits passes these on to it (event_service()).
//
// Keys typed during start-up, before raw mode, are taken as typed (terminal_input.h).
//
// Without a terminal the run is headless: the screen lives in memory only and the keys
// are standard input's bytes.
//
// A terminal that exists but cannot be set up is a start-up failure: the constructor
// throws RunEnd(Ending::StartupFailure, msg::init_failed), with the terminal as it
// was and no console installed.
#pragma once

#include <memory>

namespace puntamov {

struct SessionOptions {
  static constexpr int kOpenTty = -1;     // open the controlling terminal, if any
  static constexpr int kNoTerminal = -2;  // run headless whatever there is

  int tty_fd = kOpenTty;  // or the terminal to use (not closed by the session)
  int stdin_fd = 0;       // standard input, to tell whether it is the terminal
  int stdout_fd = 1;      // standard output, likewise
};

class ConsoleSession {
 public:
  ConsoleSession();
  explicit ConsoleSession(const SessionOptions& options);
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

  // Whether the session runs on a terminal (false: headless).
  bool has_terminal() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace puntamov

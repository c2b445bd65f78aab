// The process signals of a terminal run, and the last-resort restore of the terminal.
//
// Whatever ends the process (a kill, a hang-up, a crash, abort, an exception nobody
// caught), the operator's terminal must not be left in raw mode with a hidden cursor.
// install() precomputes everything such a restore needs, so that the signal handlers
// only make async-signal-safe calls: write() of prepared bytes and tcsetattr() of the
// saved modes. Every signal whose default action ends the process is caught this way
// (TERM, HUP, QUIT, USR1, USR2, ALRM, VTALRM, PROF, XCPU, XFSZ, IO, PWR, STKFLT, the
// real-time signals, and the faults SEGV, BUS, FPE, ILL, TRAP, SYS, ABRT), except one
// that was ignored at start: the handler gives the terminal back, ends a begun line so
// that the shell's message starts on a fresh one, and lets the signal end the process
// as it would have (the default action, so the shell sees the signal). SIGKILL cannot
// be caught; "stty sane; tput cnorm" mends the terminal after it. The other signals
// only post events or write one byte to the wake pipe of the input thread, which acts
// on them:
//   SIGINT   a Ctrl+Break typed from outside (kWakeBreak)
//   SIGTSTP  the terminal is given back and the process stops
// SIGPIPE is ignored for the run: a closed pipe on standard output is an error of
// the write, not the end of the process.
//
// The terminal signals, SIGCONT and SIGWINCH, are never handled on the program thread:
// each stands for "something happened" (the process was continued, the window changed
// size), and a resize drag or a script can send them faster than any handler runs, which
// would keep the program thread in its handlers for as long as they come. They are
// blocked on every thread of a terminal run and wait, however many came, as one pending
// signal each, until the input thread takes them from a signalfd (take_terminal_signals):
//   SIGWINCH the terminal changed size (kEventResize)
//   SIGCONT  raw mode again; the program repaints (kEventResume)
// The program acts on the events once, at its next statement boundary or in its wait.
// Should one reach a handler all the same (a thread that does not block them), the
// handler only posts the event and writes kWakeRepaint.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string_view>

namespace puntamov::terminal_signals {

// Bytes written to the input thread's wake pipe.
inline constexpr char kWakeBreak = 'B';    // SIGINT: a break key enters the type-ahead queue
inline constexpr char kWakeRepaint = 'R';  // resize or resume: a waiting reader must repaint
inline constexpr char kWakeTimer = 'T';    // the program runs again: restart the flush timer
inline constexpr char kWakeQuit = 'Q';     // the session ends: the input thread stops

// Takes over the signals for the terminal `tty_fd`, whose modes at start were `saved`
// and whose modes for the run are `raw`. Bytes for SIGINT (and for SIGWINCH and
// SIGCONT, should a handler get them) go to `wake_fd` (the write end of a pipe). Also
// installs a terminate handler that restores the terminal before the process aborts.
// Blocking the terminal signals is the caller's (add_terminal_signals).
void install(int tty_fd, const termios& saved, const termios& raw, int wake_fd);

// The bytes that give the screen back (cursor, shape, autowrap, attributes, keyboard
// modes), as they stand now, and whether they leave the cursor after the start of a
// line; the restore writes the last bytes given. Called by the program thread after
// every frame, so that the cursor ends where the program's cursor was.
void set_leave_bytes(std::string_view bytes, bool mid_line);

// Adds to `set` the signals that the handlers above must get on the program thread:
// a thread the run starts blocks them (the faults, which hit the thread that caused
// them, excepted).
void block_in_other_threads(sigset_t& set);

// Adds SIGCONT and SIGWINCH to `set`: the signals a terminal run blocks on all its
// threads and takes through a signalfd on the input thread.
void add_terminal_signals(sigset_t& set);

// Takes every terminal signal pending on `signal_fd` (a non-blocking signalfd of the
// set above) and acts once on each kind that came, however many of it did: after a
// resume in the foreground the run's raw modes again (unless the terminal has them
// already), then the events kEventResume and kEventResize. Returns the event bits
// posted (0 when nothing was pending). For the input thread.
unsigned take_terminal_signals(int signal_fd);

// From now on a resume (SIGCONT) leaves the terminal's modes alone: the orderly end
// calls it before it gives the terminal back, so that nothing takes it again after.
void disarm();

// Marks the terminal as given back by the orderly path (no later restore writes
// anything) and puts back the signal dispositions and terminate handler found at
// install().
void uninstall();

// Only SIGPIPE ignored, for a run without a terminal; undone by uninstall_headless().
void install_headless();
void uninstall_headless();

}  // namespace puntamov::terminal_signals

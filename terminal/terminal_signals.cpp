#include "terminal/terminal_signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "console/boundary.h"
#include "terminal/posix_io.h"

namespace puntamov::terminal_signals {

namespace {

// Everything the handlers use is plain data prepared beforehand.
int g_tty = -1;
int g_wake = -1;
termios g_saved{};
termios g_raw{};
// True from install() until the terminal has been given back for good.
std::atomic<bool> g_armed{false};

// The leave bytes, double-buffered: the program thread fills the buffer not in use and
// then publishes it, so a handler never reads a half-written one. With them, whether
// they leave the cursor inside a line.
constexpr std::size_t kLeaveMax = 256;
char g_leave[2][kLeaveMax];
std::size_t g_leave_len[2] = {0, 0};
bool g_leave_mid_line[2] = {false, false};
std::atomic<int> g_leave_current{0};

// The signals that the run gives a meaning of its own.
constexpr int kOwnSignals[] = {SIGINT, SIGWINCH, SIGTSTP, SIGCONT, SIGPIPE};
// The signals that end the process by default and that the run has always taken over,
// whatever their disposition at start. Every other signal that ends a process by
// default (below) is taken over only when it was not ignored at start: an ignored
// signal cannot end the run, so there is nothing to restore.
constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                                 SIGSEGV, SIGBUS, SIGFPE,  SIGILL};
constexpr int kOtherFatalSignals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                                      SIGXFSZ, SIGTRAP, SIGSYS,  SIGIO,     SIGPWR,  SIGSTKFLT};
// Faults, which the kernel sends to the thread that caused them: never blocked.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT};

bool g_installed[NSIG];
struct sigaction g_old[NSIG];
std::terminate_handler g_old_terminate = nullptr;
struct sigaction g_old_pipe_headless;

// The process is ending: where a line was begun on the screen, the shell's message
// ("Terminated") goes on the next one.
constexpr std::string_view kFreshLine = "\r\n";

void wake(char byte) {
  if (g_wake >= 0) {
    // A full pipe already holds a wake-up; losing this byte loses nothing but a duplicate.
    [[maybe_unused]] ssize_t n = ::write(g_wake, &byte, 1);
  }
}

bool in_foreground() { return posix_io::in_foreground(g_tty); }

// Gives the terminal back: the screen state first, then the line discipline.
void give_back(bool ending) {
  const int i = g_leave_current.load(std::memory_order_acquire);
  posix_io::write_all(g_tty, std::string_view(g_leave[i], g_leave_len[i]));
  if (ending && g_leave_mid_line[i]) posix_io::write_all(g_tty, kFreshLine);
  ::tcsetattr(g_tty, TCSANOW, &g_saved);
}

// Gives the terminal back for good; only the first call does it.
void restore_for_end() {
  if (!g_armed.exchange(false)) return;
  const int saved_errno = errno;
  // In the background the terminal was given back when the process stopped.
  if (in_foreground()) give_back(true);
  errno = saved_errno;
}

void on_fatal(int sig) {
  restore_for_end();
  // SA_RESETHAND has put back the default action; the signal stays blocked until the
  // handler returns, so the raised one (or the faulting instruction, run again) ends
  // the process the way the signal would have without us.
  ::raise(sig);
}

void on_break(int) {
  const int saved_errno = errno;
  wake(kWakeBreak);
  errno = saved_errno;
}

void on_resize(int) {
  const int saved_errno = errno;
  post_event(kEventResize);
  wake(kWakeRepaint);
  errno = saved_errno;
}

void on_stop(int) {
  const int saved_errno = errno;
  // Stopped again while in the background, the terminal is the shell's already: its
  // modes are not ours to set (and setting them from there would stop us first).
  if (g_armed.load() && in_foreground()) give_back(false);
  ::raise(SIGSTOP);
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  post_event(kEventResume);
  wake(kWakeRepaint);
  errno = saved_errno;
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Continued: the shell (or a stop) may have given the terminal other modes. Raw mode
// only in the foreground: a background process that sets the modes is stopped again by
// the terminal; the next SIGCONT, from fg, comes back here. Modes the terminal has
// already are not set again.
void resume_raw_mode() {
  if (!g_armed.load() || !in_foreground()) return;
  termios now{};
  if (::tcgetattr(g_tty, &now) == 0 && same_modes(now, g_raw)) return;
  ::tcsetattr(g_tty, TCSANOW, &g_raw);
}

void on_terminate() {
  restore_for_end();
  if (g_old_terminate != nullptr) g_old_terminate();  // prints what was thrown, aborts
  std::abort();
}

void set_handler(int sig, void (*handler)(int), int flags, struct sigaction* old) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  ::sigaction(sig, &sa, old);
}

// Takes `sig` over; remembers what it was so that uninstall() can put it back.
void take(int sig, void (*handler)(int), int flags) {
  if (sig <= 0 || sig >= NSIG || g_installed[sig]) return;
  g_installed[sig] = true;
  set_handler(sig, handler, flags, &g_old[sig]);
}

// Takes over a signal that ends the process by default, unless it is ignored.
void take_if_not_ignored(int sig) {
  struct sigaction now;
  if (::sigaction(sig, nullptr, &now) != 0) return;  // not a signal here
  if (now.sa_handler == SIG_IGN && !(now.sa_flags & SA_SIGINFO)) return;
  take(sig, on_fatal, SA_RESETHAND);
}

template <typename F>
void for_each_other_fatal_signal(F f) {
  for (int sig : kOtherFatalSignals) f(sig);
  // The real-time signals the C library leaves to programs end a process by default.
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

}  // namespace

void install(int tty_fd, const termios& saved, const termios& raw, int wake_fd) {
  g_tty = tty_fd;
  g_wake = wake_fd;
  g_saved = saved;
  g_raw = raw;
  g_leave_len[0] = g_leave_len[1] = 0;
  g_armed.store(true);

  for (int sig : kFatalSignals) take(sig, on_fatal, SA_RESETHAND);
  for_each_other_fatal_signal(take_if_not_ignored);
  take(SIGINT, on_break, SA_RESTART);
  take(SIGWINCH, on_resize, SA_RESTART);
  take(SIGTSTP, on_stop, SA_RESTART);
  take(SIGCONT, on_continue, SA_RESTART);
  take(SIGPIPE, SIG_IGN, 0);
  g_old_terminate = std::set_terminate(on_terminate);
}

void block_in_other_threads(sigset_t& set) {
  for (int sig : kOwnSignals) sigaddset(&set, sig);
  for (int sig : kFatalSignals) sigaddset(&set, sig);
  for_each_other_fatal_signal([&](int sig) { sigaddset(&set, sig); });
  for (int sig : kFaultSignals) sigdelset(&set, sig);
}

void add_terminal_signals(sigset_t& set) {
  sigaddset(&set, SIGCONT);
  sigaddset(&set, SIGWINCH);
}

unsigned take_terminal_signals(int signal_fd) {
  // One read takes what is pending now: at most one of each, however many were sent.
  // Reading on until none is left would never end while the signals keep coming.
  bool resumed = false, resized = false;
  signalfd_siginfo info[4];
  const ssize_t n = ::read(signal_fd, info, sizeof info);
  for (std::size_t i = 0; n > 0 && i < static_cast<std::size_t>(n) / sizeof info[0]; ++i) {
    resumed = resumed || info[i].ssi_signo == SIGCONT;
    resized = resized || info[i].ssi_signo == SIGWINCH;
  }
  unsigned bits = 0;
  if (resumed) {
    resume_raw_mode();
    bits |= kEventResume;
  }
  if (resized) bits |= kEventResize;
  if (bits != 0) post_event(bits);
  return bits;
}

void set_leave_bytes(std::string_view bytes, bool mid_line) {
  if (bytes.size() > kLeaveMax) return;  // keep the last bytes that fit
  const int next = 1 - g_leave_current.load(std::memory_order_relaxed);
  std::memcpy(g_leave[next], bytes.data(), bytes.size());
  g_leave_len[next] = bytes.size();
  g_leave_mid_line[next] = mid_line;
  g_leave_current.store(next, std::memory_order_release);
}

void disarm() { g_armed.store(false); }

void uninstall() {
  g_armed.store(false);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (!g_installed[sig]) continue;
    ::sigaction(sig, &g_old[sig], nullptr);
    g_installed[sig] = false;
  }
  std::set_terminate(g_old_terminate);
  g_old_terminate = nullptr;
  g_wake = -1;
  g_tty = -1;
}

void install_headless() { set_handler(SIGPIPE, SIG_IGN, 0, &g_old_pipe_headless); }
void uninstall_headless() { ::sigaction(SIGPIPE, &g_old_pipe_headless, nullptr); }

}  // namespace puntamov::terminal_signals

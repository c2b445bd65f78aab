#include "terminal/terminal_signals.h"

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
// then publishes it, so a handler never reads a half-written one.
constexpr std::size_t kLeaveMax = 256;
char g_leave[2][kLeaveMax];
std::size_t g_leave_len[2] = {0, 0};
std::atomic<int> g_leave_current{0};

constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGABRT,
                                 SIGSEGV, SIGBUS, SIGFPE,  SIGILL};
constexpr int kOtherSignals[] = {SIGINT, SIGWINCH, SIGTSTP, SIGCONT, SIGPIPE};
constexpr int kSignalCount =
    sizeof kFatalSignals / sizeof kFatalSignals[0] + sizeof kOtherSignals / sizeof kOtherSignals[0];
struct sigaction g_old[kSignalCount];
std::terminate_handler g_old_terminate = nullptr;
struct sigaction g_old_pipe_headless;

void wake(char byte) {
  if (g_wake >= 0) {
    // A full pipe already holds a wake-up; losing this byte loses nothing but a duplicate.
    [[maybe_unused]] ssize_t n = ::write(g_wake, &byte, 1);
  }
}

// Gives the terminal back: the screen state first, then the line discipline.
void give_back() {
  const int i = g_leave_current.load(std::memory_order_acquire);
  posix_io::write_all(g_tty, std::string_view(g_leave[i], g_leave_len[i]));
  ::tcsetattr(g_tty, TCSANOW, &g_saved);
}

void on_fatal(int sig) {
  restore_now();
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

bool in_foreground() { return posix_io::in_foreground(g_tty); }

void on_stop(int) {
  const int saved_errno = errno;
  // Stopped again while in the background, the terminal is the shell's already: its
  // modes are not ours to set (and setting them from there would stop us first).
  if (g_armed.load() && in_foreground()) give_back();
  ::raise(SIGSTOP);
  errno = saved_errno;
}

void on_continue(int) {
  const int saved_errno = errno;
  // Raw mode only in the foreground: a background process that sets the modes is
  // stopped again by the terminal; the next SIGCONT, from fg, comes back here.
  if (g_armed.load() && in_foreground()) ::tcsetattr(g_tty, TCSANOW, &g_raw);
  post_event(kEventResume);
  wake(kWakeRepaint);
  errno = saved_errno;
}

void on_terminate() {
  restore_now();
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

}  // namespace

void install(int tty_fd, const termios& saved, const termios& raw, int wake_fd) {
  g_tty = tty_fd;
  g_wake = wake_fd;
  g_saved = saved;
  g_raw = raw;
  g_leave_len[0] = g_leave_len[1] = 0;
  g_armed.store(true);

  int k = 0;
  for (int sig : kFatalSignals) set_handler(sig, on_fatal, SA_RESETHAND, &g_old[k++]);
  set_handler(SIGINT, on_break, SA_RESTART, &g_old[k++]);
  set_handler(SIGWINCH, on_resize, SA_RESTART, &g_old[k++]);
  set_handler(SIGTSTP, on_stop, SA_RESTART, &g_old[k++]);
  set_handler(SIGCONT, on_continue, SA_RESTART, &g_old[k++]);
  set_handler(SIGPIPE, SIG_IGN, 0, &g_old[k++]);
  g_old_terminate = std::set_terminate(on_terminate);
}

void set_leave_bytes(std::string_view bytes) {
  if (bytes.size() > kLeaveMax) return;  // keep the last bytes that fit
  const int next = 1 - g_leave_current.load(std::memory_order_relaxed);
  std::memcpy(g_leave[next], bytes.data(), bytes.size());
  g_leave_len[next] = bytes.size();
  g_leave_current.store(next, std::memory_order_release);
}

void restore_now() {
  if (!g_armed.exchange(false)) return;
  const int saved_errno = errno;
  // In the background the terminal was given back when the process stopped.
  if (in_foreground()) give_back();
  errno = saved_errno;
}

void uninstall() {
  g_armed.store(false);
  int k = 0;
  for (int sig : kFatalSignals) ::sigaction(sig, &g_old[k++], nullptr);
  for (int sig : kOtherSignals) ::sigaction(sig, &g_old[k++], nullptr);
  std::set_terminate(g_old_terminate);
  g_old_terminate = nullptr;
  g_wake = -1;
  g_tty = -1;
}

void install_headless() { set_handler(SIGPIPE, SIG_IGN, 0, &g_old_pipe_headless); }
void uninstall_headless() { ::sigaction(SIGPIPE, &g_old_pipe_headless, nullptr); }

}  // namespace puntamov::terminal_signals

// The console session: the terminal taken over for the run and given back at its end.
#include "terminal/session.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/boundary.h"
#include "console/console.h"
#include "console/key_trap.h"
#include "errors/ending.h"
#include "errors/messages.h"
#include "errors/run_error.h"
#include "terminal/posix_io.h"
#include "terminal/render.h"
#include "terminal/stdin_keys.h"
#include "terminal/terminal_input.h"
#include "terminal/terminal_signals.h"
#include "terminal/type_ahead.h"

namespace puntamov {

namespace {

// Events that a program waiting for a key still acts on: the screen must be repainted
// even while nobody runs a statement.
constexpr unsigned kRepaintEvents = kEventResize | kEventResume;

// Whether `fd` is the terminal `tty` itself (another descriptor of the same device).
bool is_terminal(int fd, int tty) {
  if (!::isatty(fd)) return false;
  struct stat a, b;
  if (::fstat(fd, &a) == 0 && ::fstat(tty, &b) == 0 && a.st_rdev == b.st_rdev) return true;
  // An opened /dev/tty has a device number of its own, never the terminal's: then the
  // descriptor is our terminal when both name the controlling terminal of this session.
  return ::tcgetsid(fd) != -1 && ::tcgetsid(tty) != -1;
}

// The terminal that standard input and output both are, when the process has no
// controlling terminal (started by setsid, say): a descriptor of its own on it, or -1.
int shared_terminal(int stdin_fd, int stdout_fd) {
  if (!::isatty(stdin_fd) || !::isatty(stdout_fd)) return -1;
  struct stat in, out;
  if (::fstat(stdin_fd, &in) != 0 || ::fstat(stdout_fd, &out) != 0 || in.st_rdev != out.st_rdev)
    return -1;
  // Opened anew, as /dev/tty would be, and never made the controlling terminal; where
  // that is refused, standard output itself serves.
  char path[64];
  if (::ttyname_r(stdout_fd, path, sizeof path) == 0) {
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return fd;
  }
  return ::fcntl(stdout_fd, F_DUPFD_CLOEXEC, 3);
}

// The line discipline for the run: every byte reaches the key decoder at once and
// unchanged (Ctrl-C, Ctrl-S, Ctrl-Z, Ctrl-V, Ctrl-\ and CR are keys of the line editor),
// nothing is echoed, and output goes out unchanged because the renderer places every
// character itself.
termios raw_modes(const termios& saved) {
  termios raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP | INPCK);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN | ICANON | ECHO);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;  // the input thread polls first, so a read never waits
  raw.c_cc[VTIME] = 0;
  return raw;
}

}  // namespace

struct ConsoleSession::Impl {
  class TerminalBackend : public Backend {
   public:
    explicit TerminalBackend(Impl& impl) : impl_(impl) {}
    void present(Screen& s) override { impl_.present(s); }
    void wait_for_activity() override { impl_.wait_for_activity(); }

   private:
    Impl& impl_;
  };

  // Line keys from the terminal's type-ahead queue.
  class TerminalKeys : public KeySource {
   public:
    explicit TerminalKeys(Impl& impl) : impl_(impl) {}
    std::optional<Key> next_key() override { return impl_.next_key(); }
    std::vector<Key> take_waiting(std::size_t max) override { return impl_.queue.take(max); }
    // Keys still in the terminal's own buffer, not yet read by the input thread, were
    // typed ahead as well.
    void discard_typed_ahead() override {
      ::tcflush(impl_.tty, TCIFLUSH);
      impl_.queue.clear();
    }
    void wait_any_key() override { (void)impl_.next_key(); }

   private:
    Impl& impl_;
  };

  explicit Impl(int stdin_fd) : stdin_keys(stdin_fd) {}

  // Sends what changed; `waiting`: the program is about to wait, and the terminal's
  // cursor shows or hides as its own does.
  void present(Screen& s, bool waiting = false);
  void give_back();
  bool in_foreground() const;
  void take_again();
  void act_on_events(unsigned bits);
  // The event service of the statement boundary; `context` is the session.
  static void on_boundary_events(void* context, unsigned bits);
  void take_size();
  // The terminal signals reach the input thread's signalfd, never this thread, whose
  // work a storm of them would otherwise hold up; unblocked again at the end.
  void block_terminal_signals();
  void unblock_terminal_signals();
  std::optional<Key> next_key();
  void wait_for_activity();

  bool terminal = false;
  int tty = -1;
  bool own_tty = false;
  termios saved{};
  termios raw{};
  bool given_back = false;
  // Resumed in the background (the shell's "bg"): the terminal is the shell's until the
  // process is in the foreground again, so nothing is drawn and no mode is set.
  bool away = false;
  bool signals_installed = false;
  bool signals_blocked = false;
  sigset_t blocked_here{};  // the terminal signals this thread blocked for the run

  StdinKeys stdin_keys;
  TypeAhead queue;
  std::optional<TerminalInput> input;
  Renderer renderer;
  std::string out;    // the frame being built; kept to reuse its storage
  std::string leave;  // the leave bytes after that frame; kept likewise
  TerminalBackend backend{*this};
  TerminalKeys keys{*this};
};

bool ConsoleSession::Impl::in_foreground() const { return posix_io::in_foreground(tty); }

// Back in the foreground after a stop: the shell may have changed the modes and drawn
// over the screen meanwhile. The next frame repaints everything.
void ConsoleSession::Impl::take_again() {
  away = false;
  ::tcsetattr(tty, TCSADRAIN, &raw);
  posix_io::write_all(tty, Renderer::enter_bytes());
  take_size();  // also invalidates what the renderer knew of the terminal
  renderer.entered();
}

void ConsoleSession::Impl::present(Screen& s, bool waiting) {
  if (given_back) return;
  if (away) {
    // Brought to the foreground without a resume to tell us (a shell that continued
    // a running job): take the terminal the moment it is ours again.
    if (!in_foreground()) return;
    take_again();  // the next frame repaints everything
  }
  // A running program flushes every 20 ms whether or not it printed: the renderer sends
  // nothing for a screen it has seen, after one comparison of its version.
  out.clear();
  renderer.frame(s, out, waiting);
  if (out.empty()) return;
  posix_io::write_all(tty, out);
  // Should the process die before the orderly end, its terminal is given back with the
  // cursor where this frame left the program's cursor (inside the clipped view on a
  // small terminal).
  renderer.leave_bytes_in_view(s, leave);
  terminal_signals::set_leave_bytes(leave, renderer.leaves_mid_line(s));
}

void ConsoleSession::Impl::give_back() {
  if (!terminal || given_back) return;
  given_back = true;
  // Away in the background the terminal was given back when the process stopped; it
  // is the shell's now, and setting modes from the background would stop us again.
  if (away && !in_foreground()) return;
  posix_io::write_all(tty, renderer.leave_bytes_in_view(screen()));
  ::tcsetattr(tty, TCSADRAIN, &saved);
}

void ConsoleSession::Impl::take_size() {
  winsize ws{};
  int rows = 0, cols = 0;
  if (::ioctl(tty, TIOCGWINSZ, &ws) == 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  // A terminal that does not know its size (a serial line, a fresh pseudo-terminal)
  // says 0x0; show the screen as if it fitted rather than not at all.
  if (rows == 0 || cols == 0) {
    rows = Screen::kRows;
    cols = Screen::kCols;
  }
  renderer.resize(rows, cols);
}

void ConsoleSession::Impl::block_terminal_signals() {
  if (!input || !input->takes_terminal_signals()) return;
  sigset_t terminal_set, before;
  sigemptyset(&terminal_set);
  terminal_signals::add_terminal_signals(terminal_set);
  if (::pthread_sigmask(SIG_BLOCK, &terminal_set, &before) != 0) return;
  // Only what this thread did not block already is unblocked at the end.
  sigemptyset(&blocked_here);
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&terminal_set, sig) == 1 && sigismember(&before, sig) == 0)
      sigaddset(&blocked_here, sig);
  signals_blocked = true;
}

void ConsoleSession::Impl::unblock_terminal_signals() {
  if (!signals_blocked) return;
  signals_blocked = false;
  ::pthread_sigmask(SIG_UNBLOCK, &blocked_here, nullptr);
}

void ConsoleSession::Impl::act_on_events(unsigned bits) {
  if (given_back) return;
  bool repaint = false;
  if (bits & kEventResume) {
    // Continued in the background, the terminal stays the shell's: no modes, no
    // drawing (a later resume in the foreground, or the first frame there, takes it).
    if (!in_foreground()) {
      away = true;
      return;
    }
    take_again();
    repaint = true;
  }
  if (bits & kEventResize) take_size();
  if (repaint || (bits & kEventResize)) renderer.invalidate();
  if (bits & (kEventFlushDue | kEventResize | kEventResume)) present(screen());
}

std::optional<Key> ConsoleSession::Impl::next_key() {
  if (std::vector<Key> now = queue.take(1); !now.empty()) return now.front();
  // The program waits for the operator: the screen must show everything first.
  present(screen(), true);
  for (;;) {
    if (std::optional<Key> key = queue.wait_key()) return key;
    // Woken without a key: the terminal was resized or the process resumed, or it hung
    // up and no key can come any more.
    const unsigned bits = take_events(kRepaintEvents);
    if (bits != 0) act_on_events(bits);
    if (queue.input_ended()) return std::nullopt;
  }
}

// The input thread wakes the event waiters after it has latched a press (the key hook
// has set the activity event by then) and after a resize or a resume (the signal handler
// has posted its event first), and after a hang-up (kEventInputEnded). Other events (a
// due flush) change nothing for a program that does not read the keyboard: it sleeps on.
// A terminal that hung up can latch no key any more: the wait ends as line input ends at
// the end of its input.
void ConsoleSession::Impl::wait_for_activity() {
  present(screen(), true);
  while ((pending_events() & (kEventKeyActivity | kRepaintEvents)) == 0) {
    if (queue.input_ended()) raise_error(err::kInputPastEnd);
    wait_for_events(kEventKeyActivity | kRepaintEvents | kEventInputEnded);
  }
}

void ConsoleSession::Impl::on_boundary_events(void* context, unsigned bits) {
  auto* session = static_cast<Impl*>(context);
  session->act_on_events(bits);
  // Taking the flush event keeps the flush timer going: the program is running.
  if ((bits & kEventFlushDue) && session->input) session->input->flush_taken();
}

ConsoleSession::ConsoleSession() : ConsoleSession(SessionOptions{}) {}

ConsoleSession::ConsoleSession(const SessionOptions& options)
    : impl_(std::make_unique<Impl>(options.stdin_fd)) {
  Impl& m = *impl_;
  if (options.tty_fd == SessionOptions::kOpenTty) {
    m.tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    // No controlling terminal, but the operator's terminal on standard input and output:
    // that is the console all the same.
    if (m.tty < 0) m.tty = shared_terminal(options.stdin_fd, options.stdout_fd);
    m.own_tty = m.tty >= 0;
  } else if (options.tty_fd >= 0) {
    m.tty = options.tty_fd;
  }

  ConsoleSetup setup;
  if (m.tty < 0) {
    // Headless: no terminal to show the screen on or to read keys from.
    terminal_signals::install_headless();
    setup.keys = &m.stdin_keys;
    setup.stdin_redirected = !::isatty(options.stdin_fd);
    setup.stdout_redirected = !::isatty(options.stdout_fd);
    set_console(setup);
    return;
  }

  // From here on every failure gives the terminal back as it was and ends the run.
  auto fail = [&]() {
    if (m.input) m.input->stop();
    set_key_hook(nullptr, nullptr);
    if (m.terminal) ::tcsetattr(m.tty, TCSADRAIN, &m.saved);
    if (m.signals_installed) terminal_signals::uninstall();
    m.unblock_terminal_signals();
    if (m.own_tty) ::close(m.tty);
    // Nothing of this session may stay installed: its parts are destroyed with it.
    set_console(ConsoleSetup{});
    throw RunEnd(Ending::StartupFailure, msg::init_failed);
  };

  if (::tcgetattr(m.tty, &m.saved) != 0) fail();
  m.raw = raw_modes(m.saved);
  m.input.emplace(m.tty, m.queue);
  if (!m.input->ok()) fail();
  // The handlers first: a signal that comes right after raw mode is set must find them.
  terminal_signals::install(m.tty, m.saved, m.raw, m.input->wake_fd());
  m.signals_installed = true;
  m.block_terminal_signals();
  if (::tcsetattr(m.tty, TCSADRAIN, &m.raw) != 0) fail();
  m.terminal = true;
  // What waits in the terminal's queue now was typed during start-up, under the old modes.
  if (int queued = 0; ::ioctl(m.tty, FIONREAD, &queued) == 0 && queued > 0)
    m.input->set_typed_ahead(static_cast<std::size_t>(queued), m.saved);
  // The key hook is in place before the first key is read; it traps nothing until the
  // program arms a key.
  set_key_hook(key_hook, &runtime());
  if (!m.input->start()) fail();

  set_event_service(Impl::on_boundary_events, &m);
  m.out = Renderer::enter_bytes();
  posix_io::write_all(m.tty, m.out);
  terminal_signals::set_leave_bytes(Renderer::leave_bytes(screen()), screen().column() > 1);
  m.take_size();
  m.renderer.entered();

  const bool stdin_is_terminal = is_terminal(options.stdin_fd, m.tty);
  setup.backend = &m.backend;
  setup.keys = stdin_is_terminal ? static_cast<KeySource*>(&m.keys) : &m.stdin_keys;
  setup.stdin_redirected = !stdin_is_terminal;
  setup.stdout_redirected = !is_terminal(options.stdout_fd, m.tty);
  set_console(setup);
}

ConsoleSession::~ConsoleSession() {
  Impl& m = *impl_;
  if (m.terminal) {
    m.present(screen());
    // The input thread goes first, so that no key meant for the shell is read after the
    // terminal has been given back.
    m.input->stop();
    set_key_hook(nullptr, nullptr);
    // No resume may set raw mode again once the terminal is given back.
    terminal_signals::disarm();
    m.give_back();
    terminal_signals::uninstall();
    m.unblock_terminal_signals();
    set_event_service(nullptr, nullptr);
    if (m.own_tty) ::close(m.tty);
  } else {
    terminal_signals::uninstall_headless();
  }
  set_console(ConsoleSetup{});
}

bool ConsoleSession::has_terminal() const { return impl_->terminal; }

}  // namespace puntamov

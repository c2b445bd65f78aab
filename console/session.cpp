// The console session: the terminal taken over for the run and given back at its end.
#include "console/session.h"

#include <fcntl.h>
#include <poll.h>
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
#include "console/render.h"
#include "console/stdin_keys.h"
#include "console/terminal_input.h"
#include "console/terminal_signals.h"
#include "console/type_ahead.h"
#include "errors/ending.h"
#include "errors/messages.h"

namespace puntamov {

namespace {

// Events that a program waiting for a key still acts on: the screen must be repainted
// even while nobody runs a statement.
constexpr unsigned kRepaintEvents = kEventResize | kEventResume;

// Sends all the bytes. A terminal that is slow to take them (a non-blocking descriptor
// that reports EAGAIN) is waited for rather than losing part of a frame; a terminal that
// is gone (EIO after a hang-up) gets nothing more.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      if (::poll(&p, 1, -1) < 0 && errno != EINTR) return;
    } else {
      return;
    }
  }
}

// Whether `fd` is the terminal `tty` itself (another descriptor of the same device).
bool is_terminal(int fd, int tty) {
  if (!::isatty(fd)) return false;
  struct stat a, b;
  if (::fstat(fd, &a) == 0 && ::fstat(tty, &b) == 0 && a.st_rdev == b.st_rdev) return true;
  // An opened /dev/tty has a device number of its own, never the terminal's: then the
  // descriptor is our terminal when both name the controlling terminal of this session.
  return ::tcgetsid(fd) != -1 && ::tcgetsid(tty) != -1;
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
    void present(Screen& s) override { impl_.present(s, false); }
    void restore() override { impl_.give_back(); }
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

  void present(Screen& s, bool force);
  void give_back();
  bool in_foreground() const;
  void take_again();
  void service(unsigned bits);
  void take_size();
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

  StdinKeys stdin_keys;
  TypeAhead queue;
  std::optional<TerminalInput> input;
  Renderer renderer;
  std::string out;  // the frame being built; kept to reuse its storage
  std::uint64_t shown_version = 0;
  TerminalBackend backend{*this};
  TerminalKeys keys{*this};
};

ConsoleSession::Impl* ConsoleSession::active_ = nullptr;

// Whether the terminal is ours to draw on and to set modes of. A terminal that is not
// the controlling one has no foreground to be out of.
bool ConsoleSession::Impl::in_foreground() const {
  const pid_t fg = ::tcgetpgrp(tty);
  return fg < 0 || fg == ::getpgrp();
}

// Back in the foreground after a stop: the shell may have changed the modes and drawn
// over the screen meanwhile. The next frame repaints everything.
void ConsoleSession::Impl::take_again() {
  away = false;
  ::tcsetattr(tty, TCSADRAIN, &raw);
  write_all(tty, Renderer::enter_bytes());
  take_size();  // also invalidates what the renderer knew of the terminal
}

void ConsoleSession::Impl::present(Screen& s, bool force) {
  if (given_back) return;
  if (away) {
    // Brought to the foreground without a resume to tell us (a shell that continued
    // a running job): take the terminal the moment it is ours again.
    if (!in_foreground()) return;
    take_again();
    force = true;
  }
  // A running program flushes every 20 ms whether or not it printed: an unchanged
  // screen must cost one comparison.
  if (!force && s.version() == shown_version) return;
  out.clear();
  renderer.frame(s, out);
  shown_version = s.version();
  if (out.empty()) return;
  write_all(tty, out);
  // Should the process die before the orderly end, its terminal is given back with the
  // cursor where this frame left the program's cursor (inside the clipped view on a
  // small terminal).
  terminal_signals::set_leave_bytes(renderer.leave_bytes_in_view(s));
}

void ConsoleSession::Impl::give_back() {
  if (!terminal || given_back) return;
  given_back = true;
  // Away in the background the terminal was given back when the process stopped; it
  // is the shell's now, and setting modes from the background would stop us again.
  if (away && !in_foreground()) return;
  write_all(tty, renderer.leave_bytes_in_view(screen()));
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

void ConsoleSession::Impl::service(unsigned bits) {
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
  if (bits & (kEventFlushDue | kEventResize | kEventResume))
    present(screen(), repaint || (bits & kEventResize));
}

std::optional<Key> ConsoleSession::Impl::next_key() {
  if (std::vector<Key> now = queue.take(1); !now.empty()) return now.front();
  // The program waits for the operator: the screen must show everything first.
  present(screen(), false);
  for (;;) {
    if (std::optional<Key> key = queue.wait_key()) return key;
    // Woken without a key: the terminal was resized or the process resumed, or it hung
    // up and no key can come any more.
    const unsigned bits = detail::g_events.fetch_and(~kRepaintEvents) & kRepaintEvents;
    if (bits != 0) service(bits);
    if (queue.input_ended()) return std::nullopt;
  }
}

// The input thread wakes the queue's waiter after it has latched a press (the key hook
// has set the activity event by then) and after a resize or a resume (the signal handler
// has posted its event first), so checking the events before each sleep loses no wake-up.
// Other wake-ups (a key for the queue, the end of the input) change nothing for a program
// that does not read the keyboard: it sleeps on.
void ConsoleSession::Impl::wait_for_activity() {
  present(screen(), false);
  while ((detail::g_events.load(std::memory_order_acquire) & (kEventKeyActivity | kRepaintEvents)) ==
         0)
    queue.wait_wake();
}

void service_terminal_events(unsigned bits) {
  ConsoleSession::Impl* session = ConsoleSession::active_;
  if (session == nullptr) return;
  session->service(bits);
  // Taking the flush event keeps the flush timer going: the program is running.
  if ((bits & kEventFlushDue) && session->input) session->input->flush_taken();
}

ConsoleSession::ConsoleSession() : ConsoleSession(SessionOptions{}) {}

ConsoleSession::ConsoleSession(const SessionOptions& options)
    : impl_(std::make_unique<Impl>(options.stdin_fd)) {
  Impl& m = *impl_;
  if (options.tty_fd == SessionOptions::kOpenTty) {
    m.tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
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
    set_key_hook(nullptr);
    if (m.terminal) ::tcsetattr(m.tty, TCSADRAIN, &m.saved);
    if (m.signals_installed) terminal_signals::uninstall();
    if (m.own_tty) ::close(m.tty);
    // Nothing of this session may stay installed: its parts are destroyed with it.
    set_console(ConsoleSetup{});
    throw RunEnd(Ending::StartupFailure, {}, msg::init_failed);
  };

  if (::tcgetattr(m.tty, &m.saved) != 0) fail();
  m.raw = raw_modes(m.saved);
  m.input.emplace(m.tty, m.queue);
  if (!m.input->ok()) fail();
  // The handlers first: a signal that comes right after raw mode is set must find them.
  terminal_signals::install(m.tty, m.saved, m.raw, m.input->wake_fd());
  m.signals_installed = true;
  if (::tcsetattr(m.tty, TCSADRAIN, &m.raw) != 0) fail();
  m.terminal = true;
  // The key hook is in place before the first key is read; it traps nothing until the
  // program arms a key.
  set_key_hook(key_hook);
  if (!m.input->start()) fail();

  ConsoleSession::active_ = &m;
  set_event_service(service_terminal_events);
  m.out = Renderer::enter_bytes();
  write_all(m.tty, m.out);
  terminal_signals::set_leave_bytes(Renderer::leave_bytes(screen()));
  m.take_size();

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
    m.present(screen(), false);
    // The input thread goes first, so that no key meant for the shell is read after the
    // terminal has been given back.
    m.input->stop();
    set_key_hook(nullptr);
    m.give_back();
    terminal_signals::uninstall();
    set_event_service(nullptr);
    ConsoleSession::active_ = nullptr;
    if (m.own_tty) ::close(m.tty);
  } else {
    terminal_signals::uninstall_headless();
  }
  set_console(ConsoleSetup{});
}

bool ConsoleSession::has_terminal() const { return impl_->terminal; }

}  // namespace puntamov

// The console session on a pseudo-terminal: the line discipline it sets and gives back
// on every way out, keys from the terminal, what it sends to the screen, and the flush
// timer that must sleep when the program does.
#include "terminal/session.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "console/boundary.h"
#include "console/console.h"
#include "console/key_trap.h"
#include "errors/ending.h"
#include "errors/messages.h"
#include "errors/run_error.h"
#include "terminal/terminal_input.h"

namespace puntamov {
namespace {

using namespace std::chrono_literals;

// Forgets the keys a test typed, so that the next case starts with none waiting.
void keys_seen_so_far(KeySource& keys) {
  std::this_thread::sleep_for(20ms);
  keys.take_waiting(100);
}

// A pseudo-terminal of 25 rows by 80 columns in its default (cooked) modes.
struct Pty {
  int master = -1;
  int slave = -1;
  termios cooked{};

  Pty() {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
      ADD_FAILURE() << "openpty failed";
      return;
    }
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    ::tcgetattr(slave, &cooked);
  }
  ~Pty() {
    ::close(slave);
    if (master >= 0) ::close(master);
  }

  SessionOptions options() const {
    SessionOptions o;
    o.tty_fd = slave;
    o.stdin_fd = slave;
    o.stdout_fd = slave;
    return o;
  }

  // Everything the program sent, until the terminal has been quiet for `quiet`.
  std::string drain(std::chrono::milliseconds quiet = 100ms) const {
    std::string got;
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0) return got;
      char buf[4096];
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) return got;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }

  void type(std::string_view bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  termios modes() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return t;
  }
};

// The modes the session changes, compared as a whole.
void expect_same_modes(const termios& got, const termios& want) {
  EXPECT_EQ(got.c_iflag, want.c_iflag);
  EXPECT_EQ(got.c_oflag, want.c_oflag);
  EXPECT_EQ(got.c_lflag, want.c_lflag);
  EXPECT_EQ(got.c_cflag, want.c_cflag);
  EXPECT_EQ(got.c_cc[VMIN], want.c_cc[VMIN]);
  EXPECT_EQ(got.c_cc[VTIME], want.c_cc[VTIME]);
}

// A resize or a resume sent to the process: the input thread takes it and posts its
// event. Waits for that event (left pending for the next boundary), with a limit far
// above the time it takes.
bool signal_and_await(int sig, unsigned event) {
  if (::kill(::getpid(), sig) != 0) return false;
  const auto end = std::chrono::steady_clock::now() + 10s;
  while ((pending_events() & event) == 0) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

bool is_raw(const termios& t) {
  return (t.c_lflag & (ISIG | IEXTEN | ICANON | ECHO)) == 0 && (t.c_iflag & (IXON | ICRNL)) == 0;
}

TEST(Session, SetsRawModesForTheRunAndGivesTheOldOnesBack) {
  Pty pty;
  {
    ConsoleSession session(pty.options());
    ASSERT_TRUE(session.has_terminal());
    const termios t = pty.modes();
    EXPECT_TRUE(is_raw(t));
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    EXPECT_NE(console().backend, nullptr);
    pty.drain(20ms);
  }
  expect_same_modes(pty.modes(), pty.cooked);
  EXPECT_EQ(console().backend, nullptr);
}

TEST(Session, GivesTheModesBackWhenTheProgramBodyThrows) {
  Pty pty;
  try {
    ConsoleSession session(pty.options());
    ASSERT_TRUE(is_raw(pty.modes()));
    raise_error(53);
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), 53);
  }
  expect_same_modes(pty.modes(), pty.cooked);
}

TEST(Session, TellsWhetherStandardInputAndOutputAreTheTerminal) {
  Pty pty;
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const int null_fd = ::open("/dev/null", O_WRONLY);
  struct Case {
    const char* what;
    int stdin_fd, stdout_fd;
    bool stdin_redirected, stdout_redirected;
  };
  const Case cases[] = {
      {"both the terminal", pty.slave, pty.slave, false, false},
      {"input from a pipe", pipe_fds[0], pty.slave, true, false},
      {"output to a file", pty.slave, null_fd, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionOptions o = pty.options();
    o.stdin_fd = c.stdin_fd;
    o.stdout_fd = c.stdout_fd;
    ConsoleSession session(o);
    EXPECT_EQ(console().stdin_redirected, c.stdin_redirected);
    EXPECT_EQ(console().stdout_redirected, c.stdout_redirected);
    EXPECT_NE(console().backend, nullptr);  // the screen is shown on the terminal anyway
  }
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  ::close(null_fd);
}

TEST(Session, WithStandardInputRedirectedLineKeysAreItsBytes) {
  Pty pty;
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ASSERT_EQ(::write(pipe_fds[1], "7\r", 2), 2);
  ::close(pipe_fds[1]);
  SessionOptions o = pty.options();
  o.stdin_fd = pipe_fds[0];
  ConsoleSession session(o);
  pty.type("x");  // typed at the terminal: not a line key
  EXPECT_EQ(line_keys().next_key(), Key::byte('7'));
  EXPECT_EQ(line_keys().next_key(), Key::byte('\r'));
  EXPECT_EQ(line_keys().next_key(), std::nullopt);
  ::close(pipe_fds[0]);
}

TEST(Session, WithoutATerminalRunsHeadlessOnStandardInput) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ASSERT_EQ(::write(pipe_fds[1], "ab", 2), 2);
  ::close(pipe_fds[1]);
  SessionOptions o;
  o.tty_fd = SessionOptions::kNoTerminal;
  o.stdin_fd = pipe_fds[0];
  ConsoleSession session(o);
  EXPECT_FALSE(session.has_terminal());
  EXPECT_EQ(console().backend, nullptr);
  EXPECT_TRUE(console().stdin_redirected);
  EXPECT_EQ(line_keys().next_key(), Key::byte('a'));
  EXPECT_EQ(line_keys().next_key(), Key::byte('b'));
  EXPECT_EQ(line_keys().next_key(), std::nullopt);
  ::close(pipe_fds[0]);
}

TEST(Session, ATerminalThatCannotBeSetUpIsAStartUpFailure) {
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  SessionOptions o;
  o.tty_fd = pipe_fds[0];  // not a terminal: its modes cannot be read
  try {
    ConsoleSession session(o);
    ADD_FAILURE() << "no start-up failure";
  } catch (const RunEnd& e) {
    EXPECT_EQ(e.how(), Ending::StartupFailure);
    EXPECT_EQ(e.text(), msg::init_failed);
    // Nothing of the failed session stays installed.
    EXPECT_EQ(console().backend, nullptr);
    EXPECT_EQ(console().keys, nullptr);
  }
  set_console(ConsoleSetup{});
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST(Session, KeysTypedAtTheTerminalArriveDecodedAndInOrder) {
  Pty pty;
  ConsoleSession session(pty.options());
  KeySource& keys = line_keys();
  // Ctrl-C and Ctrl-S must be bytes (no signal, no flow control), CR must stay CR.
  pty.type("1\x03\x13\r\x1bOP\x1b[15;2~");
  const Key want[] = {Key::byte('1'),  Key::byte(0x03), Key::byte(0x13),
                      Key::byte('\r'), Key::fn(1),      Key::fn(5, kModShift)};
  for (const Key& w : want) EXPECT_EQ(keys.next_key(), w);

  // A lone Esc is the Esc key once the Esc delay has passed.
  pty.type("\x1b");
  EXPECT_EQ(keys.next_key(), Key::byte(0x1b));

  // Keys typed ahead wait; take_waiting takes no more than asked; discard forgets them.
  pty.type("abc");
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(keys.take_waiting(2), (std::vector<Key>{Key::byte('a'), Key::byte('b')}));
  keys.discard_typed_ahead();
  EXPECT_EQ(keys.take_waiting(10), std::vector<Key>{});
  pty.drain(20ms);
}

// The key hook sits between the terminal and the type-ahead queue: once F1 is armed its
// presses are latched and never reach a reader; before that, and for every other key,
// nothing changes.
TEST(Session, PressesOfArmedKeysAreLatchedAndNeverQueued) {
  runtime().reset();
  Pty pty;
  ConsoleSession session(pty.options());
  KeySource& keys = line_keys();
  pty.type("\x1bOP");
  EXPECT_EQ(keys.next_key(), Key::fn(1)) << "not armed yet: a key like any other";
  arm_key(1);
  pty.type("a\x1bOPb\x1b[1;5Pc\x1bOQ");
  EXPECT_EQ(keys.next_key(), Key::byte('a'));
  EXPECT_EQ(keys.next_key(), Key::byte('b'));
  EXPECT_EQ(keys.next_key(), Key::byte('c'));
  EXPECT_EQ(keys.next_key(), Key::fn(2));
  EXPECT_TRUE(key_latched(1));
  EXPECT_NE(take_events() & kEventKeyActivity, 0u);
  runtime().reset();
  pty.drain(20ms);
}

// A program that only reacts to trapped keys sleeps in wait_for_activity: other keys do
// not wake it for good, a press of an armed key does, and so does a resize.
TEST(Session, TheWaitForActivityEndsWithAPressOrAResizeOnly) {
  runtime().reset();
  Pty pty;
  ConsoleSession session(pty.options());
  arm_key(1);
  take_events();
  using Clock = std::chrono::steady_clock;
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const Case cases[] = {
      {"F1", [&] { pty.type("\x1bOP"); }},
      {"Ctrl+F1", [&] { pty.type("\x1b[1;5P"); }},
      {"a resize", [&] { ::kill(::getpid(), SIGWINCH); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> woken{false};
    std::thread outside([&] {
      std::this_thread::sleep_for(30ms);
      pty.type("xy\x1b[A");  // not armed: the program sleeps on
      std::this_thread::sleep_for(120ms);
      c.act();
      // The wait has no timeout: should the act not end it, F1 and a resize do, so
      // that the test fails instead of hanging.
      for (int i = 0; i < 200 && !woken; ++i) std::this_thread::sleep_for(10ms);
      if (!woken) {
        ADD_FAILURE() << "still asleep 2 s later";
        pty.type("\x1bOP");
        ::kill(::getpid(), SIGWINCH);
      }
    });
    const auto start = Clock::now();
    wait_for_activity();
    const auto woke = Clock::now();
    woken = true;
    outside.join();
    EXPECT_GE(woke - start, 140ms) << "woken before the press";
    take_events();
    keys_seen_so_far(line_keys());
  }
  runtime().reset();
  pty.drain(20ms);
}

TEST(Session, SigintFromOutsideIsATypedBreak) {
  Pty pty;
  ConsoleSession session(pty.options());
  ASSERT_EQ(::raise(SIGINT), 0);
  EXPECT_EQ(line_keys().next_key(), Key::named(kKeyBreak));
  pty.drain(20ms);
}

TEST(Session, AnUnchangedScreenSendsNothing) {
  Pty pty;
  ConsoleSession session(pty.options());
  screen().clear();
  screen().put("Fine ");
  flush_screen();
  EXPECT_NE(pty.drain().find("Fine"), std::string::npos);
  for (int i = 0; i < 1000; ++i) flush_screen();
  EXPECT_EQ(pty.drain(), "");
}

TEST(Session, AResizeRepaintsTheWholeScreen) {
  Pty pty;
  ConsoleSession session(pty.options());
  screen().clear();
  screen().put("Stella");
  flush_screen();
  pty.drain();
  ASSERT_TRUE(signal_and_await(SIGWINCH, kEventResize));
  poll_events();  // the program's next statement boundary
  EXPECT_NE(pty.drain().find("Stella"), std::string::npos);
}

TEST(Session, AProgramWaitingForAKeyStillRepaintsAfterAResize) {
  Pty pty;
  ConsoleSession session(pty.options());
  screen().clear();
  screen().put("Stella");
  flush_screen();
  pty.drain();
  std::atomic<bool> repainted{false};
  std::thread outside([&] {
    std::this_thread::sleep_for(50ms);
    ::kill(::getpid(), SIGWINCH);
    repainted = pty.drain(300ms).find("Stella") != std::string::npos;
    pty.type("x");
  });
  EXPECT_EQ(line_keys().next_key(), Key::byte('x'));
  outside.join();
  EXPECT_TRUE(repainted.load());
}

// Waits up to `limit` for `child` to end; kills it if it does not. Returns its status.
int wait_child(pid_t child, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      ADD_FAILURE() << "the child still waited after " << limit.count() << " ms";
      return status;
    }
    std::this_thread::sleep_for(10ms);
  }
  return status;
}

// Where a terminal of `rows` x `cols` shows its cursor after `out` (1-based).
std::pair<int, int> cursor_after(const std::string& out, int rows, int cols) {
  VTerm* vt = vterm_new(rows, cols);
  vterm_set_utf8(vt, 1);
  vterm_screen_reset(vterm_obtain_screen(vt), 1);
  vterm_input_write(vt, out.data(), out.size());
  VTermPos p{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &p);
  vterm_free(vt);
  return {p.row + 1, p.col + 1};
}

// On a terminal smaller than the screen the view follows the cursor: giving the
// terminal back must leave the cursor where the view showed it, not at the screen's
// own row and column (which the terminal would clamp onto its notice row).
TEST(Session, SmallTerminalEveryExitLeavesTheViewsCursor) {
  struct Case {
    const char* what;
    bool killed;
  };
  for (const Case& c : {Case{"the orderly end", false}, Case{"SIGTERM", true}}) {
    SCOPED_TRACE(c.what);
    Pty pty;
    const winsize small{10, 40, 0, 0};
    ASSERT_EQ(::ioctl(pty.slave, TIOCSWINSZ, &small), 0);
    std::string shown;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      {
        ConsoleSession session(pty.options());
        screen().clear();
        screen().set_cursor(20, 60);
        screen().put("Fine ");
        screen().set_cursor_visible(true);
        flush_screen();
        std::this_thread::sleep_for(300ms);  // the parent reads the frame meanwhile
        if (c.killed) ::raise(SIGTERM);
      }
      std::_Exit(0);
    }
    std::this_thread::sleep_for(150ms);
    const std::string frame = pty.drain(100ms);
    const int status = wait_child(child, 3000ms);
    EXPECT_EQ(c.killed ? WIFSIGNALED(status) : WIFEXITED(status), true);
    const std::string leave = pty.drain(50ms);
    const std::pair<int, int> during = cursor_after(frame, 10, 40);
    EXPECT_GE(during.first, 1);
    EXPECT_LE(during.first, 9) << "the cursor stands in the view, above the notice";
    EXPECT_GE(during.second, 1);
    EXPECT_LE(during.second, 40);
    // A killed run also ends the line it leaves the cursor in.
    const std::pair<int, int> left = c.killed ? std::pair<int, int>{during.first + 1, 1} : during;
    EXPECT_EQ(cursor_after(frame + leave, 10, 40), left);
  }
}

// Hangs the terminal up (the parent's end closed, after what it had to read) and expects
// the child to end by itself with status 0. The limit only matters when the child would
// wait for ever, so it is far above the run's normal time, for a loaded machine.
void hang_up_and_expect_success(Pty& pty, pid_t child) {
  pty.drain(100ms);
  ::close(pty.master);
  pty.master = -1;
  const int status = wait_child(child, 30000ms);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Session, ATerminalThatHangsUpEndsTheInput) {
  Pty pty;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pty.master);  // the parent's end alone: closing it hangs the terminal up
    ConsoleSession session(pty.options());
    KeySource& keys = line_keys();
    // What was typed before the hang-up still arrives, in order; then the input ends,
    // for every later reader too, instead of a wait that never wakes.
    if (keys.next_key() != Key::byte('a')) std::_Exit(1);
    if (keys.next_key() != Key::byte('b')) std::_Exit(2);
    if (keys.next_key() != std::nullopt) std::_Exit(3);
    if (keys.next_key() != std::nullopt) std::_Exit(4);
    keys.wait_any_key();
    std::_Exit(0);
  }
  std::this_thread::sleep_for(100ms);
  pty.type("ab");
  hang_up_and_expect_success(pty, child);
}

// A program that only reacts to trapped keys (the star browser) and whose terminal hangs
// up can be woken by no key any more: its wait ends the run as line input does at the
// end of its input, with 62, instead of sleeping for good.
TEST(Session, ATerminalThatHangsUpEndsTheWaitForActivity) {
  Pty pty;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pty.master);
    ConsoleSession session(pty.options());
    arm_key(1);
    take_events();
    try {
      wait_for_activity();
    } catch (const RunError& e) {
      std::_Exit(e.number() == err::kInputPastEnd ? 0 : 1);
    }
    std::_Exit(2);
  }
  std::this_thread::sleep_for(100ms);
  hang_up_and_expect_success(pty, child);
}

// A SIGCONT (or a stop and fg) while the session ends must not set raw mode again after
// the terminal was given back: the modes are checked after every one of many ends under
// a flood of SIGCONT.
TEST(Session, ASigcontFloodAtTheEndNeverLeavesRawModes) {
  Pty pty;
  std::atomic<bool> flooding{true};
  std::thread flood([&] {
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, SIGCONT);
    ::pthread_sigmask(SIG_BLOCK, &own, nullptr);  // delivered to the session's threads
    while (flooding.load()) {
      ::kill(::getpid(), SIGCONT);
      std::this_thread::sleep_for(20us);
    }
  });
  auto drain_now = [&] {
    char buf[4096];
    while (::read(pty.master, buf, sizeof buf) > 0) {
    }
  };
  int raw_after = 0;
  for (int run = 0; run < 500; ++run) {
    { ConsoleSession session(pty.options()); }
    if (is_raw(pty.modes())) ++raw_after;
    ::tcsetattr(pty.slave, TCSANOW, &pty.cooked);
    drain_now();
  }
  flooding.store(false);
  flood.join();
  EXPECT_EQ(raw_after, 0) << "of 500 ends";
  pty.drain(20ms);
}

// A process continued in the background (the shell's "bg") must leave the terminal to
// the shell: no clearing, no repaint, no cursor or autowrap change, no modes; once in
// the foreground again it takes the terminal back and repaints everything.
TEST(Session, ContinuedInTheBackgroundTheTerminalStaysTheShells) {
  Pty pty;
  int to_parent[2], to_child[2];
  ASSERT_EQ(::pipe(to_parent), 0);
  ASSERT_EQ(::pipe(to_child), 0);
  auto step = [](int fd, char what) { return ::write(fd, &what, 1) == 1; };
  auto await = [](int fd) {
    char c = 0;
    return ::read(fd, &c, 1) == 1 ? c : '?';
  };
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The pseudo-terminal becomes this process's controlling terminal, as a shell's is.
    ::signal(SIGTTOU, SIG_IGN);  // a fault below shows as bytes, not as a stopped child
    if (::setsid() < 0 || ::ioctl(pty.slave, TIOCSCTTY, 0) != 0) std::_Exit(10);
    const pid_t shell = ::fork();  // stands for the shell's process group
    if (shell == 0) {
      ::setpgid(0, 0);
      ::pause();
      std::_Exit(0);
    }
    ::setpgid(shell, shell);
    int code = 0;
    {
      ConsoleSession session(pty.options());
      screen().clear();
      screen().put("Stella");
      screen().set_cursor_visible(true);
      flush_screen();
      std::this_thread::sleep_for(100ms);
      if (::tcsetpgrp(pty.slave, shell) != 0) code = 11;  // "bg": the shell's turn
      step(to_parent[1], 'b');
      await(to_child[0]);
      if (!signal_and_await(SIGCONT, kEventResume)) code = 15;
      poll_events();
      screen().put(" Polare");  // the program runs on in the background
      flush_screen();
      if (is_raw(pty.modes())) code = 12;  // the shell's modes stay
      step(to_parent[1], 'd');
      await(to_child[0]);
      if (::tcsetpgrp(pty.slave, ::getpgrp()) != 0) code = 13;  // "fg"
      if (!signal_and_await(SIGCONT, kEventResume)) code = 15;
      poll_events();
      if (!is_raw(pty.modes())) code = 14;
      step(to_parent[1], 'f');
      await(to_child[0]);
    }
    if (shell > 0) ::kill(shell, SIGKILL);  // never kill(-1): a fork that failed
    std::_Exit(code);
  }
  // The shell's modes while the child runs behind it: cooked.
  EXPECT_EQ(await(to_parent[0]), 'b');
  pty.drain(50ms);
  ::tcsetattr(pty.slave, TCSANOW, &pty.cooked);
  step(to_child[1], 'g');
  EXPECT_EQ(await(to_parent[0]), 'd');
  EXPECT_EQ(pty.drain(50ms), "") << "drawn in the background";
  step(to_child[1], 'g');
  EXPECT_EQ(await(to_parent[0]), 'f');
  const std::string back = pty.drain(50ms);
  EXPECT_NE(back.find("Stella Polare"), std::string::npos) << "no repaint in the foreground";
  step(to_child[1], 'g');
  const int status = wait_child(child, 3000ms);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) ::close(fd);
}

// Context switches of the input thread, and of the main thread too when asked: their
// wake-ups. (Counting every thread would count a sanitizer's own threads.)
long wake_ups(bool with_main) {
  long total = 0;
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return -1;
  while (dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    const std::string task = std::string("/proc/self/task/") + e->d_name;
    std::string name;
    std::getline(std::ifstream(task + "/comm"), name);
    const bool is_main = std::stol(e->d_name) == ::getpid();
    if (name != TerminalInput::kThreadName && !(with_main && is_main)) continue;
    std::ifstream status(task + "/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        total += std::stol(line.substr(line.find(':') + 1));
  }
  ::closedir(dir);
  return total;
}

std::atomic<int> g_flushes{0};
// Counts the flushes and passes every event on to the session's own service.
void counting_service(void* session_service, unsigned bits) {
  if (bits & kEventFlushDue) ++g_flushes;
  const auto* s = static_cast<const InstalledService*>(session_service);
  s->service(s->context, bits);
}

// Runs statement boundaries, as a busy program does, for `how_long`.
void run_statements(std::chrono::milliseconds how_long) {
  const auto end = std::chrono::steady_clock::now() + how_long;
  while (std::chrono::steady_clock::now() < end) poll_events();
}

TEST(Session, FlushTimerTicksWhileRunningSleepsWhenIdle) {
  Pty pty;
  ConsoleSession session(pty.options());
  InstalledService session_service = event_service();
  set_event_service(counting_service, &session_service);

  g_flushes = 0;
  run_statements(300ms);
  const int busy = g_flushes.load();
  EXPECT_GE(busy, 5) << "about one flush every 20 ms";
  EXPECT_LE(busy, 30) << "about one flush every 20 ms";

  // The program stops running statements (it sleeps, or waits for a key elsewhere).
  std::this_thread::sleep_for(100ms);
  const long before = wake_ups(false);
  std::this_thread::sleep_for(300ms);
  EXPECT_LE(wake_ups(false) - before, 1) << "wake-ups while the program was idle";

  // Running again brings the timer back.
  g_flushes = 0;
  run_statements(300ms);
  EXPECT_GE(g_flushes.load(), 5);
  set_event_service(session_service.service, session_service.context);
  pty.drain(20ms);
}

TEST(Session, AWaitForAKeyCostsNoWakeUps) {
  Pty pty;
  ConsoleSession session(pty.options());
  std::atomic<long> switches{-1};
  std::thread outside([&] {
    std::this_thread::sleep_for(100ms);
    // The input thread and the waiting program thread (main), not this one.
    const long before = wake_ups(true);
    std::this_thread::sleep_for(300ms);
    switches = wake_ups(true) - before;
    pty.type("q");
  });
  EXPECT_EQ(line_keys().next_key(), Key::byte('q'));
  outside.join();
  EXPECT_LE(switches.load(), 1);
  pty.drain(20ms);
}

// Ways out of the process that skip every destructor: each must still give the
// terminal back before the process dies.
TEST(SessionDeathTest, EveryFatalWayOutGivesTheTerminalBack) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child must share this pseudo-terminal
  struct Case {
    const char* what;
    int signal;
    std::function<void()> end;
  };
  const Case cases[] = {
      {"SIGTERM", SIGTERM, [] { ::raise(SIGTERM); }},
      {"SIGHUP", SIGHUP, [] { ::raise(SIGHUP); }},
      {"SIGQUIT", SIGQUIT, [] { ::raise(SIGQUIT); }},
      {"SIGSEGV", SIGSEGV, [] { ::raise(SIGSEGV); }},
      {"abort", SIGABRT, [] { std::abort(); }},
      {"an exception nobody catches", SIGABRT,
       [] { std::thread([] { throw std::runtime_error("lost"); }).join(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty;
    EXPECT_EXIT(
        {
          ConsoleSession session(pty.options());
          if (!is_raw(pty.modes())) std::_Exit(3);
          c.end();
          std::_Exit(4);
        },
        ::testing::KilledBySignal(c.signal), "");
    expect_same_modes(pty.modes(), pty.cooked);
    pty.drain(20ms);
  }
}

TEST(Session, StopGivesTheTerminalBackAndContinueTakesItAgain) {
  Pty pty;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ConsoleSession session(pty.options());
    ::raise(SIGTSTP);
    // Continued: raw mode again at once, and a full repaint at the next boundary.
    std::this_thread::sleep_for(50ms);
    std::_Exit(is_raw(pty.modes()) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status));
  expect_same_modes(pty.modes(), pty.cooked);
  ::kill(child, SIGCONT);
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "not raw after SIGCONT";
  pty.drain(20ms);
}

}  // namespace
}  // namespace puntamov

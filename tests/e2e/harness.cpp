// PtyRun: a program on a pseudo-terminal, watched through libvterm.
#include "tests/e2e/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "codepage/cp437.h"

namespace puntamov::e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

#ifndef PUNTAMOV_BINARY
#define PUNTAMOV_BINARY "puntamov"
#endif

std::string puntamov_binary() { return PUNTAMOV_BINARY; }

// The variable is read once, at the first call, and the factor kept for the whole process. Text
// that is no number parses as 0 and, like a negative one, falls back to 1. With a value of 3, the
// default 5000 ms becomes 15000 ms.
Millis scaled(Millis t) {
  static const long factor = [] {
    const char* text = std::getenv("PUNTAMOV_TEST_TIME_SCALE");
    const long f = text ? std::strtol(text, nullptr, 10) : 1;
    return f >= 1 ? f : 1;
  }();
  return t * factor;
}

namespace {

// Reads errno, so call it directly after the system call that failed, before anything else can
// overwrite the value.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Pads (or cuts) a UTF-8 row to `cols` code points.
std::string pad_row(std::string_view text, int cols) {
  std::string out;
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    // Bytes of the form 10xxxxxx continue a code point; any other byte starts one. The cut happens
    // only at a start byte, so a character is not split: "aéb" cut to 2 keeps all three bytes of
    // "aé". It also keeps n at or below cols, which the subtraction after the loop needs.
    if ((b & 0xC0) != 0x80) {
      if (n == static_cast<std::size_t>(cols)) break;
      ++n;
    }
    out += text[i];
  }
  out.append(static_cast<std::size_t>(cols) - n, ' ');
  return out;
}

void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  // Adds 1 for a byte that starts a code point and 0 for a continuation byte, so the two bytes of
  // "é" count once.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  switch (status.kind) {
    case ExitStatus::Kind::Running:
      return out << "still running";
    case ExitStatus::Kind::Exited:
      return out << "exit status " << status.code;
    case ExitStatus::Kind::Signaled:
      return out << "killed by signal " << status.signal << " (" << strsignal(status.signal) << ")";
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const Pos& pos) {
  return out << "(row " << pos.row << ", col " << pos.col << ")";
}

// ---- libvterm callbacks ---------------------------------------------------------------

struct VtCallbacks {
  // The user pointer is the `this` that start() registers with libvterm. It must stay valid as
  // long as the emulator does, which fits PtyRun being non-copyable.
  static PtyRun& run(void* user) { return *static_cast<PtyRun*>(user); }
  static int damage(VTermRect, void* user) {
    ++run(user).changes_;
    return 1;
  }
  // Returning 1 tells libvterm that the move was handled; after a 0 it would report the
  // destination as damage as well, and the change would be counted again.
  static int moverect(VTermRect, VTermRect, void* user) {
    ++run(user).changes_;
    return 1;
  }
  static int movecursor(VTermPos, VTermPos, int, void* user) {
    ++run(user).changes_;
    return 1;
  }
  // libvterm stores a new property only if this callback accepts it, so the result is 1 even for
  // properties not tracked here.
  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    PtyRun& r = run(user);
    ++r.changes_;
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE:
        r.cursor_visible_ = val->boolean != 0;
        break;
      case VTERM_PROP_CURSORSHAPE:
        r.cursor_shape_ = val->number;
        break;
      case VTERM_PROP_CURSORBLINK:
        r.cursor_blink_ = val->boolean != 0;
        break;
      case VTERM_PROP_ALTSCREEN:
        // Set on entry and not cleared on leaving, so a test can still ask after the program has
        // restored the normal screen.
        if (val->boolean) r.alt_screen_used_ = true;
        break;
      default:
        break;
    }
    return 1;
  }
  static int bell(void* user) {
    PtyRun& r = run(user);
    ++r.bells_;
    ++r.changes_;
    return 1;
  }
  static void output(const char* bytes, std::size_t len, void* user) {
    // While key_bytes() runs, the emulator's output is the encoding of a key and is collected for
    // the caller instead of being sent to the program.
    if (run(user).captured_ != nullptr) {
      run(user).captured_->append(bytes, len);
      return;
    }
    // The emulator answers queries (device attributes, cursor reports) as a real
    // terminal would: the answer goes back to the program as input.
    const int fd = run(user).master_;
    // The master is non-blocking, so a write may take only part of the answer. When the queue is
    // full the rest is dropped: waiting here would stop the reading of output, since this runs
    // inside feed().
    while (len > 0) {
      const ssize_t n = ::write(fd, bytes, len);
      if (n <= 0) return;
      bytes += n;
      len -= static_cast<std::size_t>(n);
    }
  }
};

namespace {

const VTermScreenCallbacks kScreenCallbacks = {
    .damage = &VtCallbacks::damage,
    .moverect = &VtCallbacks::moverect,
    .movecursor = &VtCallbacks::movecursor,
    .settermprop = &VtCallbacks::settermprop,
    .bell = &VtCallbacks::bell,
    .resize = nullptr,
    .sb_pushline = nullptr,
    .sb_popline = nullptr,
};

}  // namespace

// ---- start and end ----------------------------------------------------------------------

namespace {
// Shared by all runs in the process and called from the destructor; null means that differences
// are not reported.
void (*g_replay_report)(const std::string&) = nullptr;
}  // namespace

void PtyRun::set_replay_report(void (*report)(const std::string&)) { g_replay_report = report; }

// The sizes are read from options_, not from the moved-from parameter. This works because options_
// is declared before rows_ and cols_, and members are initialized in declaration order.
PtyRun::PtyRun(RunOptions options)
    : options_(std::move(options)), rows_(options_.rows), cols_(options_.cols) {
  // Only the program's own stream is held to the second terminal (tmux and the like
  // send sequences it does not know).
  if (options_.argv.empty()) {
    // The choice hangs on argv being empty, not on the program's name: a test that passes the
    // binary's path itself gets no replay comparison.
    options_.argv.push_back(puntamov_binary());
    replay_.emplace(rows_, cols_);
  }
  try {
    // start() can throw at several points. stop() copes with each, because a resource not yet
    // taken still has its initial value: an empty root_, -1 for master_ and pid_, null for vt_.
    start();
  } catch (...) {
    // No destructor runs for a half-made run: give back what was taken so far.
    stop();
    throw;
  }
}

// Works in a fixed order: directory and files, then terminal and typed-ahead keys, then fork, and
// last the emulator. Output the child writes before the emulator exists waits in the kernel's
// buffer until the first pump().
void PtyRun::start() {
  std::string templ = (fs::temp_directory_path() / "puntamov-e2e-XXXXXX").string();
  // mkdtemp replaces the X's in the string itself. root_ is set only after it succeeds, so that
  // after a failure stop() has no directory to remove.
  if (::mkdtemp(templ.data()) == nullptr) fail("mkdtemp");
  root_ = templ;
  drive_c_ = root_ / "c";
  fs::create_directories(drive_c_);
  for (const auto& dir : options_.directories) fs::create_directories(drive_c_ / dir);
  for (const auto& [relative, bytes] : options_.files) {
    const fs::path path = drive_c_ / relative;
    fs::create_directories(path.parent_path());
    write_file(path, bytes);
  }
  const fs::path stdin_path = root_ / "stdin";
  if (options_.stdin_bytes) write_file(stdin_path, *options_.stdin_bytes);
  stdout_path_ = root_ / "stdout";
  stderr_path_ = root_ / "stderr";

  // Everything the child needs is prepared before fork: after it only async-signal-safe
  // calls are allowed.
  std::vector<std::string> env_strings = {"TERM=xterm-256color", "PATH=/usr/bin:/bin",
                                          "HOME=" + drive_c_.string(), "LC_ALL=C.UTF-8"};
  // execve passes just this list, so variables of the test runner's environment reach the program
  // only when a test adds them here.
  for (const auto& e : options_.env) env_strings.push_back(e);
  std::vector<char*> envp;
  // The pointers lead into env_strings, so the list must be complete before the first is taken; a
  // later push_back could move the strings.
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : options_.argv) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string stdin_file = stdin_path.string();
  const std::string stdout_file = stdout_path_.string();
  const std::string stderr_file = stderr_path_.string();
  const std::string dir = drive_c_.string();

  winsize ws{};
  // The size is set as the terminal is opened, so the program finds it at its first query and
  // needs no SIGWINCH.
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(cols_);
  int slave = -1;
  if (::openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) fail("openpty");
  // A modern terminal: the kernel's defaults plus UTF-8 input.
  termios t{};
  ::tcgetattr(slave, &t);
  // With IUTF8, erasing in cooked mode removes a whole UTF-8 character rather than its last byte.
  t.c_iflag |= IUTF8;
  ::tcsetattr(slave, TCSANOW, &t);
  ::tcgetattr(slave, &initial_modes_);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);
  // Typed ahead: the line discipline takes the keys in now, in the modes above.
  if (!options_.typed_ahead.empty() &&
      ::write(master_, options_.typed_ahead.data(), options_.typed_ahead.size()) !=
          static_cast<ssize_t>(options_.typed_ahead.size()))
    fail("typed ahead");
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

  pid_ = ::fork();
  if (pid_ < 0) fail("fork");
  // The child first becomes a session leader, because only a leader without a controlling terminal
  // can take one with TIOCSCTTY. Having it as controlling terminal is what lets the kernel send
  // SIGWINCH to the program on resize().
  if (pid_ == 0) {
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    int in = slave;
    if (options_.stdin_bytes) in = ::open(stdin_file.c_str(), O_RDONLY);
    int out = slave;
    if (options_.stdout_to_file)
      out = ::open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = slave;
    if (options_.stderr_to_file)
      err = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed preparation shows up in the test as exit status 126, a failed execve as 127. _exit
    // skips the exit handlers and stdio buffers copied from the test runner, which would otherwise
    // run or be written twice.
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close_range(3, ~0U, 0);
    // The test runner's signal state must not leak into the program.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // An ignored signal stays ignored across execve, so a runner that ignores SIGPIPE, say, would
    // pass that on to the program.
    for (int sig : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGWINCH, SIGTSTP})
      ::signal(sig, SIG_DFL);
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(slave);

  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, &VtCallbacks::output, this);
  vts_ = vterm_obtain_screen(vt_);
  // Without this libvterm refuses the switch to the alternate screen, and alt_screen_used_ would
  // stay false.
  vterm_screen_enable_altscreen(vts_, 1);
  vterm_screen_set_callbacks(vts_, &kScreenCallbacks, this);
  vterm_screen_reset(vts_, 1);
  // The reset itself fires the callbacks. Clearing the counter afterwards makes change_count()
  // start from the program's own output.
  changes_ = 0;
}

PtyRun::~PtyRun() {
  stop();
  if (!replay_difference_.empty() && g_replay_report != nullptr)
    g_replay_report(replay_difference_);
}

// Looks for one difference, in the order cells, cursor visibility, cursor position. An output
// position of 0 means none has been found yet, so each later check is skipped once something was
// written.
void PtyRun::compare_replay() {
  const ReplayModel& m = *replay_;
  std::ostringstream out;
  for (int r = 1; r <= rows_ && out.tellp() == 0; ++r) {
    for (int c = 1; c <= cols_; ++c) {
      const char32_t g = glyph(r, c);
      // An empty cell and the right half of a wide glyph both come back as 0 and are compared as
      // blanks.
      const char32_t want = g == 0 ? U' ' : g;
      if (m.glyph(r, c) != want) {
        out << "cell " << r << "," << c << ": libvterm shows U+" << std::hex
            << static_cast<std::uint32_t>(want) << ", the second terminal U+"
            << static_cast<std::uint32_t>(m.glyph(r, c)) << std::dec;
        break;
      }
    }
  }
  if (out.tellp() == 0 && m.cursor_visible() != cursor_visible_)
    out << "the cursor is " << (cursor_visible_ ? "shown" : "hidden") << " in libvterm only";
  // The position counts only while the cursor is shown; a hidden cursor may stand in different
  // places.
  if (out.tellp() == 0 && cursor_visible_ && !(cursor() == Pos{m.cursor_row(), m.cursor_col()}))
    out << "the cursor stands at " << cursor() << " in libvterm, at "
        << Pos{m.cursor_row(), m.cursor_col()} << " in the second terminal";
  if (out.tellp() == 0) return;
  out << ", after byte " << received_ << " of the run; the last bytes: \"";
  // Starts 60 bytes before the end of the log, or at its beginning: 200 logged bytes start at
  // index 140, 45 at index 0.
  const std::size_t from = log_.size() > 60 ? log_.size() - 60 : 0;
  for (std::size_t i = from; i < log_.size(); ++i) {
    const auto b = static_cast<unsigned char>(log_[i]);
    // Printable ASCII is shown as it is, other bytes in hex, so an escape byte reads \x1b and a
    // carriage return \xd.
    if (b >= 0x20 && b < 0x7F)
      out << log_[i];
    else
      out << "\\x" << std::hex << static_cast<int>(b) << std::dec;
  }
  // The text is now non-empty, which stops feed() from comparing again: later differences would
  // mostly follow from this one.
  replay_difference_ = out.str() + "\"";
}

// Ends the program before removing its directory, so that it cannot create files there during the
// removal. The test for pid_ > 0 matters: kill() with -1 would signal every process it may reach.
void PtyRun::stop() {
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    reap_if_exited(true);
  }
  if (master_ >= 0) ::close(master_);
  master_ = -1;
  if (vt_ != nullptr) vterm_free(vt_);
  vt_ = nullptr;
  // The overload with an error code does not throw on a failed removal; this runs in the
  // destructor and while start()'s exception is being handled.
  std::error_code ignored;
  if (!root_.empty()) fs::remove_all(root_, ignored);
}

void PtyRun::reap_if_exited(bool block) {
  if (reaped_ || pid_ <= 0) return;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  // With WNOHANG, waitpid returns 0 while the program still runs; status_ then stays Running.
  if (got != pid_) return;
  // Once reaped, the pid may be given to another process. stop(), send_signal() and asleep() check
  // this flag before they use it.
  reaped_ = true;
  if (WIFEXITED(status)) status_ = ExitStatus::exited(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) status_ = ExitStatus::signaled(WTERMSIG(status));
}

// ---- output -----------------------------------------------------------------------------

void PtyRun::feed(const char* bytes, std::size_t len) {
  received_ += len;
  // Fills the log exactly to its limit and cuts the chunk that crosses it, while received_ goes on
  // counting.
  if (log_.size() < kLogLimit) log_.append(bytes, std::min(len, kLogLimit - log_.size()));
  // The callbacks run inside this call, so an answer to a query may be written to the master
  // before it returns.
  vterm_input_write(vt_, bytes, len);
  vterm_screen_flush_damage(vts_);
  if (replay_) {
    replay_->feed(std::string_view(bytes, len));
    // Both terminals must have taken the same chunk before they are compared.
    if (replay_difference_.empty() && replay_->at_rest()) compare_replay();
  }
}

std::size_t PtyRun::pump(Millis wait) {
  // Once set, hung_up_ stays set and every later pump() returns 0 at once. It can become set
  // because start() closes the parent's own slave descriptor; an open one would keep the hang-up
  // from being seen.
  if (hung_up_) return 0;
  pollfd p{master_, POLLIN, 0};
  // A wait computed from a deadline that has just passed is negative, which poll would
  // take as no limit at all: it waits not at all.
  const int limit = wait.count() > 0 ? static_cast<int>(wait.count()) : 0;
  int ready;
  do {
    ready = ::poll(&p, 1, limit);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return 0;
  std::size_t total = 0;
  char buf[16384];
  // A program that writes without pause must not keep the caller here past its timeout:
  // a few milliseconds of reading, then the caller looks at its clock again.
  const auto until = Clock::now() + Millis{5};
  // The first read is made whatever the clock says. One call takes at most 64 reads of 16384
  // bytes, 1 MiB.
  for (int reads = 0; reads < 64 && (reads == 0 || Clock::now() < until); ++reads) {
    const ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      feed(buf, static_cast<std::size_t>(n));
      total += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EIO (or end of file): every slave descriptor is closed, the program has ended.
    if (n == 0 || errno != EAGAIN) hung_up_ = true;
    break;
  }
  return total;
}

// The deadline covers the whole text, not each write, and is the run's scaled default timeout.
void PtyRun::send(std::string_view bytes) {
  const auto deadline = Clock::now() + or_default({});
  while (!bytes.empty()) {
    if (Clock::now() >= deadline) throw std::runtime_error("send: the program does not read");
    pollfd p{master_, POLLIN | POLLOUT, 0};
    // The short limit brings the loop back to its deadline check even if the terminal becomes
    // neither readable nor writable.
    if (::poll(&p, 1, 10) <= 0) continue;
    // Output is drained before writing, since a program blocked on a full terminal would not read
    // its input. pump() may also discover the end of the program, which is why hung_up_ is tested
    // next.
    if (p.revents & (POLLIN | POLLHUP)) pump();
    if (hung_up_) throw std::runtime_error("send: the program has ended");
    if (p.revents & POLLOUT) {
      // The write may be partial; the rest stays in `bytes` for the next round. EAGAIN and EINTR
      // simply lead to another try.
      const ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n > 0)
        bytes.remove_prefix(static_cast<std::size_t>(n));
      else if (n < 0 && errno != EAGAIN && errno != EINTR)
        fail("send");
    }
  }
}

bool PtyRun::wait_for(const std::function<bool()>& done, std::optional<Millis> timeout) {
  const auto deadline = Clock::now() + or_default(timeout);
  for (;;) {
    // The condition is tested before the deadline, so it is evaluated at least once even with a
    // timeout of zero.
    if (done()) return true;
    const auto now = Clock::now();
    if (now >= deadline) return false;
    if (hung_up_) {
      // No more output can come once the program has ended.
      reap_if_exited(false);
      // The hang-up can be seen slightly before the process can be reaped. A program that closed
      // its terminal but lives on keeps this loop polling until the deadline.
      if (reaped_) return done();
      std::this_thread::sleep_for(Millis{5});
      continue;
    }
    const auto left = std::chrono::duration_cast<Millis>(deadline - now);
    // The cap of 50 ms lets conditions that do not depend on output, such as a file appearing or
    // asleep(), be tested again in a silent terminal.
    pump(std::min(left, Millis{50}));
  }
}

// A row number outside the screen yields an empty row, so a wait for non-empty text there runs to
// its end without a match.
bool PtyRun::wait_for_text(int r, std::string_view text, std::optional<Millis> timeout) {
  return wait_for([&] { return row(r).find(text) != std::string::npos; }, timeout);
}

bool PtyRun::wait_for_text(std::string_view text, std::optional<Millis> timeout) {
  return wait_for(
      [&] {
        // Rows are searched one at a time; text that wraps from one row to the next is not found.
        for (int r = 1; r <= rows_; ++r)
          if (row(r).find(text) != std::string::npos) return true;
        return false;
      },
      timeout);
}

// The quiet time is counted from the call, so a silent, living program still costs the full
// `quiet`. The timeout is scaled, `quiet` is not.
bool PtyRun::settle(Millis quiet, std::optional<Millis> timeout) {
  const auto deadline = Clock::now() + or_default(timeout);
  auto last = Clock::now();
  for (;;) {
    const auto now = Clock::now();
    if (now - last >= quiet) return true;
    if (now >= deadline) return false;
    if (hung_up_) return true;
    const auto until = std::min(last + quiet, deadline);
    // The cast rounds down: with 0.4 ms left it gives 0, and the loop would spin without waiting.
    // One more millisecond makes poll reach the moment aimed at.
    const auto left = std::chrono::duration_cast<Millis>(until - now) + Millis{1};
    if (pump(left) > 0) last = Clock::now();
  }
}

// Keeps reading while it waits, because a program blocked on a full terminal could not come to its
// end.
ExitStatus PtyRun::wait_exit(std::optional<Millis> timeout) {
  const auto deadline = Clock::now() + or_default(timeout);
  for (;;) {
    reap_if_exited(false);
    if (reaped_) break;
    if (Clock::now() >= deadline) return ExitStatus{};
    // After a hang-up pump() returns immediately, so a sleep takes its place as the pause between
    // checks.
    if (hung_up_)
      std::this_thread::sleep_for(Millis{2});
    else
      pump(Millis{10});
  }
  // What the program wrote before it ended is still in the terminal's buffer.
  while (!hung_up_ && pump(Millis{0}) > 0) {
  }
  return status_;
}

// `every` passes through wait_exit() and is scaled too: 250 ms at factor 3 is 750 ms. The deadline
// is checked after each round, so the call may run over it by about one round.
ExitStatus PtyRun::press_until_exit(std::string_view key, Millis every,
                                    std::optional<Millis> timeout) {
  const auto deadline = Clock::now() + or_default(timeout);
  for (;;) {
    send(key);
    const ExitStatus status = wait_exit(every);
    if (status.kind != ExitStatus::Kind::Running || Clock::now() >= deadline) return status;
  }
}

// ---- the screen -------------------------------------------------------------------------

char32_t PtyRun::glyph(int r, int c) const {
  VTermScreenCell cell{};
  if (r < 1 || r > rows_ || c < 1 || c > cols_) return 0;
  vterm_screen_get_cell(vts_, VTermPos{r - 1, c - 1}, &cell);
  if (cell.chars[0] == static_cast<uint32_t>(-1)) return 0;  // right half of a wide glyph
  // Only the base code point is returned; combining marks in the same cell appear in cell().
  return cell.chars[0];
}

std::string PtyRun::cell(int r, int c) const {
  std::string out;
  VTermScreenCell cell{};
  if (r < 1 || r > rows_ || c < 1 || c > cols_) return out;
  vterm_screen_get_cell(vts_, VTermPos{r - 1, c - 1}, &cell);
  // The right half of a wide glyph becomes a blank, so each column adds something to row(). A
  // position outside the screen gives an empty string instead.
  if (cell.chars[0] == 0 || cell.chars[0] == static_cast<uint32_t>(-1)) return " ";
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i)
    cp437::append_code_point(out, cell.chars[i]);
  return out;
}

std::string PtyRun::row(int r) const {
  std::string out;
  for (int c = 1; c <= cols_; ++c) out += cell(r, c);
  return out;
}

std::vector<std::string> PtyRun::rows() const {
  std::vector<std::string> out;
  for (int r = 1; r <= rows_; ++r) out.push_back(row(r));
  return out;
}

// Asks the emulator's state, which counts from 0, and also works while the cursor is hidden.
Pos PtyRun::cursor() const {
  VTermPos p{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
  return Pos{p.row + 1, p.col + 1};
}

void PtyRun::resize(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  // The kernel sends SIGWINCH to the terminal's foreground process group (the program)
  // when the size changes; a second signal from here would only double the repaint.
  if (::ioctl(master_, TIOCSWINSZ, &ws) != 0) fail("TIOCSWINSZ");
  // glyph() checks its arguments against these members, so they must hold the new size before the
  // cells are copied for the replay below. Nothing is read between the ioctl and vterm_set_size,
  // so the program's repaint meets an emulator of the new size.
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
  vterm_screen_flush_damage(vts_);
  if (replay_) {
    // Each terminal keeps what it can of its cells its own way: start again from
    // libvterm's, and the program's repaint after the resize is compared from there.
    std::vector<std::u32string> cells(rows, std::u32string(cols, U' '));
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= cols; ++c)
        if (const char32_t g = glyph(r, c); g != 0) cells[r - 1][c - 1] = g;
    replay_->load(cells, cursor().row, cursor().col, cursor_visible_);
  }
}

std::string PtyRun::key_bytes(int vterm_key, int vterm_mods) {
  std::string out;
  // libvterm calls the output callback before vterm_keyboard_key returns. The pointer must be
  // cleared afterwards, or later answers would be appended to a string that no longer exists.
  // Nothing is sent to the program; a test passes the result to send() for that.
  captured_ = &out;
  vterm_keyboard_key(vt_, static_cast<VTermKey>(vterm_key), static_cast<VTermModifier>(vterm_mods));
  captured_ = nullptr;
  return out;
}

// On Linux a query on the master returns the settings of the slave side, so this works after the
// program has closed its own descriptors.
termios PtyRun::modes() const {
  termios t{};
  if (::tcgetattr(master_, &t) != 0) fail("tcgetattr");
  return t;
}

void PtyRun::send_signal(int sig) {
  if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

bool PtyRun::asleep() const {
  if (pid_ <= 0 || reaped_) return false;
  // The program: the run's process, or, when that is a wrapper around it (unshare, a
  // shell), the last of its descendants.
  pid_t program = pid_;
  // Goes down one generation per step, at most eight, taking the last child listed. It stops at a
  // process with no children, or whose list cannot be read.
  for (int depth = 0; depth < 8; ++depth) {
    const std::string id = std::to_string(program);
    std::ifstream children("/proc/" + id + "/task/" + id + "/children");
    pid_t child = 0, last = 0;
    while (children >> child) last = child;
    if (last == 0) break;
    program = last;
  }
  // The system call its main thread is in, first on the line ("running" outside one).
  std::ifstream in("/proc/" + std::to_string(program) + "/syscall");
  long number = -1;
  // The word "running" does not parse as a number, so a program outside a system call counts as
  // awake.
  return static_cast<bool>(in >> number) && number == SYS_futex;
}

std::optional<std::string> PtyRun::read_file(std::string_view relative) const {
  std::ifstream in(drive_c_ / fs::path(relative), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Empty when standard output was not redirected, since the file then does not exist.
std::string PtyRun::stdout_text() const {
  std::ifstream in(stdout_path_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string PtyRun::stderr_text() const {
  std::ifstream in(stderr_path_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---- comparisons ------------------------------------------------------------------------

std::string screen_mismatch(const std::vector<std::string>& actual,
                            const std::vector<std::string>& expected, int cols,
                            std::optional<Pos> actual_cursor, std::optional<Pos> expected_cursor) {
  const std::size_t n = std::max(actual.size(), expected.size());
  bool same = actual.size() == expected.size();
  std::vector<bool> differs(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    // A row present on one side only is compared with "(none)", so the report still covers the
    // longer of the two screens.
    const std::string a = i < actual.size() ? pad_row(actual[i], cols) : std::string("(none)");
    const std::string e = i < expected.size() ? pad_row(expected[i], cols) : std::string("(none)");
    differs[i] = a != e;
    same = same && !differs[i];
  }
  // Without an expected cursor the position is ignored; an expected one with no actual cursor is a
  // mismatch.
  const bool cursor_same =
      !expected_cursor || (actual_cursor && *actual_cursor == *expected_cursor);
  if (same && cursor_same) return {};

  std::ostringstream out;
  out << "The screen differs (" << expected.size() << " rows expected, " << actual.size()
      << " shown; '|' marks column " << cols << "):\n";
  for (std::size_t i = 0; i < n; ++i) {
    const std::string a = i < actual.size() ? pad_row(actual[i], cols) : "(none)";
    const std::string e = i < expected.size() ? pad_row(expected[i], cols) : "(none)";
    char num[24];
    std::snprintf(num, sizeof num, "%2zu", i + 1);
    if (differs[i]) {
      out << "  " << num << " expected |" << e << "|\n";
      out << "  " << num << " actual   |" << a << "|\n";
      // A caret under the first differing column.
      std::size_t col = 0;
      std::size_t ai = 0, ei = 0;
      while (ai < a.size() && ei < e.size()) {
        // The lead byte gives the length of a code point: 0xC3 starts two bytes, 0xE2 three.
        // Stepping by whole code points makes `col` count columns rather than bytes.
        auto len = [](const std::string& s, std::size_t k) {
          const auto b = static_cast<unsigned char>(s[k]);
          return b < 0x80 ? 1u : b < 0xE0 ? 2u : b < 0xF0 ? 3u : 4u;
        };
        const std::size_t la = len(a, ai), le = len(e, ei);
        if (a.compare(ai, la, e, ei, le) != 0) break;
        ai += la;
        ei += le;
        ++col;
      }
      out << "                " << std::string(col, ' ') << "^ column " << col + 1 << "\n";
    } else {
      out << "  " << num << "          |" << a << "|\n";
    }
  }
  // A cursor mismatch is possible only when one was expected, so dereferencing expected_cursor is
  // valid here; the actual one may be absent.
  if (!cursor_same) {
    out << "  cursor expected " << *expected_cursor << ", actual ";
    if (actual_cursor) out << *actual_cursor;
    out << "\n";
  }
  return out.str();
}

namespace {

struct Flag {
  tcflag_t bit;
  const char* name;
};

const Flag kIflags[] = {{IGNBRK, "IGNBRK"},   {BRKINT, "BRKINT"}, {IGNPAR, "IGNPAR"},
                        {PARMRK, "PARMRK"},   {INPCK, "INPCK"},   {ISTRIP, "ISTRIP"},
                        {INLCR, "INLCR"},     {IGNCR, "IGNCR"},   {ICRNL, "ICRNL"},
                        {IXON, "IXON"},       {IXANY, "IXANY"},   {IXOFF, "IXOFF"},
                        {IMAXBEL, "IMAXBEL"}, {IUTF8, "IUTF8"}};
const Flag kOflags[] = {
    {OPOST, "OPOST"}, {ONLCR, "ONLCR"}, {OCRNL, "OCRNL"}, {ONOCR, "ONOCR"}, {ONLRET, "ONLRET"}};
const Flag kCflags[] = {{CSIZE, "CSIZE"},   {CSTOPB, "CSTOPB"}, {CREAD, "CREAD"},
                        {PARENB, "PARENB"}, {HUPCL, "HUPCL"},   {CLOCAL, "CLOCAL"}};
const Flag kLflags[] = {{ISIG, "ISIG"},       {ICANON, "ICANON"}, {ECHO, "ECHO"},
                        {ECHOE, "ECHOE"},     {ECHOK, "ECHOK"},   {ECHONL, "ECHONL"},
                        {NOFLSH, "NOFLSH"},   {TOSTOP, "TOSTOP"}, {ECHOCTL, "ECHOCTL"},
                        {ECHOPRT, "ECHOPRT"}, {ECHOKE, "ECHOKE"}, {IEXTEN, "IEXTEN"}};

void diff_flags(std::ostringstream& out, const char* field, tcflag_t before, tcflag_t after,
                const Flag* flags, std::size_t count) {
  if (before == after) return;
  // Collects the bits the table covers, so that a change in any remaining bit is still reported
  // below, with the whole field in hex.
  tcflag_t named = 0;
  for (std::size_t i = 0; i < count; ++i) {
    named |= flags[i].bit;
    // CSIZE is a mask of two bits and is "on" only when both are set, which is CS8. The masked
    // values are compared separately, so a change between two smaller sizes also gives a line.
    const bool b = (before & flags[i].bit) == flags[i].bit;
    const bool a = (after & flags[i].bit) == flags[i].bit;
    if ((before & flags[i].bit) != (after & flags[i].bit))
      out << field << ' ' << flags[i].name << ": " << (b ? "on" : "off") << " before, "
          << (a ? "on" : "off") << " after\n";
  }
  if ((before & ~named) != (after & ~named))
    out << field << " other bits: " << std::hex << before << " before, " << after << " after\n"
        << std::dec;
}

}  // namespace

// The empty result is what ModesAre takes as success, so each difference found here must write
// something.
std::string mode_difference(const termios& before, const termios& after) {
  std::ostringstream out;
  diff_flags(out, "c_iflag", before.c_iflag, after.c_iflag, kIflags, std::size(kIflags));
  diff_flags(out, "c_oflag", before.c_oflag, after.c_oflag, kOflags, std::size(kOflags));
  diff_flags(out, "c_cflag", before.c_cflag, after.c_cflag, kCflags, std::size(kCflags));
  diff_flags(out, "c_lflag", before.c_lflag, after.c_lflag, kLflags, std::size(kLflags));
  for (int i = 0; i < NCCS; ++i)
    if (before.c_cc[i] != after.c_cc[i])
      out << "c_cc[" << i << "]: " << int(before.c_cc[i]) << " before, " << int(after.c_cc[i])
          << " after\n";
  if (cfgetispeed(&before) != cfgetispeed(&after) || cfgetospeed(&before) != cfgetospeed(&after))
    out << "speed differs\n";
  return out.str();
}

}  // namespace puntamov::e2e

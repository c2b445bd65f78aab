// Whole runs in a pseudo-terminal. PtyRun starts a program (by default puntamov) on a
// fresh pseudo-terminal of a chosen size, with a fresh temporary directory as its working
// directory (the program's drive C), and feeds everything the program writes to a real
// terminal emulator (libvterm). Tests then read the screen as the operator would see it:
// rows of text, the cursor, its visibility and shape, the bells, and the raw bytes.
//
// Nothing here can hang a test: every wait has a timeout, and a program still running
// when its PtyRun is destroyed is killed and reaped. Rows and columns are 1-based.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/replay_model.h"

struct VTerm;
struct VTermScreen;

namespace puntamov::e2e {

using Millis = std::chrono::milliseconds;

// Long enough for a loaded machine or a sanitizer build, short enough that a stuck
// run fails quickly.
inline constexpr Millis kDefaultTimeout{5000};

// A wait's limit on this machine: `t` times PUNTAMOV_TEST_TIME_SCALE (a whole number,
// 1 when unset), for a build machine slower or busier than any these limits allow for.
Millis scaled(Millis t);

// The puntamov binary of this build.
std::string puntamov_binary();

struct RunOptions {
  std::vector<std::string> argv;  // program and arguments; empty: the puntamov binary
  int rows = 25;
  int cols = 80;
  // Files to create on drive C before the start: a relative path ("celest/UltPos")
  // and its bytes. Directories on the way are created.
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> directories;    // empty directories to create on drive C
  std::optional<std::string> stdin_bytes;  // standard input from a file holding these
  bool stdout_to_file = false;             // standard output into a file (stdout_text())
  bool stderr_to_file = false;             // standard error into a file (stderr_text())
  std::vector<std::string> env;            // extra NAME=value entries
  // Keys typed before the program starts: they wait in the terminal's queue, taken in
  // under its start modes (cooked: the Enter key's CR is queued as a line feed).
  std::string typed_ahead;
  Millis timeout = kDefaultTimeout;  // default for every wait
};

// How a run ended, as waitpid reported it.
struct ExitStatus {
  enum class Kind { Running, Exited, Signaled };
  Kind kind = Kind::Running;
  int code = 0;    // exit status, for Exited
  int signal = 0;  // terminating signal, for Signaled

  static ExitStatus exited(int code) { return {Kind::Exited, code, 0}; }
  static ExitStatus signaled(int sig) { return {Kind::Signaled, 0, sig}; }
  bool operator==(const ExitStatus&) const = default;
};
std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

struct Pos {
  int row = 0;
  int col = 0;
  bool operator==(const Pos&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Pos& pos);

class PtyRun {
 public:
  explicit PtyRun(RunOptions options = {});
  ~PtyRun();
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Typing: writes the bytes into the terminal, reading the program's output meanwhile
  // so that neither side can block the other. Throws std::runtime_error on a timeout.
  void send(std::string_view bytes);

  // Reads the program's output until `done` holds; false on timeout, or at once when the
  // program has ended and `done` still does not hold.
  bool wait_for(const std::function<bool()>& done, std::optional<Millis> timeout = {});
  // Waits until row `r` contains `text` (UTF-8).
  bool wait_for_text(int r, std::string_view text, std::optional<Millis> timeout = {});
  // Waits until any row contains `text`.
  bool wait_for_text(std::string_view text, std::optional<Millis> timeout = {});
  // Waits until no output has arrived for `quiet`; false if output kept coming.
  bool settle(Millis quiet = Millis{150}, std::optional<Millis> timeout = {});
  // Reads whatever output arrives within `wait`; returns the number of bytes read.
  std::size_t pump(Millis wait = Millis{0});

  // The screen as the terminal shows it.
  int screen_rows() const { return rows_; }
  int screen_cols() const { return cols_; }
  std::string row(int r) const;  // all columns as UTF-8, empty cells as blanks
  std::vector<std::string> rows() const;
  std::string cell(int r, int c) const;  // one cell as UTF-8, " " when empty
  char32_t glyph(int r, int c) const;    // the cell's code point, 0 when empty
  Pos cursor() const;
  bool cursor_visible() const { return cursor_visible_; }
  int cursor_shape() const { return cursor_shape_; }  // VTERM_PROP_CURSORSHAPE_*
  bool cursor_blink() const { return cursor_blink_; }
  bool alt_screen_used() const { return alt_screen_used_; }
  int bell_count() const { return bells_; }
  // Counts every change the emulator reported (cells, cursor, bells, modes): a test can
  // wait for "something changed since".
  std::size_t change_count() const { return changes_; }
  // Every run of the puntamov binary also feeds its bytes to a second terminal
  // (ReplayModel) and compares it with libvterm, every cell and the cursor, after every
  // read at which the stream stands between two sequences. The first difference, empty
  // while there is none.
  const std::string& replay_difference() const { return replay_difference_; }
  // Called with the first difference of every run when it ends (the whole-run tests
  // make it a test failure); none by default.
  static void set_replay_report(void (*report)(const std::string& difference));

  // The raw bytes the program wrote, as they came (the first 64 MiB of a flood).
  const std::string& bytes_received() const { return log_; }
  std::size_t byte_count() const { return received_; }  // all of them, however many

  // What the terminal would send now for a key of libvterm's keyboard (a VTermKey with
  // VTermModifier bits): it depends on the modes the program set, such as the keypad's.
  std::string key_bytes(int vterm_key, int vterm_mods = 0);

  // The terminal window changes size: the program gets SIGWINCH from the kernel.
  void resize(int rows, int cols);

  int master_fd() const { return master_; }
  // The terminal's modes as they were set up before the program started.
  const termios& initial_modes() const { return initial_modes_; }
  // The terminal's modes now, read from the master side.
  termios modes() const;

  pid_t pid() const { return pid_; }
  void send_signal(int sig);
  // Whether the program's main thread sleeps until something wakes it (a futex: the
  // program waits for a key or an event, its screen sent before), as /proc shows it;
  // started through a wrapper (unshare, a shell), the program is its last descendant.
  // The star browser shows nothing when it starts to wait; this is how a test knows.
  bool asleep() const;
  // Waits for the end of the program; Kind::Running on timeout. The output written
  // before the end is read first, so the screen is complete when this returns.
  ExitStatus wait_exit(std::optional<Millis> timeout = {});
  // Sends `key` again every `every` until the program ends, for a program that drops
  // what it is sent until it waits for a key (the pause before "Hit any key"): a busy
  // machine may stretch that pause. Kind::Running on timeout.
  ExitStatus press_until_exit(std::string_view key, Millis every = Millis{250},
                              std::optional<Millis> timeout = {});

  const std::filesystem::path& drive_c() const { return drive_c_; }
  // A file on drive C, whole; std::nullopt when it does not exist.
  std::optional<std::string> read_file(std::string_view relative) const;
  // What the program wrote to a redirected standard output.
  std::string stdout_text() const;
  // What the program wrote to a redirected standard error.
  std::string stderr_text() const;

 private:
  friend struct VtCallbacks;
  std::string* captured_ = nullptr;  // key_bytes(): the terminal's output goes here
  void start();
  void stop();
  Millis or_default(std::optional<Millis> t) const { return scaled(t.value_or(options_.timeout)); }
  void reap_if_exited(bool block);
  void feed(const char* bytes, std::size_t len);

  RunOptions options_;
  std::filesystem::path root_;  // temporary directory: drive C and the redirection files
  std::filesystem::path drive_c_;
  std::filesystem::path stdout_path_;
  std::filesystem::path stderr_path_;
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  bool hung_up_ = false;
  ExitStatus status_;
  termios initial_modes_{};

  VTerm* vt_ = nullptr;
  VTermScreen* vts_ = nullptr;
  int rows_;
  int cols_;
  bool cursor_visible_ = true;
  int cursor_shape_ = 0;
  bool cursor_blink_ = false;
  bool alt_screen_used_ = false;
  int bells_ = 0;
  std::size_t changes_ = 0;
  std::optional<ReplayModel> replay_;
  std::string replay_difference_;
  void compare_replay();
  std::string log_;
  std::size_t received_ = 0;
  static constexpr std::size_t kLogLimit = std::size_t{64} << 20;
};

// Compares the screen with expected rows (UTF-8, each padded with blanks to the screen
// width). Returns an empty string when they match, else a readable report: every row of
// both screens side by side, mismatching rows marked, and the cursor when one is given.
std::string screen_mismatch(const std::vector<std::string>& actual,
                            const std::vector<std::string>& expected, int cols,
                            std::optional<Pos> actual_cursor = {},
                            std::optional<Pos> expected_cursor = {});

// Tells which terminal modes differ, flag by flag; empty when the two are the same.
std::string mode_difference(const termios& before, const termios& after);

// The number of code points of a UTF-8 text (for padding expected rows).
std::size_t utf8_length(std::string_view text);

}  // namespace puntamov::e2e

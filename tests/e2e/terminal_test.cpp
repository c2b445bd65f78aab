// Whole runs of puntamov in a pseudo-terminal: what the operator sees on the screen, and
// that the terminal is given back as it was found however the run ends.
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/golden.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/run_checks.h"

namespace puntamov::e2e {
namespace {

using namespace std::chrono_literals;

// The rows that the last-position file "5 30 0 45 10 20" gives at the top of the screen.
const std::string kRow1 = "Ultima Posizione Memorizzata AR :  5       30            0";
const std::string kRow2 = "Ultima Posizione Memorizzata DEC:  45      10            20";

// Keys as xterm sends them.
const std::string kUp = "\x1b[A";
const std::string kIns = "\x1b[2~";
const std::string kHome = "\x1b[H";

// Drive C with the data directory but no last-position file, as before the first run.
RunOptions without_last_position() {
  RunOptions options;
  options.directories = {"celest"};
  return options;
}

std::string rtrim_row(const PtyRun& run, int r) {
  std::string s = run.row(r);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

TEST(TerminalByteStream, TheCheckFindsWhatATerminalWouldMisread) {
  struct Case {
    std::string bytes;
    bool clean;
  };
  const Case cases[] = {
      {"plain text\r\n", true},
      {"\x1b[2J\x1b[1;1H\x1b[?25l\x1b[?25h\x1b[2 q\x07", true},
      {"\xe2\x86\x90 \xc2\xa2 \xc3\xa8", true},  // ← ¢ è
      {"\x1b=\x1b>", true},                      // the keypad modes
      {"a\x1b", false},
      {"\x1b"
       "7",
       false},
      {"\x1b[12", false},
      {"\x9b"
       "2J",
       false},  // a raw C1 introducer
      {"\xc2\x9b"
       "2J",
       false},  // the same as UTF-8
      {"\xe2\x86", false},
      {"\x01", false},
      {"\x7f", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    EXPECT_EQ(stray_byte(c.bytes).empty(), c.clean) << stray_byte(c.bytes);
  }
}

// ---- the ways a run ends --------------------------------------------------------------

struct Ending {
  const char* name;
  bool with_file;
  std::function<void(PtyRun&)> act;  // everything after the start
  // The exit statuses that count as this ending.
  std::vector<ExitStatus> accepted;
};

ExitStatus end_by_signal(PtyRun& run, int sig) {
  EXPECT_TRUE(at_choice_prompt(run));
  run.send_signal(sig);
  return run.wait_exit();
}

// The browser, which never reads the keyboard, sleeps until a key or a signal comes.
ExitStatus end_in_browser_by_signal(PtyRun& run, int sig) {
  EXPECT_TRUE(at_choice_prompt(run));
  run.send("2\r");
  EXPECT_TRUE(run.wait_for_text(11, "Stella      Num Cos AR       Dec     Mag"));
  EXPECT_TRUE(run.settle());
  run.send_signal(sig);
  return run.wait_exit();
}

std::vector<ExitStatus> killed_by(int sig) {
  // Either way is an honest end after a signal: re-raised after the terminal was
  // restored, or turned into the shell's 128 + signal.
  return {ExitStatus::signaled(sig), ExitStatus::exited(128 + sig)};
}

TEST(TerminalEndings, EveryEndGivesTheTerminalBack) {
  ExitStatus status;
  const Ending endings[] = {
      {"answer 3 at the choice prompt",
       true,
       [&](PtyRun& run) {
         ASSERT_TRUE(at_choice_prompt(run));
         run.send("3\r");
         status = run.wait_exit();
         EXPECT_EQ(run.row(4), kChoicePrompt + "3" + std::string(80 - 70, ' '));
       },
       {ExitStatus::exited(0)}},
      {"no last-position file: 53 File not found",
       false,
       [&](PtyRun& run) {
         ASSERT_TRUE(run.wait_for_text(4, kKeyPrompt)) << run.row(2);
         EXPECT_EQ(run.row(2).substr(0, 45), "File not found in module PUNTAMOV at address ");
         status = press_keys_until_exit(run);
       },
       {ExitStatus::exited(53)}},
      {"Ctrl-C after typing 1",
       true,
       [&](PtyRun& run) {
         ASSERT_TRUE(at_choice_prompt(run));
         run.send("1");
         ASSERT_TRUE(run.wait_for_text(4, kChoicePrompt + "1"));
         run.send("\x03");
         ASSERT_TRUE(run.wait_for_text(5, kKeyPrompt));
         EXPECT_EQ(run.row(4).substr(0, 77), kChoicePrompt + "1*Break*");
         status = press_keys_until_exit(run);
       },
       {ExitStatus::exited(130)}},
      {"SIGINT from outside is a break",
       true,
       [&](PtyRun& run) {
         ASSERT_TRUE(at_choice_prompt(run));
         run.send_signal(SIGINT);
         ASSERT_TRUE(run.wait_for_text(5, kKeyPrompt));
         EXPECT_EQ(run.row(4).substr(0, 76), kChoicePrompt + "*Break*");
         status = press_keys_until_exit(run);
       },
       {ExitStatus::exited(130)}},
      {"SIGTERM", true, [&](PtyRun& run) { status = end_by_signal(run, SIGTERM); },
       killed_by(SIGTERM)},
      {"SIGHUP", true, [&](PtyRun& run) { status = end_by_signal(run, SIGHUP); },
       killed_by(SIGHUP)},
      {"SIGQUIT", true, [&](PtyRun& run) { status = end_by_signal(run, SIGQUIT); },
       killed_by(SIGQUIT)},
      {"SIGSEGV", true, [&](PtyRun& run) { status = end_by_signal(run, SIGSEGV); },
       killed_by(SIGSEGV)},
      {"SIGTERM in the star browser", true,
       [&](PtyRun& run) { status = end_in_browser_by_signal(run, SIGTERM); }, killed_by(SIGTERM)},
      {"SIGHUP in the star browser", true,
       [&](PtyRun& run) { status = end_in_browser_by_signal(run, SIGHUP); }, killed_by(SIGHUP)},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    status = ExitStatus{};
    PtyRun run(ending.with_file ? with_last_position() : without_last_position());
    ending.act(run);
    if (status.kind == ExitStatus::Kind::Running) status = run.wait_exit();
    bool accepted = false;
    for (const ExitStatus& s : ending.accepted) accepted = accepted || s == status;
    EXPECT_TRUE(accepted) << status;
    expect_terminal_given_back(run);
  }
}

// Processes that each send `sig` to `target` `count` times without pause, a resize drag
// or a job-control script gone mad. A sender whose target is gone (reaped: one that has
// ended but is not reaped yet still takes signals) stops early. They signal through a
// descriptor of the target's own (a pidfd), never by its number, which the system may
// give to another process once the run has ended and been reaped.
class SignalStorm {
 public:
  SignalStorm(pid_t target, int sig, int senders, unsigned long count) {
    const int target_fd = static_cast<int>(::syscall(SYS_pidfd_open, target, 0));
    if (target_fd < 0) return;
    for (int i = 0; i < senders; ++i) {
      int ready[2];
      if (::pipe(ready) != 0) break;
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::close(ready[0]);
        for (unsigned long n = 0; n < count; ++n) {
          if (::syscall(SYS_pidfd_send_signal, target_fd, sig, nullptr, 0) != 0)
            ::_exit(kTargetGone);
          if (n == 1000) {
            const char byte = 1;
            [[maybe_unused]] ssize_t w = ::write(ready[1], &byte, 1);
            ::close(ready[1]);
          }
        }
        ::_exit(kAllSent);
      }
      ::close(ready[1]);
      if (pid < 0) {
        ::close(ready[0]);
        break;
      }
      senders_.push_back(pid);
      // Under way once a thousand signals have been sent.
      char byte;
      [[maybe_unused]] ssize_t r = ::read(ready[0], &byte, 1);
      ::close(ready[0]);
    }
    ::close(target_fd);
  }
  ~SignalStorm() {
    // A sender already reaped is -1 here: kill(-1) would signal every process there is.
    for (pid_t pid : senders_) {
      if (pid <= 0) continue;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  SignalStorm(const SignalStorm&) = delete;
  SignalStorm& operator=(const SignalStorm&) = delete;

  std::size_t senders() const { return senders_.size(); }
  // Whether no sender has sent all its signals yet: each still sends, or stopped because
  // its target was gone first.
  bool going_on() {
    for (pid_t& pid : senders_) {
      int status = 0;
      if (pid < 0 || ::waitpid(pid, &status, WNOHANG) == 0) continue;
      pid = -1;
      over_ = over_ || !WIFEXITED(status) || WEXITSTATUS(status) != kTargetGone;
    }
    return !over_;
  }

 private:
  static constexpr int kAllSent = 0;
  static constexpr int kTargetGone = 1;
  std::vector<pid_t> senders_;
  bool over_ = false;
};

TEST(TerminalEndings, AStormOfTerminalSignalsDoesNotHoldTheRunBack) {
  // However many signals come, each only says that something happened: the run goes on
  // between them, and ends on the answer typed, while the storm goes on, with the
  // terminal given back.
  for (int sig : {SIGCONT, SIGWINCH}) {
    SCOPED_TRACE(sig == SIGCONT ? "SIGCONT" : "SIGWINCH");
    for (int round = 0; round < 5; ++round) {
      SCOPED_TRACE(round);
      RunOptions options = with_last_position();
      // A sanitizer build's leak check at the end stops the process to look at it, and
      // a storm of SIGCONT continues it again and again: that check never ends.
      options.env = {"ASAN_OPTIONS=detect_leaks=0"};
      PtyRun run(options);
      ASSERT_TRUE(at_choice_prompt(run));
      SignalStorm storm(run.pid(), sig, 4, 2'000'000);
      ASSERT_EQ(storm.senders(), 4u);
      run.send("3\r");
      // A safety limit far above the run's time, never a measure of it.
      ASSERT_EQ(run.wait_exit(Millis{60000}), ExitStatus::exited(0));
      EXPECT_TRUE(storm.going_on()) << "the run ended only after the storm";
      EXPECT_EQ(run.row(4), kChoicePrompt + "3" + std::string(80 - 70, ' '));
      expect_terminal_given_back(run);
    }
  }
}

TEST(TerminalEndings, RedirectedOutputGetsTheReportAndNoKeyPrompt) {
  RunOptions options = without_last_position();
  options.stdout_to_file = true;
  PtyRun run(options);
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(53));
  const std::string out = run.stdout_text();
  EXPECT_NE(out.find("File not found in module PUNTAMOV at address "), std::string::npos) << out;
  EXPECT_EQ(out.find(kKeyPrompt), std::string::npos) << out;
  expect_terminal_given_back(run);
}

// ---- the screen while the program runs ------------------------------------------------

TEST(TerminalScreen, TheCursorIsShownInLineInputWithAShapeForInsertMode) {
  PtyRun run(with_last_position());
  ASSERT_TRUE(at_choice_prompt(run));
  EXPECT_EQ(run.cursor(), (Pos{4, 70}));
  run.send("12");
  EXPECT_TRUE(run.wait_for([&] { return run.cursor() == Pos{4, 72}; })) << run.cursor();
  const int overwrite_shape = run.cursor_shape();
  run.send(kIns);
  EXPECT_TRUE(run.wait_for([&] { return run.cursor_shape() != overwrite_shape; }))
      << "Ins gives the cursor its insert-mode shape";
  run.send(kHome);
  EXPECT_TRUE(run.wait_for([&] { return run.cursor_shape() == overwrite_shape; }))
      << "Home ends insert mode";
  EXPECT_TRUE(run.wait_for([&] { return run.cursor() == Pos{4, 70}; })) << run.cursor();
  EXPECT_TRUE(run.cursor_visible());

  const int bells = run.bell_count();
  run.send(kUp);
  EXPECT_TRUE(run.wait_for([&] { return run.bell_count() == bells + 1; }))
      << "Up is refused with a beep";
  run.send("\x1b");  // Esc: the line is erased
  EXPECT_TRUE(run.wait_for([&] { return run.row(4) == kChoicePrompt + std::string(11, ' '); }))
      << run.row(4);
  run.send("3\r");
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
  expect_terminal_given_back(run);
}

TEST(TerminalScreen, NoKeystrokeIsLostWhateverThePace) {
  PtyRun run(with_last_position());
  ASSERT_TRUE(at_choice_prompt(run));
  // One at a time with pauses of different lengths (the program waits for each), then a
  // burst that arrives while the editor is still busy with the first of it.
  const std::string slow = "abcdef";
  const int pauses_ms[] = {0, 5, 20, 60, 150, 1};
  for (std::size_t i = 0; i < slow.size(); ++i) {
    run.send(slow.substr(i, 1));
    run.settle(Millis{pauses_ms[i]});
  }
  run.send("ghij");
  EXPECT_TRUE(run.wait_for_text(4, kChoicePrompt + "abcdefghij")) << run.row(4);
  run.send("\x1b");
  ASSERT_TRUE(run.wait_for([&] { return run.cursor() == Pos{4, 70}; })) << run.cursor();
  run.send("3\r");
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
}

TEST(TerminalScreen, TypedControlLettersShowTheirGlyphs) {
  PtyRun run(with_last_position());
  ASSERT_TRUE(at_choice_prompt(run));
  // Ctrl-A, Ctrl-D, Ctrl-P, Ctrl-Z: code page 437's smiley, diamond, right pointer and
  // right arrow.
  run.send("\x01\x04\x10\x1a");
  EXPECT_TRUE(run.wait_for_text(4, kChoicePrompt + "☺♦►→")) << run.row(4);
  EXPECT_EQ(run.cursor(), (Pos{4, 74}));
  run.send("\x1b");
  ASSERT_TRUE(run.wait_for([&] { return run.cursor() == Pos{4, 70}; }));
  run.send("3\r");
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(stray_byte(run.bytes_received()), "");
}

TEST(TerminalScreen, AResizeAndBackRepaintsTheWholeScreen) {
  PtyRun run(with_last_position());
  ASSERT_TRUE(at_choice_prompt(run));
  run.send("1");
  ASSERT_TRUE(run.wait_for_text(4, kChoicePrompt + "1"));
  ASSERT_TRUE(run.settle());
  const std::vector<std::string> before = run.rows();
  const Pos cursor_before = run.cursor();

  run.resize(20, 60);
  EXPECT_TRUE(run.settle(200ms));
  run.resize(25, 80);
  EXPECT_TRUE(run.wait_for([&] { return run.rows() == before && run.cursor() == cursor_before; }))
      << screen_mismatch(run.rows(), before, 80, run.cursor(), cursor_before);
  EXPECT_TRUE(ScreenIs(run, before, cursor_before));

  // The program goes on as if nothing had happened.
  // Esc alone (an Esc followed at once by a key would be Alt with that key).
  run.send("\x1b");
  ASSERT_TRUE(run.wait_for([&] { return run.cursor() == Pos{4, 70}; })) << run.cursor();
  run.send("3\r");
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
  expect_terminal_given_back(run);
}

// Bytes of a catalogue record that a terminal would take for controls reach it as the
// glyphs of code page 437: ESC as an arrow, 0x9B (a C1 introducer in Latin-1) as a cent
// sign. The bell byte rings the bell and takes no cell.
TEST(TerminalScreen, ControlBytesOfACatalogueRecordAreGlyphs) {
  RunOptions options = with_last_position();
  options.files.emplace_back("celest/Stelle.txt",
                             "a\x1b" "b\x07" "c\x9b" "def   001 Ori 0530155-1020 002.5\r\n"
                             "\x1b[2J\x9b" "2J     002 \x1b[H 0530155-1020 002.5\r\n");
  PtyRun run(options);
  ASSERT_TRUE(at_choice_prompt(run));
  run.send("2\r");
  ASSERT_TRUE(run.wait_for_text(11, "Stella      Num Cos AR       Dec     Mag"));
  const int bells = run.bell_count();
  run.send("\x1bOP");  // F1
  EXPECT_TRUE(run.wait_for_text(12, "a←bc¢def   001 Ori 0530155 -1020 00 2.5")) << run.row(12);
  EXPECT_GT(run.bell_count(), bells);
  run.send("\x1bOP");
  EXPECT_TRUE(run.wait_for_text(12, "←[2J¢2J     002 ←[H 0530155 -1020 00 2.5")) << run.row(12);
  EXPECT_EQ(rtrim_row(run, 1), kRow1) << "nothing was cleared";
  run.send("\x1bOR");  // F3
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
  expect_terminal_given_back(run);
}

// Whatever arrives from the terminal (cut and unknown sequences, every byte value, a long
// paste) is either typed into the line or dropped: the program keeps running, the screen
// stays a clean byte stream and the run still ends normally afterwards.
TEST(TerminalInput, NoiseFromTheTerminalNeitherCrashesNorStopsTheRun) {
  PtyRun run(with_last_position());
  ASSERT_TRUE(at_choice_prompt(run));
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<unsigned char>(seed >> 24);
  };
  std::string noise;
  while (noise.size() < 100000) {
    const unsigned char b = next();
    // Enter would submit the noise as an answer and Ctrl-C would break: both end the run.
    if (b == '\r' || b == 0x03) continue;
    noise += static_cast<char>(b);
    if (next() < 8) noise += "\x1b[";  // cut sequences among the noise
  }
  for (std::size_t i = 0; i < noise.size(); i += 4096) run.send(noise.substr(i, 4096));
  ASSERT_TRUE(run.settle(Millis{300}, Millis{20000}));
  EXPECT_EQ(run.wait_exit(Millis{0}).kind, ExitStatus::Kind::Running);

  // Ctrl-U erases whatever the noise left in the line (a lone ESC would wait to see
  // whether a sequence follows), then the answer 3 ends the run.
  run.send("\x15");
  ASSERT_TRUE(run.wait_for([&] { return run.cursor() == Pos{4, 70}; })) << run.cursor();
  run.send("3\r");
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
  expect_terminal_given_back(run);
}

}  // namespace
}  // namespace puntamov::e2e

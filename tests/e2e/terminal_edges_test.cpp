// Whole runs where a real terminal meets the program at its edges: keys typed while it
// starts, characters that share a control key's byte, the keypad inside tmux, PuTTY's
// Ctrl+arrows, Esc joined to a control key, the terminal's own report strings, the
// modified editing keys, every signal that ends a run, a run without a controlling
// terminal, a window smaller than the screen, and an input thread that must stop.
#include <signal.h>
#include <unistd.h>
#include <vterm.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/golden.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/run_checks.h"

namespace puntamov::e2e {
namespace {

using namespace std::chrono_literals;

const std::string kArPrompt = "2 Posizione Finale  AR  - Coordinate -> Ore , Minuti , Secondi : ? ";
const std::string kDecPrompt =
    "2 Posizione Finale  DEC - Coordinate -> Ore , Minuti , Secondi : ? ";

// A tool the test runs the program under, or empty when this machine lacks it.
std::string tool(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/bin/", "/usr/local/bin/"}) {
    const std::string path = dir + name;
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return {};
}

// Waits for a lone Esc to be taken (the Esc delay), then answers 3: the run ends.
ExitStatus erase_and_answer_3(PtyRun& run) {
  run.send("\x1b");
  if (!run.wait_for([&] { return run.cursor() == Pos{4, 70}; })) return ExitStatus{};
  run.send("3\r");
  return run.wait_exit();
}

// ---- keys typed during start-up ---------------------------------------------------------

// Typed while the program was still starting (the terminal cooked, its Enter queued as a
// line feed): the keys count as typed at each prompt, Enter included.
TEST(TerminalEdges, KeysTypedDuringStartUpCountAsTypedAtThePrompts) {
  RunOptions options = with_last_position();
  options.typed_ahead = "1\r6,45,30\r20,0,0\r";
  PtyRun run(options);
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0)) << run.row(4);
  EXPECT_EQ(run.row(4).substr(0, 70), kChoicePrompt + "1");
  EXPECT_NE(run.row(8).find(kArPrompt + "6,45,30"), std::string::npos) << run.row(8);
  EXPECT_NE(run.row(9).find(kDecPrompt + "20,0,0"), std::string::npos) << run.row(9);
  EXPECT_EQ(run.read_file("celest/UltPos"),
            " 6             45            30            20            0             0 \r\n");
  expect_terminal_given_back(run);
}

// ---- characters and keys ----------------------------------------------------------------

// Each of these characters shows the code page 437 glyph of a control byte: typed or
// pasted, it is entered and shown as itself, never taken for the control key.
TEST(TerminalEdges, ACharacterIsNeverAControlKey) {
  PtyRun run(with_last_position());
  ASSERT_TRUE(at_choice_prompt(run));
  // Each group fits the row after the prompt. The first: Ctrl-C, Ctrl-U (the section
  // sign, Shift+ù on an Italian keyboard), Enter, Esc, Backspace, Tab, Ctrl-E, Ctrl-K
  // and the bell; the second: Ctrl-B, Ctrl-F, Ctrl-R, Ctrl-], Ctrl-\ and Ctrl-^.
  for (const std::string glyphs : {"a♥§♪←◘○♣♂•", "☻♠↕↔∟▲"}) {
    SCOPED_TRACE(glyphs);
    const int bells = run.bell_count();
    run.send(glyphs);
    EXPECT_TRUE(run.wait_for_text(4, kChoicePrompt + glyphs)) << run.row(4);
    EXPECT_EQ(run.cursor(), (Pos{4, 70 + static_cast<int>(utf8_length(glyphs))}));
    EXPECT_EQ(run.bell_count(), bells);
    run.send("\x1b");  // Esc, the key, erases the line
    ASSERT_TRUE(run.wait_for([&] { return run.cursor() == Pos{4, 70}; })) << run.row(4);
  }
  run.send("3\r");
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
  expect_terminal_given_back(run);
}

// tmux sends a line feed for the keypad's Enter unless the program has put the keypad
// in application mode; there it sends ESC O M, and the digits as ESC O p..y.
TEST(TerminalEdges, KeypadDigitsAndEnterInsideTmux) {
  const std::string tmux = tool("tmux");
  if (tmux.empty()) GTEST_SKIP() << "tmux is not installed";
  char dir_template[] = "/tmp/puntamov-tmux-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string socket = dir + "/socket";
  std::ofstream(dir + "/tmux.conf") << "set -g status off\n";
  // The tmux server outlives its client: it goes with the test whatever happens.
  struct Server {
    std::string tmux, socket, dir;
    ~Server() {
      std::system((tmux + " -S " + socket + " kill-server >/dev/null 2>&1").c_str());
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } server{tmux, socket, dir};
  auto keys = [&](const std::string& names) {
    return std::system((tmux + " -S " + socket + " send-keys " + names).c_str()) == 0;
  };

  RunOptions options = with_last_position();
  options.argv = {tmux, "-f", dir + "/tmux.conf", "-S", socket, "new-session", puntamov_binary()};
  PtyRun run(options);
  ASSERT_TRUE(at_choice_prompt(run));
  ASSERT_TRUE(keys("KP1 KPEnter"));
  ASSERT_TRUE(run.wait_for_text(8, kArPrompt)) << run.row(4);
  ASSERT_TRUE(keys("KP6 , KP4 KP5 , KP3 KP0 KPEnter"));
  ASSERT_TRUE(run.wait_for_text(9, kDecPrompt)) << run.row(8);
  EXPECT_EQ(run.row(8).substr(0, 74), kArPrompt + "6,45,30");
  ASSERT_TRUE(keys("KP2 KP0 , KP0 , KP0 KPEnter"));
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(run.read_file("celest/UltPos"),
            " 6             45            30            20            0             0 \r\n");
}

// Other terminals send the keypad's Enter as CR or, like tmux and libvterm, as a line
// feed in numeric mode, and as ESC O M in application mode, which the program sets. At
// the end of the run the keypad is numeric again.
TEST(TerminalEdges, KeypadEnterInEitherModeThenNumeric) {
  PtyRun run(with_last_position());
  ASSERT_TRUE(at_choice_prompt(run));
  EXPECT_EQ(run.key_bytes(VTERM_KEY_KP_ENTER), "\x1bOM") << "the keypad is not in application mode";
  EXPECT_EQ(run.key_bytes(VTERM_KEY_LEFT), "\x1b[D") << "the cursor keys are not normal";
  run.send(run.key_bytes(VTERM_KEY_KP_1) + run.key_bytes(VTERM_KEY_KP_ENTER));
  ASSERT_TRUE(run.wait_for_text(8, kArPrompt)) << run.row(4);
  run.send("\x1bOv\x1bOl\x1bOt\x1bOu\x1bOl\x1bOs\x1bOp\x1bOM");  // 6,45,30 Enter
  ASSERT_TRUE(run.wait_for_text(9, kDecPrompt)) << run.row(8);
  EXPECT_EQ(run.row(8).substr(0, 74), kArPrompt + "6,45,30");
  run.send("20,0,0\r");
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(run.key_bytes(VTERM_KEY_KP_ENTER), "\n") << "the keypad is left in application mode";
  expect_terminal_given_back(run);
}

// PuTTY in normal cursor-key mode sends its Ctrl+Left and Ctrl+Right as ESC O D and
// ESC O C: they move by words.
TEST(TerminalEdges, PuttysCtrlArrowsMoveByWords) {
  PtyRun run(with_last_position());
  ASSERT_TRUE(at_choice_prompt(run));
  run.send("12, 30");
  ASSERT_TRUE(run.wait_for([&] { return run.cursor() == Pos{4, 76}; }));
  // Left to the '3', to the '1', and nowhere; Right to the '3', to the end, and no
  // blank entered there.
  const struct {
    const char* bytes;
    int col;
  } steps[] = {{"\x1bOD", 74}, {"\x1bOD", 70}, {"\x1bOD", 70},
               {"\x1bOC", 74}, {"\x1bOC", 76}, {"\x1bOC", 76}};
  for (const auto& step : steps) {
    run.send(step.bytes);
    const bool moved = run.wait_for([&] { return run.cursor() == Pos{4, step.col}; });
    EXPECT_TRUE(moved) << "after " << step.bytes + 1 << " the cursor is at " << run.cursor();
  }
  EXPECT_EQ(run.row(4).substr(0, 75), kChoicePrompt + "12, 30");
  EXPECT_EQ(erase_and_answer_3(run), ExitStatus::exited(0));
}

// tmux passes Esc and a key typed within its escape-time in one piece; on a pseudo-
// terminal the same happens when both bytes come in one read. Both keys count.
TEST(TerminalEdges, EscJoinedToAControlKeyIsBothKeys) {
  struct Case {
    const char* what;
    std::string bytes;  // sent after "12"
    std::string then;   // sent once the line is erased
    std::string row;    // row 4 at the end, after the prompt
    ExitStatus status;
  };
  const Case cases[] = {
      {"Esc Enter: an empty answer", "\x1b\r", "", "", ExitStatus::exited(0)},
      {"Esc Ctrl-C: a break", "\x1b\x03", "", "*Break*", ExitStatus::exited(130)},
      {"Esc Backspace, then 3", "\x1b\x7f", "3\r", "3", ExitStatus::exited(0)},
      {"Esc Ctrl-U, then 3", "\x1b\x15", "3\r", "3", ExitStatus::exited(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyRun run(with_last_position());
    ASSERT_TRUE(at_choice_prompt(run));
    run.send("12");
    ASSERT_TRUE(run.wait_for_text(4, kChoicePrompt + "12"));
    run.send(c.bytes);
    if (!c.then.empty()) {
      ASSERT_TRUE(run.wait_for([&] { return run.row(4).rfind(kChoicePrompt + "  ", 0) == 0; }))
          << run.row(4);
      run.send(c.then);
    }
    const ExitStatus status =
        c.status == ExitStatus::exited(130) ? press_keys_until_exit(run) : run.wait_exit();
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(run.row(4), kChoicePrompt + c.row + std::string(80 - 69 - c.row.size(), ' '));
    expect_terminal_given_back(run);
  }
}

// The terminal's answers (a colour report, a DCS reply, an APC, however long) never
// become text of the line; the keys around them stay.
TEST(TerminalEdges, TheTerminalsReportStringsAreSwallowedWhole) {
  PtyRun run(with_last_position());
  ASSERT_TRUE(at_choice_prompt(run));
  const int bells = run.bell_count();
  run.send(
      "1\x1b]11;rgb:0000/0000/0000\x1b\\"
      "2\x1bP1+r6b6631=1b4f50\x1b\\"
      "3\x1b_Gi=31;OK\x1b\\"
      "4");
  run.send("\x1b]2;" + std::string(20000, 'x') +
           "\x07"
           "5\x1b^pm\x07"
           "6\x1bXsos\x1b\\"
           "7");
  EXPECT_TRUE(run.wait_for_text(4, kChoicePrompt + "1234567")) << run.row(4);
  ASSERT_TRUE(run.settle());
  EXPECT_EQ(run.row(4), kChoicePrompt + "1234567" + std::string(4, ' '));
  EXPECT_EQ(run.bell_count(), bells);
  EXPECT_EQ(erase_and_answer_3(run), ExitStatus::exited(0));
}

// One rule for the editing keys with modifiers: Shift changes nothing, Ctrl gives the
// Ctrl form where line input has one (Ctrl+Left, Ctrl+Right, Ctrl+End) and a beep
// where it has none, Alt always a beep. Never silence.
TEST(TerminalEdges, ModifiedEditingKeysFollowOneRule) {
  PtyRun run(with_last_position());
  ASSERT_TRUE(at_choice_prompt(run));
  run.send("12, 30");
  ASSERT_TRUE(run.wait_for([&] { return run.cursor() == Pos{4, 76}; }));
  const struct {
    const char* what;
    const char* bytes;
    std::string text;  // the line afterwards
    int col;           // the cursor afterwards
    bool beep;
  } steps[] = {
      {"Shift+Left", "\x1b[1;2D", "12, 30", 75, false},
      {"Shift+Home", "\x1b[1;2H", "12, 30", 70, false},
      {"Ctrl+Shift+Right", "\x1b[1;6C", "12, 30", 74, false},
      {"Shift+End", "\x1b[1;2F", "12, 30", 76, false},
      {"Ctrl+Shift+Left", "\x1b[1;6D", "12, 30", 74, false},
      {"Shift+Del", "\x1b[3;2~", "12, 0", 74, false},
      {"Shift+Del (rxvt)", "\x1b[3$", "12, ", 74, false},
      {"Shift+Right (rxvt)", "\x1b[c", "12,  ", 75, false},
      {"Shift+Left (rxvt)", "\x1b[d", "12,  ", 74, false},
      {"Ctrl+Del", "\x1b[3;5~", "12,  ", 74, true},
      {"Ctrl+Ins", "\x1b[2;5~", "12,  ", 74, true},
      {"Ctrl+Home", "\x1b[1;5H", "12,  ", 74, true},
      {"Ctrl+Shift+Home", "\x1b[1;6H", "12,  ", 74, true},
      {"Alt+Del", "\x1b[3;3~", "12,  ", 74, true},
      {"Alt+Left", "\x1b[1;3D", "12,  ", 74, true},
      {"Alt+Shift+Right", "\x1b[1;4C", "12,  ", 74, true},
      {"Ctrl+Shift+Up", "\x1b[1;6A", "12,  ", 74, true},
      {"Ctrl+Shift+End", "\x1b[1;6F", "12, ", 74, false},
  };
  for (const auto& step : steps) {
    const int bells = run.bell_count();
    run.send(step.bytes);
    const std::string row = kChoicePrompt + step.text;
    EXPECT_TRUE(run.wait_for([&] {
      return run.row(4).substr(0, row.size() + 1) == row + " " &&
             run.cursor() == Pos{4, step.col} && run.bell_count() == bells + (step.beep ? 1 : 0);
    })) << step.what
        << ": |" << run.row(4) << "| cursor " << run.cursor() << ", bells "
        << run.bell_count() - bells;
  }
  EXPECT_EQ(erase_and_answer_3(run), ExitStatus::exited(0));
}

// ---- the ways a run ends ------------------------------------------------------------------

// Every signal whose default action ends the process: the terminal gets its modes, its
// cursor and its line wrapping back, the line the operator was typing stays and the
// cursor waits on a fresh line for the shell's message; then the signal ends the run as
// it would have without the program's handler, so the shell sees it.
TEST(TerminalEdges, EverySignalThatEndsARunGivesTheTerminalBack) {
  const int signals[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,  SIGXCPU,  SIGXFSZ, SIGTRAP,
                         SIGSYS,  SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMAX, SIGTERM, SIGHUP,
                         SIGQUIT, SIGSEGV, SIGBUS,  SIGFPE,    SIGILL,   SIGABRT};
  for (const int sig : signals) {
    SCOPED_TRACE(::testing::Message() << "signal " << sig << " (" << strsignal(sig) << ")");
    PtyRun run(with_last_position());
    ASSERT_TRUE(at_choice_prompt(run));
    run.send("12");
    ASSERT_TRUE(run.wait_for([&] { return run.cursor() == Pos{4, 72}; }));
    run.send_signal(sig);
    const ExitStatus status = run.wait_exit();
    EXPECT_TRUE(status == ExitStatus::signaled(sig) || status == ExitStatus::exited(128 + sig))
        << status;
    expect_terminal_given_back(run);
    EXPECT_EQ(run.row(4).substr(0, 71), kChoicePrompt + "12");
    EXPECT_EQ(run.cursor(), (Pos{5, 1})) << "not on a fresh line";
  }
}

// Started without a controlling terminal (setsid), on a terminal all the same: that
// terminal is the console, with its screen, its keys and its Enter.
TEST(TerminalEdges, NoControllingTerminalUsesTheSharedOne) {
  const std::string setsid = tool("setsid");
  if (setsid.empty()) GTEST_SKIP() << "setsid is not installed";
  RunOptions options = with_last_position();
  options.argv = {setsid, "-w", puntamov_binary()};
  PtyRun run(options);
  ASSERT_TRUE(at_choice_prompt(run));
  run.send("1\r");
  ASSERT_TRUE(run.wait_for_text(8, kArPrompt));
  run.send("\x03");  // Ctrl-C is a key here too, not a signal
  ASSERT_TRUE(run.wait_for_text(9, kKeyPrompt));
  EXPECT_EQ(run.row(8).substr(0, 74), kArPrompt + "*Break*");
  EXPECT_EQ(press_keys_until_exit(run), ExitStatus::exited(130));
  expect_terminal_given_back(run);
}

// In a window smaller than the screen the size notice takes the last row; it goes with
// the run, so the shell's prompt does not come up beside it.
TEST(TerminalEdges, TheSizeNoticeOfASmallWindowGoesAtTheEnd) {
  RunOptions options = with_last_position();
  options.rows = 20;
  options.cols = 60;
  PtyRun run(options);
  ASSERT_TRUE(run.wait_for_text(20, "puntamov needs an 80x25 terminal")) << run.row(20);
  ASSERT_TRUE(run.wait_for([&] { return run.cursor_visible(); }));
  run.send("3\r");
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(run.row(20), std::string(60, ' '));
  expect_terminal_given_back(run);
}

// The end of the run must not hang on the input thread, even when the system refuses
// every write (here strace fails them all with EIO, the wake-up of the thread among them).
TEST(TerminalEdges, TheRunEndsEvenWhenEveryWriteFails) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "under the sanitizers their runtime's own writes take the injected faults";
#endif
  const std::string strace = tool("strace");
  if (strace.empty() || std::system((strace + " -f -qq -o /dev/null true").c_str()) != 0)
    GTEST_SKIP() << "strace cannot trace here";
  RunOptions options = with_last_position();
  options.argv = {strace,           "-f", "-qq", "-o", "/dev/null", "-e", "inject=write:error=EIO",
                  puntamov_binary()};
  PtyRun run(options);
  // Nothing can be shown: the keys go in once the program reads them.
  std::this_thread::sleep_for(500ms);
  run.send("3\r");
  EXPECT_EQ(run.wait_exit(Millis{5000}), ExitStatus::exited(0));
  EXPECT_TRUE(ModesAre(run.initial_modes(), run.modes()));
}

}  // namespace
}  // namespace puntamov::e2e

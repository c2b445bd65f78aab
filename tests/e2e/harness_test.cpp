// The pseudo-terminal harness, checked against small shell programs whose output is
// known exactly: if these pass, a failing whole-run test points at the program.
#include "tests/e2e/harness.h"

#include <signal.h>
#include <termios.h>
#include <vterm.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/e2e/golden.h"

namespace puntamov::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Only `argv` is replaced, so sizes, files or redirections already set in `options` survive, and
// callers may also set them on the result. Nothing runs until a PtyRun is built from it.
RunOptions sh(const std::string& script, RunOptions options = {}) {
  options.argv = {"/bin/sh", "-c", script};
  return options;
}

std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

TEST(HarnessScreen, RowsHoldWhatWasPrintedPaddedToTheWidth) {
  PtyRun run(sh("printf 'hello\\r\\n  world\\r\\n\\r\\nend'"));
  ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
  // The text and the blanks must add up to the 80 default columns: 5 + 75 here, 7 + 73 on the next
  // row.
  EXPECT_EQ(run.row(1), "hello" + blanks(75));
  EXPECT_EQ(run.row(2), "  world" + blanks(73));
  EXPECT_EQ(run.row(3), blanks(80));
  EXPECT_EQ(run.row(25), blanks(80));
  EXPECT_EQ(run.rows().size(), 25u);
  EXPECT_EQ(run.cell(2, 3), "w");
  EXPECT_EQ(run.cell(2, 1), " ");
  // `row` and `cell` show a blank either way; only `glyph` tells a space the program wrote from a
  // cell it never touched.
  EXPECT_EQ(run.glyph(2, 1), U' ') << "a printed blank";
  EXPECT_EQ(run.glyph(3, 1), 0u) << "an untouched cell is empty";
}

TEST(HarnessScreen, GoldenComparisonPassesAndReportsTheDifferingRow) {
  PtyRun run(sh("printf 'one\\r\\ntwo\\r\\nthree'"));
  ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
  // The 22 rows left as empty strings match because the comparison pads each to the screen width.
  // After the five letters of "three" the cursor stands at row 3, column 6.
  std::vector<std::string> expected(25);
  expected[0] = "one";
  expected[1] = "two";
  expected[2] = "three";
  EXPECT_TRUE(ScreenIs(run, expected, Pos{3, 6}));

  // A zero replaces the letter o, so the rows first differ at column 3, where the report must put
  // its caret.
  expected[1] = "tw0";
  const std::string report = screen_mismatch(run.rows(), expected, 80, run.cursor(), Pos{3, 6});
  EXPECT_NE(report.find(" 2 expected |tw0 "), std::string::npos) << report;
  EXPECT_NE(report.find(" 2 actual   |two "), std::string::npos) << report;
  EXPECT_NE(report.find("^ column 3"), std::string::npos) << report;
  EXPECT_EQ(report.find(" 1 expected"), std::string::npos) << "only differing rows are split\n"
                                                           << report;

  expected[1] = "two";
  EXPECT_FALSE(screen_mismatch(run.rows(), expected, 80, run.cursor(), Pos{1, 1}).empty())
      << "a wrong cursor alone is a mismatch";
  // The text matches again and no cursor is passed, so the missing row is the only thing left that
  // can make the report non-empty.
  expected.pop_back();
  EXPECT_FALSE(screen_mismatch(run.rows(), expected, 80).empty()) << "24 rows are not 25";
}

TEST(HarnessScreen, Utf8GlyphsFillOneCellEach) {
  // è, the left arrow and the cent sign: what code page 437 bytes 0x8A, 0x1B and 0x9B show.
  PtyRun run(sh("printf 'x\\303\\250\\342\\206\\220\\302\\242y'"));
  ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(run.cell(1, 2), "è");
  EXPECT_EQ(run.glyph(1, 3), U'\u2190');
  EXPECT_EQ(run.glyph(1, 4), U'\u00a2');
  EXPECT_EQ(run.cell(1, 5), "y");
  // Nine bytes were printed into five cells. The row is 84 bytes long but 80 code points, so a
  // width check must count code points, not `size()`.
  EXPECT_EQ(utf8_length(run.row(1)), 80u);
}

TEST(HarnessCursor, FollowsOutputAndPlacement) {
  struct Case {
    const char* printf_arg;
    Pos expected;
  };
  // In the last case the cursor starts at column 3, "xy" moves it to 5 and the backspace takes it
  // back to 4.
  const Case cases[] = {
      {"", {1, 1}},
      {"abc", {1, 4}},
      {"\\033[5;10H", {5, 10}},
      {"\\033[25;80H", {25, 80}},
      {"a\\r\\n\\r\\nb", {3, 2}},
      {"\\033[3;3Hxy\\b", {3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("printf '") + c.printf_arg + "'");
    // The sleep outlasts the settle, so the cursor is read while the program still runs. The
    // destructor then kills it, and no case waits out the five seconds.
    PtyRun run(sh(std::string("printf '") + c.printf_arg + "'; sleep 5"));
    EXPECT_TRUE(run.settle(200ms));
    EXPECT_EQ(run.cursor(), c.expected);
  }
}

TEST(HarnessCursor, VisibilityAndShapeFollowTheirSequences) {
  // Each `read` holds the next sequence back until Enter is sent. Without these stops, hiding and
  // showing could arrive in one read and the hidden state would never be observed.
  PtyRun run(
      sh("printf '\\033[?25l'; read a; printf '\\033[?25h\\033[5 q'; read b; "
         "printf '\\033[2 q'; read c"));
  EXPECT_TRUE(run.wait_for([&] { return !run.cursor_visible(); }));
  run.send("\r");
  EXPECT_TRUE(run.wait_for([&] { return run.cursor_visible(); }));
  EXPECT_TRUE(run.wait_for([&] { return run.cursor_shape() == VTERM_PROP_CURSORSHAPE_BAR_LEFT; }));
  run.send("\r");
  EXPECT_TRUE(run.wait_for([&] { return run.cursor_shape() == VTERM_PROP_CURSORSHAPE_BLOCK; }));
  run.send("\r");
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
  EXPECT_NE(run.bytes_received().find("\x1b[?25l"), std::string::npos);
  EXPECT_FALSE(run.alt_screen_used());
}

TEST(HarnessTerminal, CountsBellsAndSeesTheAlternateScreen) {
  PtyRun run(sh("printf 'a\\007b\\007\\007\\033[?1049h'"));
  ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(run.bell_count(), 3);
  EXPECT_TRUE(run.alt_screen_used());
}

TEST(HarnessTerminal, ProgramHasItsOwnTerminalAndEnvironment) {
  // Opening /dev/tty works only for a process with a controlling terminal, which the three `-t`
  // tests don't prove. Each check prints its own line, so a failed first one would also shift the
  // rows below.
  PtyRun run(
      sh("[ -t 0 ] && [ -t 1 ] && [ -t 2 ] && echo stdio-tty; "
         "echo ctty > /dev/tty; echo \"TERM=$TERM\"; pwd"));
  ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(run.row(1).substr(0, 9), "stdio-tty");
  EXPECT_EQ(run.row(2).substr(0, 4), "ctty");
  EXPECT_EQ(run.row(3).substr(0, 19), "TERM=xterm-256color");
  EXPECT_NE(run.row(4).find(run.drive_c().string()), std::string::npos) << run.row(4);
}

TEST(HarnessTerminal, TypedBytesReachTheProgram) {
  PtyRun run(sh("read line; echo \"got:$line\""));
  // The terminal echoes the typed line on row 1, so the answer lands on row 2. In cooked mode the
  // CR becomes the line feed that ends `read`.
  run.send("hello\r");
  EXPECT_TRUE(run.wait_for_text(2, "got:hello")) << run.row(2);
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
}

TEST(HarnessTerminal, AResizeIsSeenByTheProgram) {
  PtyRun run(sh("stty size; read x; stty size"));
  // The first size must be on screen before the resize, or the first `stty` might already report
  // the new one.
  EXPECT_TRUE(run.wait_for_text(1, "25 80"));
  run.resize(20, 60);
  EXPECT_EQ(run.screen_rows(), 20);
  EXPECT_EQ(run.screen_cols(), 60);
  run.send("\r");
  EXPECT_TRUE(run.wait_for_text("20 60")) << run.row(3);
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(utf8_length(run.row(1)), 60u);
}

TEST(HarnessTerminal, AResizeSignalsTheProgramOnce) {
  // "ready" is printed after the trap is set, so the resize can't come too early. The shell runs a
  // trap only once its foreground command ends, so the short sleeps keep the answer prompt.
  PtyRun run(sh("trap 'echo winch' WINCH; echo ready; while :; do sleep 0.02; done"));
  ASSERT_TRUE(run.wait_for_text(1, "ready"));
  run.resize(24, 80);
  EXPECT_TRUE(run.wait_for_text(2, "winch"));
  // Leaves a second signal time to print its line, which would show on row 3.
  EXPECT_TRUE(run.settle(200ms));
  EXPECT_EQ(run.row(3), blanks(80)) << "one resize, one SIGWINCH";
}

TEST(HarnessTerminal, AnOtherSizeFromTheStart) {
  RunOptions options = sh("stty size");
  options.rows = 30;
  options.cols = 100;
  PtyRun run(options);
  ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(run.row(1).substr(0, 6), "30 100");
}

TEST(HarnessModes, AProgramThatLeavesTheTerminalRawIsCaught) {
  PtyRun raw(sh("stty raw -echo"));
  const termios before = raw.initial_modes();
  ASSERT_EQ(raw.wait_exit(), ExitStatus::exited(0));
  const std::string diff = mode_difference(before, raw.modes());
  EXPECT_NE(diff.find("ICANON: on before, off after"), std::string::npos) << diff;
  EXPECT_NE(diff.find("ECHO: on before, off after"), std::string::npos) << diff;
  EXPECT_FALSE(ModesAre(before, raw.modes()));

  // Raw mode in the middle of a run is no difference: only the modes at the start and after the
  // end are compared.
  PtyRun polite(sh("saved=$(stty -g); stty raw -echo; stty \"$saved\""));
  ASSERT_EQ(polite.wait_exit(), ExitStatus::exited(0));
  EXPECT_TRUE(ModesAre(polite.initial_modes(), polite.modes()));
}

TEST(HarnessModes, TheTerminalStartsCookedWithUtf8Input) {
  PtyRun run(sh("sleep 5"));
  const termios t = run.initial_modes();
  EXPECT_TRUE(t.c_lflag & ICANON);
  EXPECT_TRUE(t.c_lflag & ECHO);
  EXPECT_TRUE(t.c_lflag & ISIG);
  EXPECT_TRUE(t.c_iflag & IXON);
  EXPECT_TRUE(t.c_iflag & IUTF8);
  EXPECT_TRUE(ModesAre(t, run.modes()));
}

TEST(HarnessExit, StatusAndSignalAreTold) {
  struct Case {
    const char* script;
    int signal_to_send;
    ExitStatus expected;
  };
  // Exit 130 is what shells report for a death by SIGINT, yet here it must stay a plain exit
  // status. `exec` makes the sleep itself the process that is signalled and waited for.
  const Case cases[] = {
      {"exit 0", 0, ExitStatus::exited(0)},
      {"exit 7", 0, ExitStatus::exited(7)},
      {"exit 130", 0, ExitStatus::exited(130)},
      {"kill -SEGV $$", 0, ExitStatus::signaled(SIGSEGV)},
      {"exec sleep 10", SIGTERM, ExitStatus::signaled(SIGTERM)},
      {"exec sleep 10", SIGHUP, ExitStatus::signaled(SIGHUP)},
      {"trap 'exit 3' TERM; echo ready; while :; do sleep 0.01; done", SIGTERM,
       ExitStatus::exited(3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    PtyRun run(sh(c.script));
    // The wait's result is ignored on purpose: the two sleep cases never print "ready" and simply
    // use up the 300 ms.
    if (c.signal_to_send != 0) {
      // Give the shell time to set up its trap before the signal comes.
      run.wait_for_text("ready", 300ms);
      run.send_signal(c.signal_to_send);
    }
    EXPECT_EQ(run.wait_exit(), c.expected);
  }

  // Started without a shell, so the 127 comes from the harness's own failed start, seen as an exit
  // status and not as an exception.
  RunOptions missing;
  missing.argv = {"/nonexistent/program"};
  PtyRun run(missing);
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(127)) << "a program that cannot be started";
}

TEST(HarnessExit, NothingHangs) {
  const auto start = Clock::now();
  {
    PtyRun run(sh("exec sleep 30"));
    EXPECT_FALSE(run.wait_for_text("never", 200ms));
    EXPECT_FALSE(run.settle(100ms, 50ms)) << "a timeout shorter than the quiet time fails";
    EXPECT_EQ(run.wait_exit(200ms).kind, ExitStatus::Kind::Running);
    // A wait worked out from a deadline just passed (a loaded machine) is negative: it
    // must not become poll's endless one with a program that prints nothing.
    EXPECT_EQ(run.pump(Millis{-1}), 0u);
  }  // still running here: killed and reaped
  // The waits add up to about half a second and the destructor runs inside the measured block, so
  // waiting for the 30-second sleep to end would break the limit.
  EXPECT_LT(Clock::now() - start, 2s);

  const auto flooded = Clock::now();
  {
    PtyRun flood(sh("exec yes"));
    // Output is always ready here, so a wait that checked its deadline only when nothing arrived
    // would never return.
    EXPECT_FALSE(flood.wait_for_text("never", 300ms));
    EXPECT_FALSE(flood.settle(100ms, 300ms));
    EXPECT_GT(flood.byte_count(), 0u);
  }
  EXPECT_LT(Clock::now() - flooded, 2s) << "a program that never stops writing";

  const auto ended = Clock::now();
  PtyRun quick(sh("exit 0"));
  // The limit below is shorter than this 5 s timeout, so passing proves that the program's end,
  // not the timeout, stopped the wait.
  EXPECT_FALSE(quick.wait_for_text("never", 5s)) << "a finished program cannot print more";
  EXPECT_LT(Clock::now() - ended, 2s);
  EXPECT_THROW(quick.send("x"), std::runtime_error);
}

TEST(HarnessExit, SettleWaitsForTheOutputToStop) {
  // The 50 ms gaps are far shorter than the 400 ms of quiet asked for, so settle must not return
  // between dots. The final sleep keeps the program alive, so silence is what ends the wait.
  PtyRun run(sh("for i in 1 2 3 4 5; do printf .; sleep 0.05; done; printf done; sleep 5"));
  EXPECT_TRUE(run.settle(400ms));
  EXPECT_EQ(run.row(1).substr(0, 9), ".....done");
}

TEST(HarnessFiles, DriveCIsTheWorkingDirectoryAndGoesAway) {
  RunOptions options = sh("cat celest/UltPos; echo made > new.txt");
  options.files = {{"celest/UltPos", "1 2 3 4 5 6\r\n"}};
  // Declared outside the block because the path is needed after the run, and its directory, are
  // gone.
  std::filesystem::path drive;
  {
    PtyRun run(options);
    drive = run.drive_c();
    ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
    EXPECT_EQ(run.row(1).substr(0, 11), "1 2 3 4 5 6");
    EXPECT_EQ(run.read_file("new.txt"), "made\n");
    EXPECT_EQ(run.read_file("celest/UltPos"), "1 2 3 4 5 6\r\n");
    EXPECT_EQ(run.read_file("missing"), std::nullopt);
  }
  EXPECT_FALSE(std::filesystem::exists(drive));
}

TEST(HarnessFiles, RedirectedStandardInputAndOutput) {
  RunOptions options = sh("[ -t 0 ] || echo stdin-redirected; cat; echo on-screen >&2");
  // The length counts a, b, c, CR, LF and ESC. With the 17 bytes of "stdin-redirected" and its
  // newline, the output file holds 23.
  options.stdin_bytes = std::string("abc\r\n\x1b", 6);
  options.stdout_to_file = true;
  PtyRun run(options);
  ASSERT_EQ(run.wait_exit(), ExitStatus::exited(0));
  EXPECT_EQ(run.stdout_text(), std::string("stdin-redirected\nabc\r\n\x1b", 23));
  // Standard error isn't redirected, so this line alone reaches the screen, on row 1.
  EXPECT_EQ(run.row(1).substr(0, 9), "on-screen");
}

}  // namespace
}  // namespace puntamov::e2e

// Whole runs that end on an error about a file of drive C: the screen the operator sees
// is exactly the one without the hint, and once the terminal is given back one line on
// standard error names the file beneath drive C, the cause and what to do. Errors that
// concern no file, and orderly ends, write nothing there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace puntamov::e2e {
namespace {

const std::string kHandMade = " 5 30 0 45 10 20\r\n";
// The program run from its build offers the source tree's sample to copy.
const std::string kCopySample =
    "copy " PUNTAMOV_SOURCE_DIR "/examples/drive-c there, or give -C DIR";

// The line for drive C of this run.
std::string hint(const PtyRun& run, const std::string& cause, const std::string& mend) {
  std::string line = cause;
  const std::string drive = "{drive}";
  line.replace(line.find(drive), drive.size(), "'" + run.drive_c().string() + "'");
  return "puntamov: " + line + ": " + mend + "\n";
}

// At the terminal: the report and the key prompt, a key, then the line on standard
// error; the screen's cells are the same before the key and at the end, and the cursor
// stands below the prompt, as after every key prompt.
TEST(FileHint, AtTheTerminalTheScreenStaysAndTheLineFollowsOnStandardError) {
  const struct {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> directories;
    int status;
    std::string cause, mend;
  } cases[] = {
      {"a home directory: no celest/",
       {},
       {},
       76,
       "no 'celest/UltPos' in drive C {drive}",
       kCopySample},
      {"no last position",
       {},
       {"celest"},
       53,
       "no 'celest/UltPos' in drive C {drive}",
       kCopySample},
      {"no numbers in it",
       {{"celest/UltPos", "hello world\r\n"}},
       {},
       62,
       "'celest/UltPos' in drive C {drive} holds fewer than six numbers",
       "write the telescope's position into it as six numbers (AR hours, minutes, seconds, DEC "
       "degrees, minutes, seconds)"},
      {"a number that is none",
       {{"celest/UltPos", " 1 2 3 4 5 6.5%\r\n"}},
       {},
       13,
       "a number in 'celest/UltPos' in drive C {drive} is no plain number",
       "write the telescope's position into it as six plain numbers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunOptions o;
    o.files = c.files;
    o.directories = c.directories;
    o.stderr_to_file = true;
    PtyRun run(o);
    // The prompt and the cursor after it come in one frame.
    ASSERT_TRUE(run.wait_for_text("Hit any key to return to system"));
    const std::vector<std::string> screen = run.rows();
    const Pos cursor = run.cursor();
    EXPECT_EQ(run.stderr_text(), "") << "nothing before the key";
    EXPECT_EQ(run.press_until_exit("x"), ExitStatus::exited(c.status));
    EXPECT_EQ(run.rows(), screen);
    EXPECT_EQ(run.cursor().row, cursor.row + 1) << "the key prompt's line ended, as ever";
    EXPECT_EQ(run.stderr_text(), hint(run, c.cause, c.mend));
  }
}

// With the answers piped in: the line for an error about a file, none for the others.
TEST(FileHint, OnlyAnErrorAboutAFileGetsTheLine) {
  const std::filesystem::path elsewhere =
      std::filesystem::temp_directory_path() / ("puntamov-hint-" + std::to_string(::getpid()));
  std::filesystem::create_directories(elsewhere / "celest");
  std::filesystem::create_symlink("/etc/hostname", elsewhere / "celest/UltPos");
  const struct {
    const char* label;
    std::vector<std::string> argv;  // empty: the program on the run's own drive C
    std::string answers;
    int status;
    std::string line;  // {drive} for the drive C
  } cases[] = {
      {"a link out of drive C",
       {puntamov_binary(), "-C", elsewhere.string()},
       "1\r",
       75,
       "puntamov: no access to 'celest/UltPos' in drive C '" + elsewhere.string() +
           "': give yourself read and write access (chmod u+rw), put the file itself in place "
           "of a link that leads out of drive C, or copy drive C to a writable place\n"},
      {"the answers end: no file", {}, "1\r6,45", 62, ""},
      {"a typed overflow: no file", {}, "1\r1E+38,0,0\r0,0,0\r", 6, ""},
      {"an orderly end", {}, "1\r6,45,30\r-16,-42,-58\r", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    RunOptions o;
    o.argv = c.argv;
    o.files = {{"celest/UltPos", kHandMade}};
    o.stdin_bytes = c.answers;
    o.stderr_to_file = true;
    PtyRun run(o);
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(c.status));
    EXPECT_EQ(run.stderr_text(), c.line);
  }
  std::filesystem::remove_all(elsewhere);
}

// Standard error on the terminal, as a shell leaves it: the line comes after the
// terminal is given back, below the last screen, and wraps as the shell's text would.
TEST(FileHint, OnTheTerminalTheLineStandsBelowTheLastScreen) {
  RunOptions o;
  o.stdin_bytes = "";
  PtyRun run(o);
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(76));
  const std::string line = hint(run, "no 'celest/UltPos' in drive C {drive}", kCopySample);
  ASSERT_GT(line.size(), 81u) << "long enough to wrap";
  // The report stands on row 2; the line starts on row 3 and goes on in the next row.
  EXPECT_EQ(run.row(3), line.substr(0, 80));
  EXPECT_EQ(run.row(4).substr(0, line.size() - 81), line.substr(80, line.size() - 81));
}

}  // namespace
}  // namespace puntamov::e2e

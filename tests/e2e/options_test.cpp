// The command line, end to end: --help and --version answer on standard output without
// touching the terminal, a bad option or an unusable -C directory is one line on standard
// error and status 1 with the terminal as it was, and -C DIR makes DIR drive C for a
// whole run started elsewhere.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/golden.h"
#include "tests/e2e/harness.h"

#ifndef PUNTAMOV_VERSION
#error "the build defines PUNTAMOV_VERSION (the project's version)"
#endif

namespace puntamov::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kChoice = "Vuoi Impostare una Coordinata a Mano o Scegliere una Stella? (1/2):? ";
const std::string kHandMade = " 5 30 0 45 10 20\r\n";
// A last position in the directory the program is started from, where -C must not look.
const std::string kDecoy = " 1 2 3 4 5 6\r\n";

RunOptions with_args(std::vector<std::string> args) {
  RunOptions o;
  o.argv = {puntamov_binary()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  return o;
}

std::string rtrim(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += (out.empty() ? "" : " ") + ("'" + a + "'");
  return out;
}

// The terminal saw only `expected` (output post-processing turns LF into CR LF): no
// escape sequence, so no screen clear, no cursor change; and its modes are as they were.
void expect_terminal_only_got(const PtyRun& run, const std::string& expected) {
  std::string crlf;
  for (char c : expected) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(run.bytes_received(), crlf);
  EXPECT_EQ(run.bytes_received().find('\x1b'), std::string::npos);
  EXPECT_TRUE(ModesAre(run.initial_modes(), run.modes()));
}

TEST(Options, HelpAndVersionAnswerOnStandardOutput) {
  const std::string version = std::string("puntamov ") + PUNTAMOV_VERSION + "\n";
  struct Case {
    std::vector<std::string> args;
    bool help;  // else the version
  };
  const Case cases[] = {
      {{"--help"}, true},
      {{"-h"}, true},
      {{"--he"}, true},
      {{"--version"}, false},
      {{"-V"}, false},
      {{"--help", "--version"}, true},
      {{"-C", "nowhere", "--version"}, false},  // nothing is run, so -C is not used
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    RunOptions o = with_args(c.args);
    o.files = {{"celest/UltPos", kHandMade}};
    o.stdout_to_file = true;
    PtyRun run(o);
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    const std::string out = run.stdout_text();
    if (c.help) {
      EXPECT_EQ(out.substr(0, out.find('\n') + 1), "Usage: puntamov [-C DIR]\n");
      // The options, and where the errors a run can end with are explained.
      for (const char* option :
           {"-C, --directory=DIR", "-h, --help", "-V, --version", "DIAGNOSTICS in puntamov(1)"})
        EXPECT_NE(out.find(option), std::string::npos) << option << " is not in\n" << out;
    } else {
      EXPECT_EQ(out, version);
    }
    expect_terminal_only_got(run, "");
    EXPECT_EQ(run.read_file("celest/UltPos"), kHandMade);
  }
}

// On the terminal itself the usage is plain lines, with the terminal left alone.
TEST(Options, HelpOnTheTerminalIsPlainText) {
  RunOptions o = with_args({"--help"});
  o.stdout_to_file = true;
  std::string usage;
  {
    PtyRun to_file(o);
    ASSERT_EQ(to_file.wait_exit(), ExitStatus::exited(0));
    usage = to_file.stdout_text();
  }
  ASSERT_FALSE(usage.empty());
  PtyRun run(with_args({"--help"}));
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
  expect_terminal_only_got(run, usage);
  EXPECT_EQ(rtrim(run.row(1)), "Usage: puntamov [-C DIR]");
}

TEST(Options, BadCommandLineIsOneErrorLineAndStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string line;  // after "puntamov: "
  };
  const std::string see_help = " (see 'puntamov --help')";
  const Case cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'" + see_help},
      {{"--frob=1"}, "unknown option '--frob'" + see_help},
      {{"-x"}, "unknown option '-x'" + see_help},
      {{"-Vx"}, "unknown option '-x'" + see_help},
      {{"--help=yes"}, "option '--help' takes no value" + see_help},
      {{"--vers=2"}, "option '--version' takes no value" + see_help},
      {{"--directory=.", "-qz"}, "unknown option '-q'" + see_help},
      {{"-C"}, "option '-C' needs a directory" + see_help},
      {{"--directory"}, "option '--directory' needs a directory" + see_help},
      {{"-C", ""}, "option '-C' needs a directory, not an empty name" + see_help},
      {{"--directory="}, "option '--directory' needs a directory, not an empty name" + see_help},
      {{"--directory", ""}, "option '--directory' needs a directory, not an empty name" + see_help},
      {{"celest"}, "unexpected argument 'celest'" + see_help},
      {{"-C", ".", "--", "-C"}, "unexpected argument '-C'" + see_help},
      {{"-C", "missing"}, "cannot use 'missing' as drive C: No such file or directory"},
      {{"--directory=missing"}, "cannot use 'missing' as drive C: No such file or directory"},
      {{"-C", "celest/UltPos"}, "cannot use 'celest/UltPos' as drive C: Not a directory"},
      // Names from outside never reach the terminal raw, and the message stays one line.
      {{"-C", "\x1b]2;owned\a"},
       "cannot use '\\033]2;owned\\a' as drive C: No such file or directory"},
      {{"-C", "a\nb"}, "cannot use 'a\\nb' as drive C: No such file or directory"},
      {{"-C", "Vega\xc3\xa9"}, "cannot use 'Vega\xc3\xa9' as drive C: No such file or directory"},
      {{"it's\\", "x"}, "unexpected argument 'it\\'s\\\\'" + see_help},
      {{"\xff\xc2\x9b\t"}, "unexpected argument '\\377\\302\\233\\t'" + see_help},
      {{"\xf8\x88\x80"}, "unexpected argument '\\370\\210\\200'" + see_help},
      {{"--fr\x1b[0m"}, "unknown option '--fr\\033[0m'" + see_help},
      {{"-\x1b"}, "unknown option '-\\033'" + see_help},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(joined(c.args));
    RunOptions o = with_args(c.args);
    o.files = {{"celest/UltPos", kHandMade}};
    o.stdout_to_file = true;
    PtyRun run(o);
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(1));
    EXPECT_EQ(run.stdout_text(), "");
    // Standard error is the terminal here: the one line is all that reached it.
    expect_terminal_only_got(run, "puntamov: " + c.line + "\n");
    EXPECT_EQ(run.read_file("celest/UltPos"), kHandMade);
  }
}

// Everything on the terminal, as an operator would type it: no raw mode, no clear.
TEST(Options, AMissingDirectoryLeavesTheTerminalAsItWas) {
  PtyRun run(with_args({"-C", "no/such/dir"}));
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(1));
  const std::string line =
      "puntamov: cannot use 'no/such/dir' as drive C: No such file or directory";
  expect_terminal_only_got(run, line + "\n");
  std::vector<std::string> screen(25);
  screen[0] = line;
  EXPECT_TRUE(ScreenIs(run, screen, Pos{2, 1}));
  EXPECT_TRUE(run.cursor_visible());
}

// A directory of the test's own, outside every run's drive C.
class OwnDirectory {
 public:
  OwnDirectory() {
    std::string templ = (fs::temp_directory_path() / "puntamov-options-XXXXXX").string();
    if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
  }
  ~OwnDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  void write(const std::string& relative, const std::string& bytes) const {
    fs::create_directories((path_ / relative).parent_path());
    std::ofstream(path_ / relative, std::ios::binary) << bytes;
  }
  std::string read(const std::string& relative) const {
    std::ifstream in(path_ / relative, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  fs::path path_;
};

// A whole manual-entry run on drive C elsewhere: the position is read from DIR, the
// target is stored into DIR, and the directory the program was started in is left as it
// was (the store's temporary file is made beside the file it replaces, in DIR).
TEST(Options, MinusCMakesDirDriveCForAWholeRun) {
  OwnDirectory own;
  own.write("celest/UltPos", kHandMade);
  struct Case {
    std::string how;
    std::string dir;          // the argument of -C
    std::string under_start;  // where DIR's files are, relative to the start directory
  };
  const Case cases[] = {
      {"absolute", own.path().string(), ""},
      {"relative", "telescope", "telescope/"},
      {"relative, spelled with ./ and a trailing //", "./telescope//", "telescope/"},
  };
  const std::string stored =
      " 6             45            30            20            0             0 \r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    own.write("celest/UltPos", kHandMade);
    RunOptions o = with_args({"-C", c.dir});
    o.files = {{"celest/UltPos", kDecoy}};
    if (!c.under_start.empty()) o.files.push_back({c.under_start + "celest/UltPos", kHandMade});
    PtyRun run(o);
    ASSERT_TRUE(run.wait_for_text(4, kChoice)) << run.row(1);
    EXPECT_EQ(rtrim(run.row(1)), "Ultima Posizione Memorizzata AR :  5       30            0");
    EXPECT_EQ(rtrim(run.row(2)), "Ultima Posizione Memorizzata DEC:  45      10            20");
    run.send("1\r6,45,30\r20,0,0\r");
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    EXPECT_EQ(rtrim(run.row(23)), "Fine");
    EXPECT_TRUE(ModesAre(run.initial_modes(), run.modes()));

    const std::string in_dir = c.under_start.empty()
                                   ? own.read("celest/UltPos")
                                   : run.read_file(c.under_start + "celest/UltPos").value_or("");
    EXPECT_EQ(in_dir, stored);
    EXPECT_EQ(run.read_file("celest/UltPos"), kDecoy);
    std::vector<std::string> start_celest;
    for (const auto& e : fs::directory_iterator(run.drive_c() / "celest"))
      start_celest.push_back(e.path().filename().string());
    EXPECT_EQ(start_celest, std::vector<std::string>{"UltPos"});
  }
}

}  // namespace
}  // namespace puntamov::e2e

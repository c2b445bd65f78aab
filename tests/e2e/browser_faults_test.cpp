// Whole runs through the star browser while the world changes under it: the catalogue
// cut, grown, rewritten or deleted while the operator pages (the screen follows what each
// read returns, and the program never writes the file); a catalogue that is no longer a
// file; the data directory gone before or during the store; a full disk at the store;
// standard input closed or ending inside a line; and SIGTERM, SIGHUP and SIGINT at every
// stage of the browser. After each, the terminal is as it was and the last-position file
// holds its old line or the new one, whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/browser_checks.h"
#include "tests/e2e/golden.h"
#include "tests/e2e/harness.h"
#include "tests/e2e/run_checks.h"
#include "tests/e2e/syscall_tracer.h"

namespace puntamov::e2e {
namespace {

namespace fs = std::filesystem;
using namespace browser;
using namespace std::chrono_literals;

const std::string kCatalogue = "celest/Stelle.txt";
// How long strace holds a call at most: the test lets it go on as soon as it has acted,
// so this only needs to outlast a loaded machine's slowest step.
constexpr Millis kHold{20000};
const std::string kLastPosition = "celest/UltPos";

// The last-position line for the target of record n of the family of record().
std::string stored_line(int n) {
  auto zone = [](std::string text) { return text + std::string(14 - text.size() % 14, ' '); };
  auto num = [](int v) { return (v < 0 ? "" : " ") + std::to_string(v) + " "; };
  const int d = n % 90;
  // A negative declination is stored with negative minutes and seconds.
  return zone(num(n % 24)) + zone(num(n % 60)) + zone(" 15.5 ") + zone(num(-d)) +
         zone(num(d == 0 ? 20 : -20)) + num(d == 0 ? 40 : -40) + "\r\n";
}

RunOptions browser_run(const std::string& catalogue) {
  RunOptions o = with_last_position(kPosition);
  o.files.emplace_back(kCatalogue, catalogue);
  return o;
}

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.insert(e.path().filename().string());
  return out;
}

// What the program could have changed of a file: its bytes, its inode, its times.
struct FileState {
  bool exists = false;
  std::string bytes;
  ino_t inode = 0;
  timespec modified{};
  timespec changed{};

  static FileState of(const fs::path& path) {
    FileState s;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.inode = st.st_ino;
    s.modified = st.st_mtim;
    s.changed = st.st_ctim;
    std::ifstream in(path, std::ios::binary);
    s.bytes.assign(std::istreambuf_iterator<char>(in), {});
    return s;
  }
  bool operator==(const FileState& o) const {
    return exists == o.exists && bytes == o.bytes && inode == o.inode &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec &&
           changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
  }
};

void write_bytes(const fs::path& path, const std::string& bytes, bool append = false) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out << bytes;
}

// ---- the catalogue changes while the operator pages -------------------------------------

struct Press {
  std::string key;
  std::string row12;  // the star line shown after it
  bool ends = false;  // the read went past the end: "Fine File:" and error 55
};

struct CatalogueChange {
  const char* name;
  int shown;  // F1 presses before the change: record `shown` is on row 12
  std::function<void(const fs::path&)> change;
  std::vector<Press> presses;
};

std::ostream& operator<<(std::ostream& out, const CatalogueChange& c) { return out << c.name; }

std::string line(int n, char tag = 'S') { return star_line(record(n, tag)); }

class CatalogueChangesWhilePaging : public ::testing::TestWithParam<CatalogueChange> {};

TEST_P(CatalogueChangesWhilePaging, TheScreenFollowsTheReadsAndTheFileIsNeverWritten) {
  const CatalogueChange& c = GetParam();
  PtyRun run(browser_run(records(1, 5)));
  ASSERT_TRUE(in_browser(run));
  ASSERT_TRUE(page_to(run, c.shown));
  const fs::path path = run.drive_c() / kCatalogue;
  c.change(path);
  const FileState after_change = FileState::of(path);

  bool ended = false;
  for (const Press& p : c.presses) {
    SCOPED_TRACE(p.row12);
    if (!p.ends) {
      ASSERT_TRUE(page(run, p.key, p.row12));
      continue;
    }
    run.send(p.key);
    ASSERT_TRUE(run.wait_for_text(13, kEndOfCatalogue)) << run.row(13);
    EXPECT_EQ(rtrim(run.row(12)), p.row12) << "the read past the end was taken at the loop's test";
    EXPECT_EQ(ends_with_error(run, "File already open"), ExitStatus::exited(55));
    ended = true;
  }
  if (!ended) {
    run.send(kF3);
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
  }
  expect_terminal_given_back(run);
  EXPECT_TRUE(FileState::of(path) == after_change) << "the catalogue was written or touched";
  std::set<std::string> expected = {"UltPos", ".puntamov-run"};
  if (after_change.exists) expected.insert("Stelle.txt");
  EXPECT_EQ(entries(path.parent_path()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Browser, CatalogueChangesWhilePaging,
    ::testing::Values(
        CatalogueChange{"CutToTwoRecords", 3, [](const fs::path& p) { fs::resize_file(p, 80); },
                        {{kF2, line(2)}, {kF1, line(2), true}}},
        CatalogueChange{"CutInsideTheThirdRecord", 2,
                        [](const fs::path& p) { fs::resize_file(p, 100); },
                        {{kF2, line(1)}, {kF1, line(2)}, {kF1, line(2), true}}},
        CatalogueChange{"Emptied", 2, [](const fs::path& p) { fs::resize_file(p, 0); },
                        {{kF2, line(2), true}}},
        CatalogueChange{"GrownByTwoRecords", 5,
                        [](const fs::path& p) { write_bytes(p, records(6, 7), true); },
                        {{kF1, line(6)}, {kF1, line(7)}, {kF2, line(6)}}},
        CatalogueChange{"RewrittenWithOtherStars", 3,
                        [](const fs::path& p) { write_bytes(p, records(1, 5, 'X')); },
                        {{kF2, line(2, 'X')}, {kF1, line(3, 'X')}, {kF1, line(4, 'X')}}},
        // The program reads the file it opened, whatever the name stands for now.
        CatalogueChange{"Deleted", 2, [](const fs::path& p) { fs::remove(p); },
                        {{kF1, line(3)}, {kF2, line(2)}, {kF1, line(3)}}},
        CatalogueChange{"ReplacedByAnotherFile", 2,
                        [](const fs::path& p) {
                          fs::remove(p);
                          write_bytes(p, records(1, 5, 'X'));
                        },
                        {{kF1, line(3)}, {kF1, line(4)}, {kF1, line(5)}, {kF1, line(5), true}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a catalogue that is no longer a file -------------------------------------------------

struct NotAFile {
  const char* name;
  std::function<void(const fs::path&)> make;
  std::string error;
  int number;
};

std::ostream& operator<<(std::ostream& out, const NotAFile& c) { return out << c.name; }

class ACatalogueThatIsNoFile : public ::testing::TestWithParam<NotAFile> {};

// The catalogue's name stands for something else at the next run (here: by the time the
// operator answers 2): the open fails with a clear error at once, nothing waits for
// data, and the thing stays as it was.
TEST_P(ACatalogueThatIsNoFile, EndsTheRunWithAnErrorAtTheOpen) {
  const NotAFile& c = GetParam();
  PtyRun run(browser_run(records(1, 2)));
  ASSERT_TRUE(at_choice_prompt(run));
  const fs::path path = run.drive_c() / kCatalogue;
  fs::remove(path);
  c.make(path);
  const auto type = fs::symlink_status(path).type();
  run.send("2\r");
  ASSERT_TRUE(run.wait_for_text(15, kKeyPrompt)) << run.row(13);
  EXPECT_TRUE(is_report(run.row(13), c.error)) << run.row(13);
  EXPECT_EQ(rtrim(run.row(11)), kHeader);
  EXPECT_EQ(press_keys_until_exit(run), ExitStatus::exited(c.number));
  expect_terminal_given_back(run);
  EXPECT_EQ(fs::symlink_status(path).type(), type);
  EXPECT_EQ(run.read_file(kLastPosition), kPosition);
}

INSTANTIATE_TEST_SUITE_P(
    Browser, ACatalogueThatIsNoFile,
    ::testing::Values(
        NotAFile{"ADirectory", [](const fs::path& p) { fs::create_directory(p); },
                 "Path/File access error", 75},
        NotAFile{"AFifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
                 "Device unavailable", 68},
        NotAFile{"ALinkToADirectory",
                 [](const fs::path& p) { fs::create_directory_symlink(p.parent_path(), p); },
                 "Path/File access error", 75},
        // Out of drive C: refused before anything is opened.
        NotAFile{"ALinkToADeviceWithoutEnd",
                 [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
                 "Path/File access error", 75}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the data directory goes away ------------------------------------------------------

struct DirectoryGone {
  const char* name;
  bool during_store;  // else before F3
  std::function<void(const fs::path& drive)> change;
  int error;  // 0: the store succeeds
  // The files afterwards, relative to drive C, with their bytes (nullopt: absent).
  std::vector<std::pair<std::string, std::optional<std::string>>> files;
};

std::ostream& operator<<(std::ostream& out, const DirectoryGone& c) { return out << c.name; }

class DataDirectoryGone : public ::testing::TestWithParam<DirectoryGone> {};

TEST_P(DataDirectoryGone, TheStoreSaysPathNotFoundAndKeepsTheOldFile) {
  const DirectoryGone& c = GetParam();
  RunOptions o = browser_run(records(1, 3));
  o.env = {kNoLeakCheck};
  PtyRun run(o);
  ASSERT_TRUE(in_browser(run));
  ASSERT_TRUE(page_to(run, 1));
  std::optional<SyscallTracer> tracer;
  if (c.during_store) {
    // The store waits in the flush of its new file, before the rename.
    tracer.emplace(run.pid(), "fsync", SyscallTracer::Mode::Hold, kHold);
    if (!tracer->attached()) GTEST_SKIP() << "strace cannot trace here";
  } else {
    c.change(run.drive_c());
  }
  run.send(kF3);
  if (c.during_store) {
    ASSERT_TRUE(tracer->inside({SYS_fsync}));
    c.change(run.drive_c());
    tracer->stop();  // the store goes on
  }
  ASSERT_TRUE(run.wait_for_text("Passi in DEC"));
  if (c.error == 76) {
    EXPECT_EQ(ends_with_error(run, "Path not found"), ExitStatus::exited(76));
    EXPECT_FALSE(run.wait_for_text("Fine ", 0ms)) << "\"Fine \" after a failed store";
  } else {
    EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
    EXPECT_TRUE(run.wait_for_text("Fine ", 0ms));
  }
  expect_terminal_given_back(run);
  for (const auto& [file, bytes] : c.files) {
    SCOPED_TRACE(file);
    EXPECT_EQ(run.read_file(file), bytes);
    if (!bytes) {
      EXPECT_FALSE(fs::exists(run.drive_c() / file));
    }
  }
}

const std::string kDirectory = "celest";

INSTANTIATE_TEST_SUITE_P(
    Browser, DataDirectoryGone,
    ::testing::Values(
        DirectoryGone{"Removed", false, [](const fs::path& d) { fs::remove_all(d / kDirectory); },
                      76, {{"celest", std::nullopt}}},
        DirectoryGone{"MovedAway", false,
                      [](const fs::path& d) { fs::rename(d / kDirectory, d / "old"); }, 76,
                      {{"celest", std::nullopt}, {"old/UltPos", kPosition}}},
        DirectoryGone{"ReplacedByAFile", false,
                      [](const fs::path& d) {
                        fs::remove_all(d / kDirectory);
                        write_bytes(d / kDirectory, "not a directory");
                      },
                      76, {{"celest", "not a directory"}}},
        DirectoryGone{"RemovedDuringTheStore", true,
                      [](const fs::path& d) { fs::remove_all(d / kDirectory); }, 76,
                      {{"celest", std::nullopt}}},
        // The store has its directory open: the new line lands where the directory is now.
        DirectoryGone{"MovedAwayDuringTheStore", true,
                      [](const fs::path& d) { fs::rename(d / kDirectory, d / "old"); }, 0,
                      {{"celest", std::nullopt}, {"old/UltPos", stored_line(1)}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a full disk at the store ----------------------------------------------------------

// The data directory is a small tmpfs of a private mount namespace, filled up before
// the program starts; the shell around the program copies out what the directory holds
// after the run, since the mount goes away with the namespace. Its inodes are left, its
// blocks are not: the new file gets no room for the line, and the old file, whose
// block has room, takes the new position in place.
TEST(BrowserFaults, AFullDiskAtTheStoreWritesInPlace) {
  const std::string unshare = "/usr/bin/unshare";
  const std::string flags = ::geteuid() == 0 ? "-m" : "-rm";
  if (std::system((unshare + " " + flags + " sh -c 'mount -t tmpfs tmpfs /mnt' >/dev/null 2>&1")
                      .c_str()) != 0)
    GTEST_SKIP() << "no private mount namespace here (unshare or mount not permitted)";
  RunOptions o;
  o.files = {{"seed/UltPos", kPosition}, {"seed/Stelle.txt", records(1, 3)}};
  const std::string script =
      "mkdir celest && mount -t tmpfs -o size=64k tmpfs celest && cp seed/* celest/ || exit 99;"
      " dd if=/dev/zero of=celest/fill bs=4096 count=64 2>/dev/null;"
      " \"$0\"; s=$?; cat celest/UltPos > UltPos.after; ls -A celest > list.after; exit $s";
  o.argv = {unshare, flags, "/bin/sh", "-c", script, puntamov_binary()};
  PtyRun run(o);
  ASSERT_TRUE(in_browser(run));
  ASSERT_TRUE(page_to(run, 1));
  run.send(kF3);
  ASSERT_TRUE(run.wait_for_text("Passi in DEC"));
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
  EXPECT_TRUE(run.wait_for_text("Fine ", 0ms));
  expect_terminal_given_back(run);
  EXPECT_EQ(run.read_file("UltPos.after"), stored_line(1));
  // The run lock is the one file a run adds (made once, empty).
  EXPECT_EQ(run.read_file("list.after"), ".puntamov-run\nStelle.txt\nUltPos\nfill\n")
      << "no new file is left";
}

// ---- standard input ends ---------------------------------------------------------------

struct InputEnd {
  const char* name;
  std::string script;  // runs the program as "$0"
  // Whether the report reaches the terminal: without a terminal of its own the program
  // keeps its screen in memory.
  bool report_on_terminal = true;
};

std::ostream& operator<<(std::ostream& out, const InputEnd& c) { return out << c.name; }

class StandardInputEnds : public ::testing::TestWithParam<InputEnd> {};

TEST_P(StandardInputEnds, InsideALineIsInputPastEndOfFile) {
  RunOptions o = with_last_position(kPosition);
  o.argv = {"/bin/sh", "-c", GetParam().script, puntamov_binary()};
  PtyRun run(o);
  // Standard input is not the console: no key prompt.
  ASSERT_EQ(run.wait_exit(), ExitStatus::exited(62));
  if (GetParam().report_on_terminal) {
    EXPECT_NE(report_row(run, "Input past end of file"), 0);
  }
  EXPECT_FALSE(run.wait_for_text(kKeyPrompt, 0ms));
  expect_terminal_given_back(run);
  EXPECT_EQ(run.read_file(kLastPosition), kPosition);
}

INSTANTIATE_TEST_SUITE_P(
    Browser, StandardInputEnds,
    ::testing::Values(InputEnd{"APipeEndingInsideTheTarget", "printf '1\\r6,45' | \"$0\""},
                      InputEnd{"APipeEndingInsideTheChoice", "printf '2' | \"$0\""},
                      InputEnd{"APipeThatPausesThenEnds",
                               "{ printf '1\\r6,'; sleep 0.2; printf 45; } | \"$0\""},
                      InputEnd{"Closed", "exec \"$0\" <&-"},
                      InputEnd{"ClosedWithStandardError", "exec \"$0\" <&- 2>&-"},
                      InputEnd{"Empty", "exec \"$0\" </dev/null"},
                      // No terminal at all: the browser can never get a key.
                      InputEnd{"NoTerminalInTheBrowser", "printf '2\\r\\n' | setsid \"$0\"",
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- signals at every stage of the browser ---------------------------------------------

enum class Stage { BeforeFirstF1, InsideAHandler, StoreBeforeRename, StoreAfterRename, KeyWait };

struct SignalCase {
  Stage stage;
  int sig;
};

const char* stage_name(Stage s) {
  switch (s) {
    case Stage::BeforeFirstF1:
      return "BeforeTheFirstF1";
    case Stage::InsideAHandler:
      return "InsideAHandler";
    case Stage::StoreBeforeRename:
      return "InTheReportsStoreBeforeTheRename";
    case Stage::StoreAfterRename:
      return "InTheReportsStoreAfterTheRename";
    case Stage::KeyWait:
      return "InTheErrorsKeyWait";
  }
  return "";
}

std::ostream& operator<<(std::ostream& out, const SignalCase& c) {
  return out << stage_name(c.stage) << " " << strsignal(c.sig);
}

class SignalsInTheBrowser : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalsInTheBrowser, GiveTheTerminalBackAndLeaveAWholeFile) {
  const auto [stage, sig] = GetParam();
  RunOptions o = browser_run(records(1, 1));
  o.env = {kNoLeakCheck};
  o.timeout = 8000ms;
  PtyRun run(o);
  ASSERT_TRUE(in_browser(run));

  // Brings the run to the stage; then the signal comes.
  std::optional<SyscallTracer> tracer;
  auto hold = [&](const std::string& calls, std::initializer_list<long> numbers,
                  const std::string& key, SyscallTracer::Mode mode = SyscallTracer::Mode::Hold) {
    tracer.emplace(run.pid(), calls, mode, kHold);
    if (!tracer->attached()) return false;
    run.send(key);
    return tracer->inside(numbers);
  };
  bool stored_before = false;  // the new line is in place when the signal comes
  switch (stage) {
    case Stage::BeforeFirstF1:
      break;
    case Stage::InsideAHandler:
      // next_record waits in its read of the record.
      if (!hold("pread64", {SYS_pread64}, kF1)) GTEST_SKIP() << "strace cannot trace here";
      break;
    case Stage::StoreBeforeRename:
      ASSERT_TRUE(page_to(run, 1));
      if (!hold("fsync", {SYS_fsync}, kF3)) GTEST_SKIP() << "strace cannot trace here";
      break;
    case Stage::StoreAfterRename:
      ASSERT_TRUE(page_to(run, 1));
      // The flush of the directory follows the rename.
      tracer.emplace(run.pid(), "fsync", SyscallTracer::Mode::Hold, kHold, 2, 2);
      if (!tracer->attached()) GTEST_SKIP() << "strace cannot trace here";
      run.send(kF3);
      ASSERT_TRUE(run.wait_for([&] { return run.read_file(kLastPosition) == stored_line(1); }));
      ASSERT_TRUE(tracer->inside({SYS_fsync}));
      stored_before = true;
      break;
    case Stage::KeyWait:
      ASSERT_TRUE(page_to(run, 1));
      run.send(kF1);
      ASSERT_TRUE(run.wait_for_text(24, kKeyPrompt));
      break;
  }
  run.send_signal(sig);
  if (tracer) tracer->stop();  // the held call goes on; the signal comes after it

  std::string expected_file = stored_before ? stored_line(1) : kPosition;
  if (sig == SIGINT) {
    // A break outside line input does nothing: the run goes on. At the key prompt it is a
    // key like any other and ends the wait.
    ExitStatus status;
    switch (stage) {
      case Stage::BeforeFirstF1:
        ASSERT_TRUE(page(run, kF1, line(1)));
        run.send(kF3);
        status = run.wait_exit();
        expected_file = stored_line(1);
        break;
      case Stage::InsideAHandler:
        ASSERT_TRUE(run.wait_for([&] { return rtrim(run.row(12)) == line(1); }));
        run.send(kF3);
        status = run.wait_exit();
        expected_file = stored_line(1);
        break;
      case Stage::StoreBeforeRename:
      case Stage::StoreAfterRename:
        status = run.wait_exit();
        expected_file = stored_line(1);
        break;
      case Stage::KeyWait:
        for (int i = 0; i < 25 && (status = run.wait_exit(200ms)).kind == ExitStatus::Kind::Running;
             ++i)
          run.send_signal(SIGINT);
        break;
    }
    EXPECT_EQ(status, ExitStatus::exited(stage == Stage::KeyWait ? 55 : 0));
    if (stage != Stage::KeyWait) {
      EXPECT_TRUE(run.wait_for_text("Fine ", 0ms));
    }
  } else {
    const ExitStatus status = run.wait_exit();
    EXPECT_TRUE(status == ExitStatus::signaled(sig) || status == ExitStatus::exited(128 + sig))
        << status;
  }
  expect_terminal_given_back(run);
  EXPECT_EQ(run.read_file(kLastPosition), expected_file);

  // A store killed halfway may leave its new file behind; the next run's store clears it.
  if (stage == Stage::StoreBeforeRename || stage == Stage::StoreAfterRename) {
    RunOptions next;
    next.argv = {puntamov_binary(), "-C", run.drive_c().string()};
    PtyRun again(next);
    ASSERT_TRUE(at_choice_prompt(again));
    again.send("1\r6,45,30\r20,0,0\r");
    EXPECT_EQ(again.wait_exit(), ExitStatus::exited(0));
    EXPECT_EQ(entries(run.drive_c() / "celest"),
              (std::set<std::string>{".puntamov-run", "Stelle.txt", "UltPos"}));
  }
}

std::vector<SignalCase> all_signal_cases() {
  std::vector<SignalCase> out;
  for (Stage stage : {Stage::BeforeFirstF1, Stage::InsideAHandler, Stage::StoreBeforeRename,
                      Stage::StoreAfterRename, Stage::KeyWait})
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) out.push_back({stage, sig});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Browser, SignalsInTheBrowser, ::testing::ValuesIn(all_signal_cases()),
                         [](const auto& info) {
                           const char* sig = info.param.sig == SIGTERM  ? "Sigterm"
                                             : info.param.sig == SIGHUP ? "Sighup"
                                                                        : "Sigint";
                           return std::string(stage_name(info.param.stage)) + sig;
                         });

}  // namespace
}  // namespace puntamov::e2e

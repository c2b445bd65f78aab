// The store of the last position under real faults: the program killed at each of its
// system calls, system calls failed by strace, a full file system, a read-only mount
// and an operator without write permission. After each, the file holds exactly the old
// line or exactly the new one, and the next store leaves no new file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kDriver = STORE_DRIVER;
const std::string kOldLine = " 1 2 3 4 5 6\r\n";
const std::string kNewLine = " 7 " + std::string(11, ' ') + " 8 " + std::string(11, ' ') + " 9 " +
                             std::string(11, ' ') + "-1 " + std::string(11, ' ') + " 2 " +
                             std::string(11, ' ') + " 3 \r\n";

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs a shell command; returns its exit status, or 128 + the signal that ended it.
int shell(const std::string& command) {
  const int s = std::system(command.c_str());
  if (s == -1) return -1;
  if (WIFEXITED(s)) return WEXITSTATUS(s);
  return 128 + WTERMSIG(s);
}

bool works(const std::string& command) { return shell(command + " >/dev/null 2>&1") == 0; }

class StoreFaultTest : public ::testing::Test {
 protected:
  // A sanitizer build's leak checker cannot run in a traced process; the driver's leaks
  // are checked by its untraced runs in the other tests.
  static void SetUpTestSuite() { ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1); }
  void SetUp() override {
    char tmpl[] = "/tmp/puntamov-fault-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    work_ = tmpl;
    ASSERT_EQ(::chmod(work_.c_str(), 0755), 0);
    drive_ = work_ + "/c";
    fs::create_directories(drive_ + "/celest");
    reset();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(work_, ec);
  }

  void reset() const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(drive_ + "/celest")) fs::remove_all(e.path(), ec);
    std::ofstream(pos_file(), std::ios::binary) << kOldLine;
  }

  std::string pos_file() const { return drive_ + "/celest/UltPos"; }
  std::string store_command() const { return kDriver + " store " + drive_ + " 7 8 9 -1 2 3"; }
  std::string content() const { return slurp(pos_file()); }

  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(drive_ + "/celest"))
      out.insert(e.path().filename().string());
    return out;
  }

  // The file is whole: exactly the old line or exactly the new one.
  void expect_whole(const std::string& what) const {
    const std::string c = content();
    EXPECT_TRUE(c == kOldLine || c == kNewLine) << what << ": the file holds '" << c << "'";
  }

  // A plain store afterwards succeeds and nothing but the file is left.
  void expect_clean_store(const std::string& what) const {
    EXPECT_EQ(shell(store_command()), 0) << what;
    EXPECT_EQ(content(), kNewLine) << what;
    EXPECT_EQ(names(), std::set<std::string>{"UltPos"}) << what;
  }

  static void require_strace() {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "under the sanitizers their runtime's own system calls take the injected "
                    "faults; the plain build runs these cases";
#endif
    if (!works("strace -f -qq -o /dev/null true"))
      GTEST_SKIP() << "strace cannot trace here (not installed, or ptrace is not permitted)";
  }

  // Runs `script` as root of a private mount namespace (so mounts vanish with it).
  int in_mount_namespace(const std::string& script) const {
    const std::string unshare = ::geteuid() == 0 ? "unshare -m" : "unshare -rm";
    return shell(unshare + " sh -c '" + script + "'");
  }
  void require_mounts() const {
    const std::string unshare = ::geteuid() == 0 ? "unshare -m" : "unshare -rm";
    if (!works(unshare + " sh -c 'mount -t tmpfs tmpfs " + work_ + "'"))
      GTEST_SKIP() << "no private mount namespace here (unshare or mount not permitted)";
  }

  std::string work_;
  std::string drive_;
};

TEST_F(StoreFaultTest, KilledAtAnySystemCallTheFileIsWhole) {
  require_strace();
  if (IsSkipped()) return;
  const std::string log = work_ + "/calls.log";
  ASSERT_EQ(shell("strace -f -qq -o " + log + " " + store_command()), 0);
  ASSERT_EQ(content(), kNewLine);
  std::map<std::string, int> calls;
  std::istringstream lines(slurp(log));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string pid, call;
    words >> pid >> call;
    call = call.substr(0, call.find('('));
    if (call.empty() || call == "+++" || call == "---" || call == "exit_group" || call == "execve")
      continue;
    ++calls[call];
  }
  ASSERT_TRUE(calls.count("renameat") + calls.count("renameat2") + calls.count("rename") > 0);

  int old_seen = 0, new_seen = 0, temp_seen = 0;
  for (const auto& [call, count] : calls) {
    for (int n = 1; n <= count; ++n) {
      const std::string what = call + " #" + std::to_string(n);
      reset();
      shell("strace -f -qq -o /dev/null -e trace=" + call + " -e inject=" + call +
            ":signal=SIGKILL:when=" + std::to_string(n) + " " + store_command() + " 2>/dev/null");
      expect_whole(what);
      (content() == kOldLine ? old_seen : new_seen)++;
      if (names().size() > 1) ++temp_seen;
      expect_clean_store(what);
    }
  }
  // The kills did land on both sides of the rename, and some left a new file behind.
  EXPECT_GT(old_seen, 0);
  EXPECT_GT(new_seen, 0);
  EXPECT_GT(temp_seen, 0);
}

// The ordinal (from 1) among all `call` lines of the log of the first one at or after
// the first line that contains `marker`: strace counts the program loader's calls too.
std::string nth_call(const std::string& log, const std::string& call, const std::string& marker) {
  std::istringstream lines(log);
  int n = 0;
  bool armed = false;
  for (std::string line; std::getline(lines, line);) {
    armed = armed || line.find(marker) != std::string::npos;
    if (line.find(" " + call + "(") == std::string::npos) continue;
    ++n;
    if (armed) return std::to_string(n);
  }
  return "0";
}

TEST_F(StoreFaultTest, FailedSystemCallsKeepTheOldLine) {
  require_strace();
  if (IsSkipped()) return;
  const std::string log = work_ + "/calls.log";
  ASSERT_EQ(shell("strace -f -qq -o " + log + " " + store_command()), 0);
  const std::string calls = slurp(log);
  const std::string open_pos = nth_call(calls, "openat", "UltPos\", O_WRONLY");
  const std::string open_new = nth_call(calls, "openat", "puntamov-new");
  const std::string close_new = nth_call(calls, "close", "fsync(");
  const struct {
    std::string inject;
    int status;
    std::string line;
  } cases[] = {
      {"write:error=ENOSPC", 0, kNewLine},  // no block for the new file: in place
      {"write:error=EDQUOT", 0, kNewLine},
      {"write,pwrite64:error=ENOSPC", 61, kOldLine},  // no room in place either
      {"write:error=EIO", 57, kOldLine},
      {"fsync:error=EIO:when=1", 57, kOldLine},
      {"fsync:error=ENOSPC:when=1", 0, kNewLine},
      {"close:error=EIO:when=" + close_new, 57, kOldLine},
      {"renameat:error=EACCES", 75, kOldLine},
      {"renameat:error=EIO", 57, kOldLine},
      {"openat:error=EACCES:when=" + open_pos, 75, kOldLine},
      {"openat:error=EROFS:when=" + open_pos, 75, kOldLine},
      {"openat:error=EMFILE:when=" + open_pos, 67, kOldLine},
      {"openat:error=ENOSPC:when=" + open_new, 0, kNewLine},  // no inode left: in place
      {"openat:error=EACCES:when=" + open_new, 0, kNewLine},  // written in place
      {"fsync:error=EIO:when=2", 0, kNewLine},  // the directory sync: the line is stored
  };
  for (const auto& c : cases) {
    reset();
    EXPECT_EQ(shell("strace -f -qq -o /dev/null -e inject=" + c.inject + " " + store_command() +
                    " 2>/dev/null"),
              c.status)
        << c.inject;
    EXPECT_EQ(content(), c.line) << c.inject;
    EXPECT_EQ(names(), std::set<std::string>{"UltPos"}) << c.inject;
  }
}

// A small tmpfs filled with dd: inodes are left, blocks are not. The old line's block
// has room for the new line, which goes there in place; an empty old file has no block,
// and the store fails with the old file as it was.
TEST_F(StoreFaultTest, AFullFileSystemWritesInPlaceOrKeepsTheOldLine) {
  require_mounts();
  if (IsSkipped()) return;
  const struct {
    const char* old_bytes;  // printf's format
    std::string status, line;
  } cases[] = {
      {" 1 2 3 4 5 6\\r\\n", "0\n", kNewLine},
      {"", "61\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string status = work_ + "/status";
    const std::string copy = work_ + "/copy";
    const std::string list = work_ + "/list";
    in_mount_namespace("mount -t tmpfs -o size=16k tmpfs " + drive_ + " && mkdir " + drive_ +
                       "/celest && printf \"" + c.old_bytes + "\" > " + drive_ +
                       "/celest/UltPos && (dd if=/dev/zero of=" + drive_ +
                       "/fill bs=4096 count=64 2>/dev/null; true) && " + store_command() +
                       "; echo $? > " + status + "; cat " + drive_ + "/celest/UltPos > " + copy +
                       "; ls -A " + drive_ + "/celest > " + list);
    EXPECT_EQ(slurp(status), c.status);
    EXPECT_EQ(slurp(copy), c.line);
    EXPECT_EQ(slurp(list), "UltPos\n");
  }
}

TEST_F(StoreFaultTest, AReadOnlyMountRefusesTheStoreButReads) {
  require_mounts();
  if (IsSkipped()) return;
  std::ofstream(drive_ + "/celest/Stelle.txt", std::ios::binary)
      << "Prova       001 Ori 0530155-1020 002.5\r\n";
  const std::string out = work_ + "/out";
  in_mount_namespace("mount --bind " + drive_ + " " + drive_ + " && mount -o remount,ro,bind " +
                     drive_ + " " + drive_ + " && { " + store_command() + "; echo $?; " + kDriver +
                     " catalogue " + drive_ + "; echo \" $?\"; } > " + out + " 2>&1");
  EXPECT_EQ(slurp(out), "75\nProva       001 Ori 0530155-1020 002.5\r 0\n");
  EXPECT_EQ(content(), kOldLine);
  EXPECT_EQ(names(), (std::set<std::string>{"Stelle.txt", "UltPos"}));
}

// Another user with a default ACL entry on celest/ (setfacl -d) could read every new file
// made there; the position file, 0640 and without an ACL, stays closed to them after a
// store, as their own attempt to read it shows, and its ACL is what it was.
TEST_F(StoreFaultTest, AnInheritedAclGivesAnotherUserNothing) {
  if (::geteuid() != 0 || !works("command -v setpriv"))
    GTEST_SKIP() << "needs root and setpriv to read as another user";
  const std::string celest = drive_ + "/celest";
  ASSERT_EQ(::chmod(pos_file().c_str(), 0640), 0);
  if (!works("setfacl -d -m u:65534:rw " + celest)) GTEST_SKIP() << "no ACLs on this file system";
  const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  const std::string acl = "getfacl -cnp " + pos_file() + " > " + work_ + "/acl";
  ASSERT_EQ(shell(acl), 0);
  const std::string before = slurp(work_ + "/acl");
  ASSERT_EQ(shell(as_nobody + "cat " + pos_file() + " >/dev/null 2>&1"), 1);
  EXPECT_EQ(shell(store_command()), 0);
  EXPECT_EQ(content(), kNewLine);
  EXPECT_EQ(shell(as_nobody + "cat " + pos_file() + " >/dev/null 2>&1"), 1)
      << "the other user can read the position";
  ASSERT_EQ(shell(acl), 0);
  EXPECT_EQ(slurp(work_ + "/acl"), before);
  EXPECT_EQ(names(), std::set<std::string>{"UltPos"});
}

TEST_F(StoreFaultTest, AnOperatorWithoutWritePermission) {
  if (::geteuid() != 0 || !works("command -v setpriv"))
    GTEST_SKIP() << "needs root and setpriv to run the store as another user";
  const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  // A read-only file in a directory the operator may write: refused at once.
  ASSERT_EQ(::chown((drive_ + "/celest").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(pos_file().c_str(), 0444), 0);
  EXPECT_EQ(shell(as_nobody + store_command()), 75);
  EXPECT_EQ(content(), kOldLine);
  // A writable file in a directory that cannot take a new file: written in place.
  ASSERT_EQ(::chown((drive_ + "/celest").c_str(), 0, 0), 0);
  ASSERT_EQ(::chown(pos_file().c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(pos_file().c_str(), 0644), 0);
  EXPECT_EQ(shell(as_nobody + store_command()), 0);
  EXPECT_EQ(content(), kNewLine);
  EXPECT_EQ(names(), std::set<std::string>{"UltPos"});
}

// ---- two runs at once ---------------------------------------------------------------------

// The line a store of these whole-number values writes: 14-column zones, CR LF.
std::string line_of(std::initializer_list<int> values) {
  std::string line;
  int i = 0;
  for (int v : values) {
    std::string text = (v < 0 ? "-" : " ") + std::to_string(std::abs(v)) + " ";
    if (++i < 6) text.resize(14, ' ');
    line += text;
  }
  return line + "\r\n";
}

// Starts `argv` (a program and its arguments) without a shell; returns its pid.
pid_t start(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, STDOUT_FILENO);
    ::dup2(null_fd, STDERR_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// Waits for `pid`; its exit status, or 128 + the signal that ended it.
int finish(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

std::vector<std::string> store_argv(const std::string& drive, std::initializer_list<int> values) {
  std::vector<std::string> argv = {kDriver, "store", drive};
  for (int v : values) argv.push_back(std::to_string(v));
  return argv;
}

const std::initializer_list<int> kValuesA = {7, 8, 9, -1, 2, 3};
const std::initializer_list<int> kValuesB = {4, 5, 6, -7, 8, 9};

// The race that emptied the file, forced: run A waits a second inside its rename, and
// run B starts meanwhile, waits two seconds in its fchmod and then finds the disk full.
// Each store has its own new file and the stores take turns: A's line is stored whole,
// B (with no room in place either) fails with 61 and takes nothing away.
TEST_F(StoreFaultTest, TwoStoresForcedIntoEachOthersWayKeepOneWholeLine) {
  require_strace();
  if (IsSkipped()) return;
  ASSERT_EQ(kNewLine, line_of(kValuesA));
  std::vector<std::string> a = {
      "/usr/bin/env", "strace",    "-f", "-qq",
      "-o",           "/dev/null", "-e", "inject=renameat,renameat2:delay_enter=1000000"};
  for (const std::string& arg : store_argv(drive_, kValuesA)) a.push_back(arg);
  const pid_t run_a = start(a);
  // A is in its rename once its new file holds its whole line.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (bool in_rename = false; !in_rename;) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "run A never wrote its new file";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (const std::string& name : names())
      in_rename = in_rename || (name != "UltPos" && slurp(drive_ + "/celest/" + name) == kNewLine);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::vector<std::string> b = {"/usr/bin/env", "strace",
                                "-f",           "-qq",
                                "-o",           "/dev/null",
                                "-e",           "inject=fchmod:delay_enter=2000000",
                                "-e",           "inject=write,pwrite64:error=ENOSPC"};
  for (const std::string& arg : store_argv(drive_, kValuesB)) b.push_back(arg);
  const pid_t run_b = start(b);
  EXPECT_EQ(finish(run_a), 0);
  EXPECT_EQ(finish(run_b), 61);
  EXPECT_EQ(content(), kNewLine);
  EXPECT_EQ(names(), std::set<std::string>{"UltPos"});
}

// Two runs that store at the same moment, a few hundred times, while a third keeps
// reading the file: every read and every result is one run's whole line.
TEST_F(StoreFaultTest, TwoRunsAtOnceAlwaysLeaveOneWholeLine) {
  const std::string line_a = line_of(kValuesA), line_b = line_of(kValuesB);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, bad_reads{0};
  std::string bad_example;
  std::thread reader([&] {
    while (!done.load()) {
      const std::string c = content();
      ++reads;
      if (c != kOldLine && c != line_a && c != line_b && bad_reads++ == 0) bad_example = c;
    }
  });
  int bad_results = 0;
  for (int pair = 0; pair < 300; ++pair) {
    const pid_t a = start(store_argv(drive_, kValuesA));
    const pid_t b = start(store_argv(drive_, kValuesB));
    const int status_a = finish(a), status_b = finish(b);
    const std::string c = content();
    if (status_a != 0 || status_b != 0 || (c != line_a && c != line_b) ||
        names() != std::set<std::string>{"UltPos"}) {
      if (bad_results++ < 3)
        ADD_FAILURE() << "pair " << pair << ": statuses " << status_a << ", " << status_b
                      << ", the file holds '" << c << "'";
    }
  }
  done = true;
  reader.join();
  EXPECT_EQ(bad_results, 0);
  EXPECT_GT(reads.load(), 300);
  EXPECT_EQ(bad_reads.load(), 0) << "e.g. '" << bad_example << "'";
}

// One of the two killed at a moment of chance: the other one's store succeeds, the file
// still holds a whole line, and the next store leaves nothing of the killed one behind.
TEST_F(StoreFaultTest, ARunKilledBesideAnotherNeverEmptiesTheFile) {
  const std::string line_a = line_of(kValuesA), line_b = line_of(kValuesB);
  std::uint32_t seed = 4242;
  int bad = 0;
  for (int pair = 0; pair < 200; ++pair) {
    const pid_t a = start(store_argv(drive_, kValuesA));
    const pid_t b = start(store_argv(drive_, kValuesB));
    seed = seed * 1664525u + 1013904223u;
    std::this_thread::sleep_for(std::chrono::microseconds(seed % 20000));
    if (b > 0) ::kill(b, SIGKILL);  // never kill(-1): a fork that failed
    const int status_a = finish(a);
    finish(b);
    const std::string c = content();
    if ((status_a != 0 || (c != kOldLine && c != line_a && c != line_b)) && bad++ < 3)
      ADD_FAILURE() << "pair " << pair << ": the other run ends with " << status_a
                    << ", the file holds '" << c << "'";
    if (pair % 50 == 49) {
      expect_clean_store("after pair " + std::to_string(pair));
      reset();
    }
  }
  EXPECT_EQ(bad, 0);
  expect_clean_store("at the end");
}

// ---- written in place ---------------------------------------------------------------------

// Where the file cannot be replaced by a rename it is written in place. Whatever single
// fault comes (an error of any step, the run killed at any system call of the store),
// the next run reads the old position or the new one, and an error the run reports
// leaves exactly the old bytes.
TEST_F(StoreFaultTest, AStoreWrittenInPlaceKeepsTheOldOrTheNewLine) {
  require_strace();
  if (IsSkipped()) return;
  const bool root = ::geteuid() == 0 && works("command -v setpriv");
  const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  const std::string celest = drive_ + "/celest";
  struct Setup {
    const char* what;
    bool needs_root;
    std::string prefix;             // the store runs under it
    std::function<void()> prepare;  // after the old line is in place
  };
  const Setup setups[] = {
      {"a second hard link", false, "",
       [&] { ASSERT_EQ(::link(pos_file().c_str(), (work_ + "/keep").c_str()), 0); }},
      {"a directory that refuses new files", true, as_nobody,
       [&] {
         ASSERT_EQ(::chown(celest.c_str(), 0, 0), 0);
         ASSERT_EQ(::chmod(celest.c_str(), 0755), 0);
         ASSERT_EQ(::chown(pos_file().c_str(), 65534, 65534), 0);
       }},
      {"a file owned by another user", true, as_nobody,
       [&] {
         ASSERT_EQ(::chown(celest.c_str(), 65534, 65534), 0);
         ASSERT_EQ(::chmod(pos_file().c_str(), 0666), 0);
       }},
  };
  const std::string long_old_line = " 1 2 3 4 5 6" + std::string(90, ' ') + "\r\n";
  const std::string old_values = "1 2 3 4 5 6\n", new_values = "7 8 9 -1 2 3\n";
  auto read_back = [&] {
    const std::string out = work_ + "/read";
    shell(kDriver + " read " + drive_ + " > " + out + " 2>/dev/null");
    return slurp(out);
  };
  for (const Setup& setup : setups) {
    if (setup.needs_root && !root) continue;
    for (const std::string& old_line : {kOldLine, long_old_line}) {
      SCOPED_TRACE(std::string(setup.what) +
                   (old_line == kOldLine ? ", a shorter old line" : ", a longer old line"));
      auto prepare = [&] {
        std::error_code ec;
        fs::remove(work_ + "/keep", ec);
        ASSERT_EQ(::chown(celest.c_str(), 0, 0), 0);
        reset();
        std::ofstream(pos_file(), std::ios::binary | std::ios::trunc) << old_line;
        setup.prepare();
      };
      const std::string command = setup.prefix + store_command();
      // The normal store, logged: it is written in place (no new file ever made).
      prepare();
      const std::string log = work_ + "/calls.log";
      ASSERT_EQ(shell("strace -f -qq -o " + log + " " + command), 0);
      ASSERT_EQ(content(), kNewLine);
      const std::string calls = slurp(log);
      ASSERT_EQ(calls.find("rename"), std::string::npos) << "not written in place";

      // Errors of each step: reported, and the old bytes stay.
      struct Fault {
        std::string inject;
        int status;
      };
      std::vector<Fault> faults = {
          {"write,pwrite64:error=ENOSPC", 61},
          {"write,pwrite64:error=EIO", 57},
          {"fsync:error=EIO", 57},
          {"fsync:error=ENOSPC", 61},
      };
      if (old_line.size() < kNewLine.size())
        faults.push_back({"fallocate:error=ENOSPC", 61});
      else
        faults.push_back({"ftruncate:error=EIO", 57});
      for (const Fault& f : faults) {
        prepare();
        EXPECT_EQ(shell("strace -f -qq -o /dev/null -e inject=" + f.inject + " " + command +
                        " 2>/dev/null"),
                  f.status)
            << f.inject;
        EXPECT_EQ(content(), old_line) << f.inject;
      }

      // Killed at each system call from the lock on: the old position or the new one.
      std::map<std::string, int> count;
      std::vector<std::pair<std::string, int>> kills;
      bool storing = false;
      std::istringstream lines(calls);
      for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string pid, call;
        words >> pid >> call;
        call = call.substr(0, call.find('('));
        if (call.empty() || call == "+++" || call == "---" || call == "exit_group") continue;
        ++count[call];
        storing = storing || (call == "fcntl" && line.find("F_OFD_SETLK") != std::string::npos);
        if (storing) kills.emplace_back(call, count[call]);
      }
      ASSERT_FALSE(kills.empty());
      for (const auto& [call, n] : kills) {
        const std::string what = call + " #" + std::to_string(n);
        prepare();
        shell("strace -f -qq -o /dev/null -e trace=" + call + " -e inject=" + call +
              ":signal=SIGKILL:when=" + std::to_string(n) + " " + command + " 2>/dev/null");
        const std::string got = read_back();
        EXPECT_TRUE(got == old_values || got == new_values) << what << ": reads '" << got << "'";
      }
      // And the next store after a kill puts exactly the new line there.
      EXPECT_EQ(shell(command), 0);
      EXPECT_EQ(content(), kNewLine);
    }
  }
  ::chown(celest.c_str(), 0, 0);
}

// Earlier versions wrote in place when something stood at their fixed temporary name; a
// store now has a name of its own and replaces the file whole.
TEST_F(StoreFaultTest, SomethingAtTheOldTemporaryNameDoesNotMatter) {
  require_strace();
  if (IsSkipped()) return;
  fs::create_directory(drive_ + "/celest/.UltPos.puntamov-new");
  EXPECT_EQ(shell("strace -f -qq -o /dev/null -e inject=write,pwrite64:error=ENOSPC " +
                  store_command() + " 2>/dev/null"),
            61);
  EXPECT_EQ(content(), kOldLine);
  EXPECT_EQ(shell(store_command()), 0);
  EXPECT_EQ(content(), kNewLine);
}

}  // namespace

// The store of the last position under real faults: the program killed at each of its
// system calls, system calls failed by strace, a full file system, a read-only mount
// and an operator without write permission. After each, the file holds exactly the old
// line or exactly the new one, and the next store leaves no new file behind.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>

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
      {"write:error=ENOSPC", 61, kOldLine},
      {"write:error=EDQUOT", 61, kOldLine},
      {"write:error=EIO", 57, kOldLine},
      {"fsync:error=EIO:when=1", 57, kOldLine},
      {"fsync:error=ENOSPC:when=1", 61, kOldLine},
      {"close:error=EIO:when=" + close_new, 57, kOldLine},
      {"renameat:error=EACCES", 75, kOldLine},
      {"renameat:error=EIO", 57, kOldLine},
      {"openat:error=EACCES:when=" + open_pos, 75, kOldLine},
      {"openat:error=EROFS:when=" + open_pos, 75, kOldLine},
      {"openat:error=EMFILE:when=" + open_pos, 67, kOldLine},
      {"openat:error=ENOSPC:when=" + open_new, 61, kOldLine},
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

TEST_F(StoreFaultTest, AFullFileSystemKeepsTheOldLine) {
  require_mounts();
  if (IsSkipped()) return;
  const std::string status = work_ + "/status";
  const std::string copy = work_ + "/copy";
  const std::string list = work_ + "/list";
  in_mount_namespace("mount -t tmpfs -o size=16k tmpfs " + drive_ + " && mkdir " + drive_ +
                     "/celest && printf \" 1 2 3 4 5 6\\r\\n\" > " + drive_ +
                     "/celest/UltPos && (dd if=/dev/zero of=" + drive_ +
                     "/fill bs=4096 count=64 2>/dev/null; true) && " + store_command() +
                     "; echo $? > " + status + "; cat " + drive_ + "/celest/UltPos > " + copy +
                     "; ls -A " + drive_ + "/celest > " + list);
  EXPECT_EQ(slurp(status), "61\n");
  EXPECT_EQ(slurp(copy), kOldLine);
  EXPECT_EQ(slurp(list), "UltPos\n");
}

TEST_F(StoreFaultTest, AReadOnlyMountRefusesTheStoreAndStillReadsTheCatalogue) {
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

}  // namespace

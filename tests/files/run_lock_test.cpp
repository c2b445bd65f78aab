// The run lock beside the program: shared among runs, exclusive for the link and never
// waited for there, made once for its owner only, never through a link, and no lock at
// all (rather than a refusal) where drive C gives none.
#include "files/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <filesystem>

#include "tests/files/files_fixture.h"

namespace puntamov::testing_files {
namespace {

using State = RunLock::State;
namespace fs = std::filesystem;

class RunLockTest : public DriveCTest {};

TEST_F(RunLockTest, RunsShareItAndAGoToTakesItOnlyWhenNoRunHoldsIt) {
  {
    const RunLock first = RunLock::shared(0);
    const RunLock second = RunLock::shared(0);
    EXPECT_EQ(first.state(), State::Held);
    EXPECT_EQ(second.state(), State::Held);  // two runs at once, as ever
    EXPECT_EQ(RunLock::exclusive_now().state(), State::Busy);
  }
  {
    const RunLock go_to = RunLock::exclusive_now();
    ASSERT_EQ(go_to.state(), State::Held);
    EXPECT_EQ(RunLock::exclusive_now().state(), State::Busy);
    // A run waits its while, then goes on without the lock.
    EXPECT_EQ(RunLock::shared(50).state(), State::Unavailable);
  }
  EXPECT_EQ(RunLock::shared(0).state(), State::Held);  // released with its holder
  struct stat st {};
  ASSERT_EQ(::lstat(host("celest/.puntamov-run").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(listing("celest"), ".puntamov-run ");
}

TEST_F(RunLockTest, AnotherHoldersLockIsSeenAcrossOpens) {
  put("celest/.puntamov-run", "");
  const int other = ::open(host("celest/.puntamov-run").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_SH), 0);  // a run of the program elsewhere
  EXPECT_EQ(RunLock::exclusive_now().state(), State::Busy);
  EXPECT_EQ(RunLock::shared(0).state(), State::Held);
  ::close(other);
  EXPECT_EQ(RunLock::exclusive_now().state(), State::Held);
}

TEST_F(RunLockTest, NoLockWhereDriveCGivesNone) {
  const fs::path outside = fs::path(root_ + "-outside");
  fs::create_directories(outside);
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"no celest/", [&] { fs::remove_all(host("celest")); }},
      {"a link out of drive C in its place",
       [&] { fs::create_symlink(outside / "lock", host("celest/.puntamov-run")); }},
      {"a directory in its place", [&] { fs::create_directory(host("celest/.puntamov-run")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(host("celest"));
    fs::create_directory(host("celest"));
    c.plant();
    EXPECT_EQ(RunLock::shared(0).state(), State::Unavailable);
    EXPECT_EQ(RunLock::exclusive_now().state(), State::Unavailable);
  }
  EXPECT_FALSE(fs::exists(outside / "lock"));  // never made through the link
  fs::remove_all(outside);
}

}  // namespace
}  // namespace puntamov::testing_files

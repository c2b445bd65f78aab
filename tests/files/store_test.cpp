// Storing the last position: whatever fails, the file holds exactly the old line or
// exactly the new one, no new file stays behind, and the error is the one the operator
// must see. Failures are injected in the system-call layer; the fault tests do the
// same with real file systems and a killed program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "console/print.h"
#include "files/channels.h"
#include "files/host_errors.h"
#include "tests/files/files_fixture.h"

namespace puntamov {
namespace {

using testing_files::DriveCTest;

constexpr const char* kLastPosition = "c:\\celest/UltPos";
constexpr const char* kCatalogue = "c:\\celest\\Stelle.txt";

const std::string kOldLine = " 1 2 3 4 5 6\r\n";
const std::string kNewLine = " 7 " + std::string(11, ' ') + " 8 " + std::string(11, ' ') + " 9 " +
                             std::string(11, ' ') + "-1 " + std::string(11, ' ') + " 2 " +
                             std::string(11, ' ') + " 3 \r\n";

class StoreTest : public DriveCTest {
 protected:
  void SetUp() override {
    DriveCTest::SetUp();
    put("celest/UltPos", kOldLine);
  }
  // Stores the line 7 8 9 -1 2 3 as the end of a run stores the target.
  int store() {
    const int e = error_of([] {
      open_file(kLastPosition, 1, kNoRecordLength, Mode::Output);
      set_output_channel(1);
      for (float v : {7.0f, 8.0f, 9.0f, -1.0f, 2.0f}) print_number(v, ItemEnd::NextZone);
      print_number(3.0f, ItemEnd::NewLine);
      close_all();
    });
    close_all();  // as the end of the run does
    return e;
  }
};

struct Fault {
  const char* what;
  sys::Call call;
  int nth;
  int err;  // 0: a short write
  int error;
};

TEST_F(StoreTest, AFailedStoreKeepsTheOldLine) {
  const Fault faults[] = {
      {"read-only file", sys::Call::Open, 1, EACCES, 75},
      {"read-only disk", sys::Call::Open, 1, EROFS, 75},
      {"a directory given as the file", sys::Call::Open, 1, EISDIR, 75},
      {"locked by another program", sys::Call::Open, 1, ETXTBSY, 70},
      {"no file handle left", sys::Call::Open, 1, EMFILE, 67},
      {"disk error at open", sys::Call::Open, 1, EIO, 57},
      {"directory gone", sys::Call::Open, 1, ENOENT, 76},
      {"no room for a new file", sys::Call::Open, 3, ENOSPC, 61},
      {"no handle for the new file", sys::Call::Open, 3, EMFILE, 67},
      {"no handle for the directory", sys::Call::Open, 2, EMFILE, 67},
      {"full disk", sys::Call::Write, 1, ENOSPC, 61},
      {"over quota", sys::Call::Write, 1, EDQUOT, 61},
      {"file too large", sys::Call::Write, 1, EFBIG, 61},
      {"short write", sys::Call::Write, 1, 0, 61},
      {"disk error at write", sys::Call::Write, 1, EIO, 57},
      {"write refused", sys::Call::Write, 1, EACCES, 75},
      {"flush to disk fails", sys::Call::Fsync, 1, EIO, 57},
      {"delayed full disk", sys::Call::Fsync, 1, ENOSPC, 61},
      {"close reports a lost write", sys::Call::Close, 1, EIO, 57},  // the new file's
      {"rename refused", sys::Call::Rename, 1, EACCES, 75},
      {"rename on a read-only disk", sys::Call::Rename, 1, EROFS, 75},
      {"rename fails on the disk", sys::Call::Rename, 1, EIO, 57},
      {"directory removed before the rename", sys::Call::Rename, 1, ENOENT, 76},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    put("celest/UltPos", kOldLine);
    if (f.err == 0)
      sys::inject_short_write(f.nth);
    else
      sys::inject_failure(f.call, f.nth, f.err);
    EXPECT_EQ(store(), f.error);
    sys::clear_injections();
    EXPECT_EQ(get("celest/UltPos"), kOldLine);
    EXPECT_EQ(listing("celest"), "UltPos ");
  }
  EXPECT_EQ(store(), 0);
  EXPECT_EQ(get("celest/UltPos"), kNewLine);
}

TEST_F(StoreTest, AFailedDirectorySyncIsNotALostPosition) {
  sys::inject_failure(sys::Call::Fsync, 2, EIO);
  EXPECT_EQ(store(), 0);
  EXPECT_EQ(get("celest/UltPos"), kNewLine);
}

TEST_F(StoreTest, ADirectoryThatCannotTakeANewFileIsWrittenInPlace) {
  for (int err : {EACCES, EPERM}) {
    SCOPED_TRACE(err);
    put("celest/UltPos", kOldLine + kOldLine);
    sys::inject_failure(sys::Call::Open, 3, err);
    EXPECT_EQ(store(), 0);
    EXPECT_EQ(get("celest/UltPos"), kNewLine);
    EXPECT_EQ(listing("celest"), "UltPos ");
  }
}

TEST_F(StoreTest, ANewFileThatCannotTakeTheOldPermissionsFallsBackInPlace) {
  sys::inject_failure(sys::Call::Chmod, 1, EPERM);
  EXPECT_EQ(store(), 0);
  EXPECT_EQ(get("celest/UltPos"), kNewLine);
  EXPECT_EQ(listing("celest"), "UltPos ");
}

TEST_F(StoreTest, AStoreLeftHalfWayIsRemovedByTheNext) {
  put("celest/.UltPos.puntamov-new", " 9 9");
  EXPECT_EQ(store(), 0);
  EXPECT_EQ(get("celest/UltPos"), kNewLine);
  EXPECT_EQ(listing("celest"), "UltPos ");
}

TEST_F(StoreTest, PermissionBitsAndOwnerAreKept) {
  ASSERT_EQ(::chmod(host("celest/UltPos").c_str(), 0640), 0);
  ASSERT_EQ(::chown(host("celest/UltPos").c_str(), 65534, 65534) == 0 || ::geteuid() != 0, true);
  struct stat before;
  ASSERT_EQ(::stat(host("celest/UltPos").c_str(), &before), 0);
  EXPECT_EQ(store(), 0);
  struct stat after;
  ASSERT_EQ(::stat(host("celest/UltPos").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(get("celest/UltPos"), kNewLine);
}

TEST_F(StoreTest, ASymbolicLinkIsFollowedToItsTarget) {
  std::filesystem::create_directory(host("elsewhere"));
  put("elsewhere/pos", kOldLine);
  std::filesystem::remove(host("celest/UltPos"));
  std::filesystem::create_symlink("../elsewhere/pos", host("celest/UltPos"));
  EXPECT_EQ(store(), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(host("celest/UltPos")));
  EXPECT_EQ(get("elsewhere/pos"), kNewLine);
  EXPECT_EQ(listing("elsewhere"), "pos ");
}

TEST_F(StoreTest, ASymbolicLinkToNothingCreatesItsTarget) {
  std::filesystem::create_directory(host("elsewhere"));
  std::filesystem::remove(host("celest/UltPos"));
  std::filesystem::create_symlink("../elsewhere/pos", host("celest/UltPos"));
  EXPECT_EQ(store(), 0);
  EXPECT_TRUE(std::filesystem::is_symlink(host("celest/UltPos")));
  EXPECT_EQ(get("elsewhere/pos"), kNewLine);
  EXPECT_EQ(listing("elsewhere"), "pos ");
  EXPECT_EQ(listing("celest"), "UltPos ");
  // Where the link's target cannot be, the path is not found.
  std::filesystem::remove(host("celest/UltPos"));
  std::filesystem::create_symlink("../nowhere/pos", host("celest/UltPos"));
  EXPECT_EQ(store(), 76);
}

TEST_F(StoreTest, AHardLinkedFileIsWrittenInPlaceAndStaysShared) {
  ASSERT_EQ(::link(host("celest/UltPos").c_str(), host("celest/other").c_str()), 0);
  put("celest/.UltPos.puntamov-new", " 9 9");  // left by a store killed half-way
  EXPECT_EQ(store(), 0);
  EXPECT_EQ(get("celest/other"), kNewLine);
  EXPECT_EQ(listing("celest"), "UltPos other ");
}

// Written in place, a failure at any step of the write leaves the old bytes exactly,
// whether the new line is longer than the old one (room reserved first) or shorter
// (the old tail cut last).
TEST_F(StoreTest, AFailureWhileWritingInPlaceLeavesTheOldBytes) {
  const std::string long_old = kOldLine + std::string(100, ' ') + kOldLine;
  for (const std::string& old : {kOldLine, long_old}) {
    const Fault faults[] = {
        {"no room for the longer line", sys::Call::Allocate, 1, ENOSPC, 61},
        {"full disk", sys::Call::Write, 1, ENOSPC, 61},
        {"short write", sys::Call::Write, 1, 0, 61},
        {"disk error at write", sys::Call::Write, 1, EIO, 57},
        {"the cut fails", sys::Call::Truncate, 1, EIO, 57},
        {"flush to disk fails", sys::Call::Fsync, 1, EIO, 57},
    };
    for (const Fault& f : faults) {
      if (f.call == sys::Call::Allocate && old.size() > kNewLine.size()) continue;
      if (f.call == sys::Call::Truncate && old.size() < kNewLine.size()) continue;
      SCOPED_TRACE(std::string(f.what) + (old == kOldLine ? ", shorter old line" : ", longer"));
      put("celest/UltPos", old);
      std::filesystem::remove(host("celest/other"));
      ASSERT_EQ(::link(host("celest/UltPos").c_str(), host("celest/other").c_str()), 0);
      if (f.err == 0)
        sys::inject_short_write(f.nth);
      else
        sys::inject_failure(f.call, f.nth, f.err);
      EXPECT_EQ(store(), f.error);
      sys::clear_injections();
      EXPECT_EQ(get("celest/UltPos"), old);
      EXPECT_EQ(listing("celest"), "UltPos other ");
    }
    put("celest/UltPos", old);
    EXPECT_EQ(store(), 0);
    EXPECT_EQ(get("celest/UltPos"), kNewLine);
  }
}

// A store waits while another run stores the same file, then stores its own line.
TEST_F(StoreTest, AStoreWaitsForAnotherRunsStoreOfTheFile) {
  const int other = ::open(host("celest/UltPos").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  std::thread ends([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(other);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(store(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  ends.join();
  EXPECT_EQ(get("celest/UltPos"), kNewLine);
}

// The other run's store replaced the file while this one waited: this one stores over
// the file that the path names now, not over the one it first opened.
TEST_F(StoreTest, AStoreThatWaitedWritesTheFileThePathNamesNow) {
  const int other = ::open(host("celest/UltPos").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  std::thread ends([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    put("celest/replacement", " 4 5 6 7 8 9\r\n");
    ASSERT_EQ(::rename(host("celest/replacement").c_str(), host("celest/UltPos").c_str()), 0);
    ::close(other);
  });
  // Written in place, so the store's bytes land in whatever file it holds.
  ASSERT_EQ(::link(host("celest/UltPos").c_str(), host("celest/first").c_str()), 0);
  EXPECT_EQ(store(), 0);
  ends.join();
  EXPECT_EQ(get("celest/UltPos"), kNewLine);
  EXPECT_EQ(get("celest/first"), kOldLine);
}

TEST_F(StoreTest, AMissingFileIsCreatedAsSpelled) {
  std::filesystem::remove(host("celest/UltPos"));
  EXPECT_EQ(store(), 0);
  EXPECT_EQ(listing("celest"), "UltPos ");
  EXPECT_EQ(get("celest/UltPos"), kNewLine);
}

TEST_F(StoreTest, WithNoFileHandleLeftTheOutputOpenIsTooManyFiles) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer runtime needs free descriptors of its own";
#endif
  // Use up the real descriptor table; each mode reports it in its own way.
  std::vector<int> fds;
  for (int fd; (fd = ::dup(0)) >= 0;) fds.push_back(fd);
  ASSERT_EQ(errno, EMFILE);
  const int output =
      error_of([] { open_file(kLastPosition, 1, kNoRecordLength, Mode::Output); });
  const int input = error_of([] { open_file(kLastPosition, 1, kNoRecordLength, Mode::Input); });
  const int random = error_of([] { open_file(kLastPosition, 1, 40, Mode::Random); });
  for (int fd : fds) ::close(fd);
  EXPECT_EQ(output, 67);
  EXPECT_EQ(input, 53);
  EXPECT_EQ(random, 75);
  EXPECT_EQ(get("celest/UltPos"), kOldLine);
}

TEST_F(StoreTest, InputAndRandomOpensMapTheirOwnFailures) {
  put("celest/Stelle.txt", "");
  const struct {
    int err;
    int input, random;
  } rows[] = {
      {EACCES, 75, 75}, {EISDIR, 75, 75}, {ETXTBSY, 70, 70}, {EMFILE, 53, 75},
      {EIO, 57, 57},    {ENOENT, 53, 76}, {ENOTDIR, 76, 76}, {EINVAL, 53, 75},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.err);
    sys::inject_failure(sys::Call::Open, 1, r.err);
    EXPECT_EQ(error_of([] { open_file(kLastPosition, 1, kNoRecordLength, Mode::Input); }),
              r.input);
    // Random tries three accesses before it gives up on a refused one.
    sys::inject_failure(sys::Call::Open, 1, r.err, 3);
    EXPECT_EQ(error_of([] { open_file(kCatalogue, 2, 40, Mode::Random); }), r.random);
    sys::clear_injections();
    close_all();
  }
}

}  // namespace
}  // namespace puntamov

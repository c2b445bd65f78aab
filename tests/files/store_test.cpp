// Storing the last position: whatever fails, the file holds exactly the old line or
// exactly the new one, no new file stays behind, and the error is the one the operator
// must see. Failures are injected in the system-call layer; the fault tests do the
// same with real file systems and a killed program.
#include "files/store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "console/print.h"
#include "files/channels.h"
#include "files/host_errors.h"
#include "files/sys.h"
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

// Another run's store: the file open for writing, and its write lock.
int hold_write_lock(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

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
      {"no handle for the new file", sys::Call::Open, 2, EMFILE, 67},
      {"no handle for the directory", sys::Call::OpenDirectory, 1, EMFILE, 67},
      {"file too large", sys::Call::Write, 1, EFBIG, 61},
      {"disk error at write", sys::Call::Write, 1, EIO, 57},
      {"write refused", sys::Call::Write, 1, EACCES, 75},
      {"flush to disk fails", sys::Call::Fsync, 1, EIO, 57},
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

// No permission for a new file, or no room for one (no inode or block left) while the
// old file still has room for the line.
TEST_F(StoreTest, ADirectoryThatCannotTakeANewFileIsWrittenInPlace) {
  for (int err : {EACCES, EPERM, ENOSPC, EDQUOT}) {
    SCOPED_TRACE(err);
    put("celest/UltPos", kOldLine + kOldLine);
    sys::inject_failure(sys::Call::Open, 2, err);
    EXPECT_EQ(store(), 0);
    EXPECT_EQ(get("celest/UltPos"), kNewLine);
    EXPECT_EQ(listing("celest"), "UltPos ");
  }
}

// A disk with an inode left but no block: the new file is made, its bytes find no room,
// and the old file, which has room, takes them in place. Only where that fails too is
// the store 61 "Disk full", with the old line kept.
TEST_F(StoreTest, AFullDiskWritesInPlaceWhereTheOldFileHasRoom) {
  const struct {
    const char* what;
    sys::Call call;
    int err;  // 0: a short write
    int times;
    sys::Call also;  // a second fault (the call itself again: none)
    int error;
  } cases[] = {
      {"no block for the new file", sys::Call::Write, ENOSPC, 1, sys::Call::Write, 0},
      {"over quota", sys::Call::Write, EDQUOT, 1, sys::Call::Write, 0},
      {"a short write", sys::Call::Write, 0, 1, sys::Call::Write, 0},
      {"no block found at the flush", sys::Call::Fsync, ENOSPC, 1, sys::Call::Fsync, 0},
      {"no room in place either", sys::Call::Write, ENOSPC, 2, sys::Call::Write, 61},
      {"no room for the longer line", sys::Call::Write, ENOSPC, 1, sys::Call::Allocate, 61},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    put("celest/UltPos", kOldLine);
    if (c.err == 0)
      sys::inject_short_write(1);
    else
      sys::inject_failure(c.call, 1, c.err, c.times);
    if (c.also != c.call) sys::inject_failure(c.also, 1, ENOSPC);
    EXPECT_EQ(store(), c.error);
    sys::clear_injections();
    EXPECT_EQ(get("celest/UltPos"), c.error == 0 ? kNewLine : kOldLine);
    EXPECT_EQ(listing("celest"), "UltPos ");
  }
}

// The ACL of a file, as getfacl shows it (numeric, no header): "" where ACLs cannot be
// read here.
std::string acl_of(const std::string& path) {
  std::string out;
  FILE* p = ::popen(("getfacl -cnp " + path + " 2>/dev/null").c_str(), "r");
  for (int c; p != nullptr && (c = std::fgetc(p)) != EOF;) out.push_back(static_cast<char>(c));
  if (p != nullptr && ::pclose(p) != 0) out.clear();
  return out;
}

// A default ACL on celest/ hands every new file in it an entry for another user; the
// position file, which never had it, must not gain it (that user could read it).
TEST_F(StoreTest, ANewFileHasExactlyTheOldFilesAcl) {
  const std::string pos = host("celest/UltPos");
  ASSERT_EQ(::chmod(pos.c_str(), 0640), 0);
  if (std::system(("setfacl -d -m u:65534:rw " + host("celest") + " 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no ACLs on this file system";
  const std::string before = acl_of(pos);
  ASSERT_EQ(before, "user::rw-\ngroup::r--\nother::---\n\n");
  EXPECT_EQ(store(), 0);
  EXPECT_EQ(get("celest/UltPos"), kNewLine);
  EXPECT_EQ(acl_of(pos), before);
  EXPECT_EQ(listing("celest"), "UltPos ");
  // The old file's own entries, and only they, come over.
  ASSERT_EQ(std::system(("setfacl -m u:65533:r " + pos).c_str()), 0);
  const std::string own = acl_of(pos);
  EXPECT_EQ(store(), 0);
  EXPECT_EQ(acl_of(pos), own);
  EXPECT_EQ(own.find("user:65534:"), std::string::npos) << own;
  // Where the inherited entry cannot be taken away, the store goes in place.
  put("celest/UltPos", kOldLine);
  ASSERT_EQ(std::system(("setfacl -b " + pos).c_str()), 0);
  sys::inject_failure(sys::Call::WriteAttribute, 1, EPERM);
  EXPECT_EQ(store(), 0);
  EXPECT_EQ(acl_of(pos), before);
  EXPECT_EQ(get("celest/UltPos"), kNewLine);
}

TEST_F(StoreTest, NoOldPermissionsOnTheNewFileWritesInPlace) {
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
  const int other = hold_write_lock(host("celest/UltPos"));
  ASSERT_GE(other, 0);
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
  const int other = hold_write_lock(host("celest/UltPos"));
  ASSERT_GE(other, 0);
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
  const int output = error_of([] { open_file(kLastPosition, 1, kNoRecordLength, Mode::Output); });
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
    EXPECT_EQ(error_of([] { open_file(kLastPosition, 1, kNoRecordLength, Mode::Input); }), r.input);
    // Random tries three accesses before it gives up on a refused one.
    sys::inject_failure(sys::Call::Open, 1, r.err, 3);
    EXPECT_EQ(error_of([] { open_file(kCatalogue, 2, 40, Mode::Random); }), r.random);
    sys::clear_injections();
    close_all();
  }
}

// The store replaces only the file it opened: another file put at the name while the
// store runs (a link to a file elsewhere, or any other file) is left alone.
TEST_F(StoreTest, AFileSwappedInWhileTheStoreRunsIsLeftAlone) {
  const std::string outside = root_ + "-elsewhere";
  std::ofstream(outside, std::ios::binary) << kOldLine;
  const struct {
    const char* what;
    std::function<void()> swap;
  } swaps[] = {
      {"a link to a file outside drive C",
       [&] {
         std::filesystem::remove(host("celest/UltPos"));
         std::filesystem::create_symlink(outside, host("celest/UltPos"));
       }},
      {"another file",
       [&] {
         put("celest/other", " 4 4\r\n");
         std::filesystem::rename(host("celest/other"), host("celest/UltPos"));
       }},
  };
  for (const auto& s : swaps) {
    SCOPED_TRACE(s.what);
    std::filesystem::remove(host("celest/UltPos"));
    put("celest/UltPos", kOldLine);
    const int e = error_of([&] {
      open_file(kLastPosition, 1, kNoRecordLength, Mode::Output);
      set_output_channel(1);
      print_number(7.0f, ItemEnd::NewLine);
      s.swap();
      close_all();
    });
    close_all();
    EXPECT_EQ(e, 70);
    EXPECT_EQ(listing("celest"), "UltPos ");
    std::ifstream in(outside, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kOldLine);
  }
  std::filesystem::remove(outside);
}

// Only someone who could write the position can make a store wait; a lock left by a
// killed run never does; and one kept by a writer too long ends the store with 70.
TEST_F(StoreTest, OnlyAWriterCanMakeTheStoreWait) {
  Store::set_lock_wait_for_tests(300);
  const std::string pos = host("celest/UltPos");
  const struct {
    const char* what;
    std::function<int()> hold;  // a descriptor, or a process id (negative)
    int error;
  } holders[] = {
      {"a reader's flock",
       [&] {
         const int fd = ::open(pos.c_str(), O_RDONLY);
         return ::flock(fd, LOCK_EX) == 0 ? fd : -1;
       },
       0},
      {"a reader's read lock",
       [&] {
         const int fd = ::open(pos.c_str(), O_RDONLY);
         struct flock lock {};
         lock.l_type = F_RDLCK;
         lock.l_whence = SEEK_SET;
         return ::fcntl(fd, F_OFD_SETLK, &lock) == 0 ? fd : -1;
       },
       0},
      {"a killed run's write lock",
       [&] {
         const pid_t child = ::fork();
         if (child == 0) {
           if (hold_write_lock(pos) >= 0) ::kill(::getpid(), SIGKILL);
           std::_Exit(1);
         }
         int status = 0;
         ::waitpid(child, &status, 0);
         return WIFSIGNALED(status) ? ::open("/dev/null", O_RDONLY) : -1;
       },
       0},
      {"a writer's write lock kept too long", [&] { return hold_write_lock(pos); }, 70},
  };
  for (const auto& h : holders) {
    SCOPED_TRACE(h.what);
    put("celest/UltPos", kOldLine);
    const int held = h.hold();
    ASSERT_GE(held, 0);
    EXPECT_EQ(store(), h.error);
    ::close(held);
    EXPECT_EQ(get("celest/UltPos"), h.error == 0 ? kNewLine : kOldLine);
    EXPECT_EQ(listing("celest"), "UltPos ");
  }
  Store::set_lock_wait_for_tests(0);
}

// The new file of a store that is still running is no leftover, even when the file it
// replaces is no longer the one another store locks (it was renamed over meanwhile).
TEST_F(StoreTest, TheCleanUpLeavesALiveStoresNewFile) {
  const std::string live = "celest/.UltPos.1-0-1.puntamov-new";
  put(live, " 9 9");
  const int held = hold_write_lock(host(live));
  ASSERT_GE(held, 0);
  put("celest/.UltPos.2-0-2.puntamov-new", " 9 9");  // left by a killed store
  EXPECT_EQ(store(), 0);
  EXPECT_EQ(listing("celest"), ".UltPos.1-0-1.puntamov-new UltPos ");
  ::close(held);
  EXPECT_EQ(store(), 0);
  EXPECT_EQ(listing("celest"), "UltPos ");
}

// A killed store of another file of the directory (the catalogue tool's) is recognised
// by its name and removed too; what only looks like one, or is still written, stays.
TEST_F(StoreTest, LeftoversOfAnyFileOfTheDirectoryAreRemoved) {
  put("celest/.Stelle.txt.1f-0-3a.puntamov-new", "half a catalogue");
  put("celest/.Sito.txt.2-1-2.puntamov-new", "45,");
  put("celest/.Stelle.txt.live-0-1.puntamov-new", "not a store's name");
  put("celest/.Stelle.txt.3-0.puntamov-new", "nor this");
  put("celest/Stelle.txt.4-0-4.puntamov-new", "nor this, without its dot");
  put("celest/.Stelle.txt.5-0-5.puntamov-new", "a store running now");
  const int held = hold_write_lock(host("celest/.Stelle.txt.5-0-5.puntamov-new"));
  ASSERT_GE(held, 0);
  EXPECT_EQ(store(), 0);
  EXPECT_EQ(listing("celest"),
            ".Stelle.txt.3-0.puntamov-new .Stelle.txt.5-0-5.puntamov-new "
            ".Stelle.txt.live-0-1.puntamov-new Stelle.txt.4-0-4.puntamov-new UltPos ");
  ::close(held);
}

// The directory is synced after the rename, or a crash could bring the old line back.
TEST_F(StoreTest, TheDirectoryIsSyncedAfterTheRename) {
  sys::start_call_log();
  EXPECT_EQ(store(), 0);
  const std::vector<sys::Call> calls = sys::logged_calls();
  const auto rename = std::find(calls.begin(), calls.end(), sys::Call::Rename);
  ASSERT_NE(rename, calls.end());
  EXPECT_EQ(std::count(calls.begin(), rename, sys::Call::Fsync), 1);  // the new file's
  EXPECT_NE(std::find(rename, calls.end(), sys::Call::Fsync), calls.end());
}

// What the file carries beyond its bytes stays with it: extended attributes, and an
// ACL that gives or denies another user access. Where one cannot be copied to the new
// file, the store writes in place, which keeps them.
TEST_F(StoreTest, ExtendedAttributesAndAclsAreKept) {
  const std::string pos = host("celest/UltPos");
  if (::setxattr(pos.c_str(), "user.observer", "Anna", 4, 0) != 0)
    GTEST_SKIP() << "no extended attributes on this file system";
  const bool acls =
      std::system(("setfacl -m u:65534:r,u:65533:rw " + pos + " 2>/dev/null").c_str()) == 0;
  auto attributes = [&] {
    std::string out;
    char value[64] = {};
    const ssize_t n = ::getxattr(pos.c_str(), "user.observer", value, sizeof value - 1);
    out = n < 0 ? "(none)" : std::string(value, static_cast<std::size_t>(n));
    if (acls) {
      FILE* p = ::popen(("getfacl -cn " + pos + " 2>/dev/null").c_str(), "r");
      for (int c; p != nullptr && (c = std::fgetc(p)) != EOF;) out.push_back(static_cast<char>(c));
      if (p != nullptr) ::pclose(p);
    }
    return out;
  };
  const std::string before = attributes();
  EXPECT_EQ(store(), 0);
  EXPECT_EQ(attributes(), before);
  EXPECT_EQ(get("celest/UltPos"), kNewLine);

  sys::inject_failure(sys::Call::WriteAttribute, 1, EPERM);
  put("celest/UltPos", kOldLine);
  EXPECT_EQ(store(), 0);
  EXPECT_EQ(attributes(), before);
  EXPECT_EQ(get("celest/UltPos"), kNewLine);
  EXPECT_EQ(listing("celest"), "UltPos ");
  if (!acls) GTEST_SKIP() << "no ACLs on this file system (the attribute was kept)";
}

}  // namespace
}  // namespace puntamov

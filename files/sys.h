// The system calls of the file channels, in one thin layer.
//
// Every call that drive C's lookup, the channels and the store make on the host file
// system goes through here (opens, reads and writes, status, directory listings,
// links, extended attributes, locks), so that a test can make any one of them fail as
// a full disk, a broken disk or a refused access would, without root tricks:
// inject_failure(Call::Write, 1, ENOSPC) makes the next write fail with ENOSPC, and
// can see the order in which they were made (the call log). Without an injection each
// function is the POSIX or Linux call of the same name (EINTR is retried where POSIX
// allows it).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace puntamov::sys {

enum class Call : unsigned char {
  Open,  // a file (an open of a directory is OpenDirectory)
  Read,
  Write,
  Fsync,
  Close,
  Rename,
  Unlink,
  Truncate,
  Chmod,
  Chown,
  Lock,
  Allocate,
  OpenDirectory,
  Stat,
  ReadLink,
  ListDirectory,
  ReadAttributes,  // the names and values of a file's extended attributes
  WriteAttribute,  // setting or removing one
  Dup,
  CloseDirectory,
};
inline constexpr int kCallCount = 20;

// openat; with O_DIRECTORY or O_PATH in `flags` it counts as an OpenDirectory.
int openat(int dirfd, const char* path, int flags, mode_t mode = 0);
// openat with the path resolved beneath `dirfd` only: no absolute path, no ".." above
// it, no symbolic link leading out of it (EXDEV), none of /proc's magic links (ELOOP).
// -1 with ENOSYS where the kernel cannot (and after use_openat2(false)).
int open_beneath(int dirfd, const char* path, int flags, mode_t mode = 0);
ssize_t read(int fd, void* buf, size_t n);
ssize_t pread(int fd, void* buf, size_t n, off_t offset);
ssize_t write(int fd, const void* buf, size_t n);
ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset);  // a Write
int fsync(int fd);
// The descriptor is released even when an error is reported (as Linux does).
int close(int fd);
// A directory's descriptor: nothing written can be lost by closing it.
int close_directory(int fd);
int dup(int fd);  // close-on-exec
int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath);
int unlinkat(int dirfd, const char* path, int flags);
int ftruncate(int fd, off_t length);
int fchmod(int fd, mode_t mode);
int fchown(int fd, uid_t owner, gid_t group);
// posix_fallocate, with its error in errno and -1 returned as the others do.
int fallocate(int fd, off_t offset, off_t length);
int fstat(int fd, struct stat* st);
int fstatat(int dirfd, const char* path, struct stat* st, int flags);
// The target of the symbolic link `path` in `dirfd`; -1 on failure.
int readlinkat(int dirfd, const char* path, std::string& target);
// The names in directory `dirfd` (its own descriptor stays open, its position is its
// own), without "." and ".."; -1 when it cannot be read.
int list_directory(int dirfd, std::vector<std::string>& names);
// Every extended attribute of `fd` (names and values); -1 when they cannot be read.
struct Attribute {
  std::string name;
  std::string value;
};
int read_attributes(int fd, std::vector<Attribute>& out);
int write_attribute(int fd, const Attribute& a);
// Removes one (a WriteAttribute too).
int remove_attribute(int fd, const std::string& name);

// The write lock of a file, an open file description's own (fcntl F_OFD_SETLK on the
// whole file): only a descriptor open for writing can take it, it goes with the last
// descriptor of that open, and with the process. Never waits: -1 with EAGAIN when
// another holds a lock that conflicts; then `holder` (if given) says whether that is
// a write lock (F_WRLCK) or only a read lock (F_RDLCK).
int lock_for_writing(int fd, int* holder = nullptr);

// Test hooks. The `nth` next call of `call` (1: the very next one) and the `times - 1`
// calls after it fail with errno `error` and do nothing; a Close still releases its
// descriptor.
void inject_failure(Call call, int nth, int error, int times = 1);
// The `nth` next write stores only the first half of its bytes (at least one fewer).
void inject_short_write(int nth);
void clear_injections();
// Records every call from now on (and forgets the earlier record); calls() returns it.
void start_call_log();
std::vector<Call> logged_calls();
// Whether open_beneath may use the kernel's own resolution (true by default): false
// makes drive C walk every path itself, as on a kernel without it.
void use_openat2(bool use);
bool openat2_in_use();

}  // namespace puntamov::sys

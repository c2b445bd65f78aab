/*
 * Opens files beneath drive C, rejects whatever is not a regular file, and reads a first line
 * within a fixed bound. Failures travel in errno until open_in_drive_c or require_regular_file
 * turns them into a run-time error, so cleanup on the way must not disturb errno.
 */
#include "files/host_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "errors/messages.h"
#include "errors/run_error.h"
#include "files/sys.h"

namespace puntamov {

void release(int fd) {
  if (fd >= 0) (void)sys::close(fd);
}

void require_regular_file(int fd) {
  struct stat st;
  if (sys::fstat(fd, &st) != 0) {
    // Taken before release, whose close may overwrite errno.
    const int e = errno;
    release(fd);
    raise_error(run_error_for(HostOp::Read, e));
  }
  // On success the descriptor stays open and the caller's; on a raise it is already closed and
  // must not be released again.
  if (S_ISREG(st.st_mode)) return;
  release(fd);
  raise_error(S_ISDIR(st.st_mode) ? err::kAccessError : err::kDeviceUnavailable);
}

int try_open_in_drive_c(const std::string& path, int flags) {
  const BeneathFile f = find_beneath(path);
  if (f.dir < 0) {
    errno = f.error;
    return -1;
  }
  const int fd = sys::openat(f.dir, f.name.c_str(), flags | kOpenFlags, kNewFileMode);
  // The caller reads errno when `fd` is -1, so closing the directory must not change it.
  const int e = errno;
  (void)sys::close_directory(f.dir);
  errno = e;
  return fd;
}

int open_in_drive_c(const std::string& path, int flags, HostOp op) {
  const int fd = try_open_in_drive_c(path, flags);
  if (fd < 0) raise_error(run_error_for(op, errno));
  return fd;
}

// With `longest` 5, "HELLO\r\n" just fills the 7 bytes and gives HELLO uncut; "HELLOXYZ" stops at
// HELLOXY and gives HELLO with `cut` set.
std::optional<FirstLine> read_first_line(int fd, std::size_t longest) {
  // Room for the longest line and its CR LF: a longer one is cut without reading on.
  std::vector<char> bytes(longest + 2);
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t n = sys::read(fd, bytes.data() + have, bytes.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    const std::string_view got(bytes.data() + have, static_cast<std::size_t>(n));
    have += static_cast<std::size_t>(n);
    if (got.find('\n') != std::string_view::npos) break;
  }
  std::string_view line(bytes.data(), have);
  // Without a newline find gives npos and the whole text is kept; an empty file gives an empty
  // line, not nullopt.
  line = line.substr(0, line.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  FirstLine first;
  first.cut = line.size() > longest;
  first.text = std::string(line.substr(0, longest));
  return first;
}

void occupy_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: `fd` itself, as the ones below it are open.
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

}  // namespace puntamov

/*
 * Delivers a finished catalogue to standard output, a device or a file. resolve() examines the
 * path and sorts it into a kind of target, and write() picks the way of writing from that kind.
 * refusal(), to_file() and write() each resolve afresh, so a path that changed after the early
 * check is judged again. keep_off() and refuse_links() must be called before them, since resolve()
 * relies on what they store.
 */
#include "catalogue/output.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "errors/quote.h"

namespace puntamov::catalogue {

namespace {

// Device and inode together identify a file, so a hard link under another name also matches.
bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// realpath allocates the result with malloc, hence free as the deleter. An empty string means
// failure, with the reason in errno for the caller to read at once.
std::string canonical(const std::string& path) {
  const std::unique_ptr<char, decltype(&::free)> real(::realpath(path.c_str(), nullptr), &::free);
  return real ? std::string(real.get()) : std::string();
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // A write of nothing would repeat for ever, so it is turned into an error with an errno the
    // caller can report.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    // After a short write, say 60 bytes of 100, the loop goes on with the remaining 40.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

CatalogueOutput::CatalogueOutput(std::string path) : path_(std::move(path)) {
  if (path_ == "-") path_.clear();
}

std::string CatalogueOutput::where() const {
  return path_.empty() ? "standard output" : lead_name(path_);
}

CatalogueOutput::Target CatalogueOutput::resolve() const {
  Target t;
  if (path_.empty()) {
    t.kind = Kind::Stdout;
    return t;
  }
  t.path = path_;
  struct stat link {};
  // lstat describes a link itself rather than its target, which lets the code below refuse links
  // or follow them deliberately.
  if (::lstat(path_.c_str(), &link) != 0) {
    if (errno != ENOENT) {
      t.reason = std::strerror(errno);
      return t;
    }
    t.kind = Kind::Create;
    return t;
  }
  t.status = link;
  if (S_ISLNK(link.st_mode) && refuse_links_) {
    t.reason = "a symbolic link, which is not followed at a name the tool chose itself";
    return t;
  }
  if (S_ISLNK(link.st_mode)) {
    // The link stays; what it leads to is written, when that is a file one may write.
    if (::stat(path_.c_str(), &t.status) != 0) {
      t.reason = errno == ENOENT ? "a link to a file that does not exist" : std::strerror(errno);
      return t;
    }
    // Only a file is replaced at the place the link leads to. A device or a FIFO is
    // opened through the link itself: a pipe named as /dev/stdout or /dev/fd/N leads
    // to a name ("pipe:[N]") that no path can give.
    if (S_ISREG(t.status.st_mode)) {
      // With the resolved path, the temporary file is made beside the real file and the rename
      // replaces that file, not the link.
      t.path = canonical(path_);
      if (t.path.empty()) {
        t.reason = std::strerror(errno);
        return t;
      }
    }
  }
  const mode_t type = t.status.st_mode & S_IFMT;
  // Tested before the file type, so the input is refused as a device or FIFO too, not only as a
  // regular file.
  if (input_ && same_file(t.status, *input_)) {
    t.reason = "it is the file being read";
  } else if (type == S_IFREG) {
    t.kind = Kind::Replace;
  } else if (type == S_IFCHR || type == S_IFIFO) {
    t.kind = Kind::Through;
  } else if (type == S_IFDIR) {
    t.reason = std::strerror(EISDIR);
  } else {
    t.reason = "not a regular file, a terminal or a FIFO";
  }
  return t;
}

bool CatalogueOutput::to_file() const {
  const Kind kind = resolve().kind;
  return kind == Kind::Create || kind == Kind::Replace;
}

std::optional<std::string> CatalogueOutput::refusal() const {
  const Target t = resolve();
  if (t.kind != Kind::Refused) return std::nullopt;
  return "cannot write " + quote_name(path_) + ": " + t.reason;
}

// The error number is passed in because cleanup calls such as close may change errno before the
// message is built. Returning false lets callers fail in one expression.
bool CatalogueOutput::fail(const std::string& what, int error) {
  problem_ = what + ": " + std::strerror(error);
  return false;
}

bool CatalogueOutput::write(std::string_view bytes) {
  const Target t = resolve();
  switch (t.kind) {
    case Kind::Stdout:
      return write_all(STDOUT_FILENO, bytes) || fail("cannot write to standard output", errno);
    case Kind::Through:
      return write_through(t, bytes);
    case Kind::Create:
    case Kind::Replace:
      return replace(t, bytes);
    case Kind::Refused:
      break;
  }
  problem_ = "cannot write " + quote_name(path_) + ": " + t.reason;
  return false;
}

bool CatalogueOutput::write_through(const Target& t, std::string_view bytes) {
  const std::string what = "cannot write " + quote_name(path_);
  // No O_CREAT: should the node go away meanwhile, nothing is made in its place.
  const int fd = ::open(t.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(what, errno);
  struct stat opened {};
  // The path may have come to name something else since resolve(), so the opened node must match
  // the one examined before a byte is written.
  if (::fstat(fd, &opened) != 0 || !same_file(opened, t.status)) {
    ::close(fd);
    problem_ = what + ": it was replaced while the catalogue was made";
    return false;
  }
  const bool ok = write_all(fd, bytes);
  // Saved before close, which may overwrite errno. A failure of close itself counts only when the
  // write succeeded.
  const int error = errno;
  if (::close(fd) != 0 && ok) return fail(what, errno);
  return ok || fail(what, error);
}

// Writes a temporary file in the target's own folder, because rename cannot cross file systems.
// Until the rename the old file is intact, and afterwards the name leads to the complete new one.
bool CatalogueOutput::replace(const Target& t, std::string_view bytes) {
  const std::string what = "cannot write " + quote_name(path_);
  const std::filesystem::path target(t.path);
  // For "stars.cat" the pattern is ".stars.cat.XXXXXX". mkstemp fills in the X's in place, so temp
  // then holds the real name for the rename or unlink.
  std::string temp =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(what, errno);
  mode_t mode = 0;
  if (t.kind == Kind::Replace) {
    // The old file's owner where we may give it (as root), and its mode; the special
    // bits only with the owner kept.
    mode = t.status.st_mode & 07777;
    if ((t.status.st_uid != ::geteuid() || t.status.st_gid != ::getegid()) &&
        ::fchown(fd, t.status.st_uid, t.status.st_gid) != 0)
      mode &= 0777;
  } else {
    // The umask can only be read by setting it, so it is put back at once. A mask of 022 gives
    // 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  // The mode is set after fchown, since a change of owner can clear the set-user-ID and
  // set-group-ID bits. fsync comes before the rename so that the name does not lead to data still
  // missing from the disk.
  bool ok = write_all(fd, bytes) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
  int error = errno;
  // A close error is recorded only if nothing failed earlier, which keeps the first cause for the
  // message.
  if (::close(fd) != 0 && ok) ok = false, error = errno;
  if (ok && ::rename(temp.c_str(), t.path.c_str()) != 0) ok = false, error = errno;
  if (!ok) {
    ::unlink(temp.c_str());
    return fail(what, error);
  }
  // The rename itself on disk too.
  const std::string dir = target.parent_path().empty() ? "." : target.parent_path().string();
  // The catalogue is already in place by now, so a folder that cannot be opened or synced does not
  // turn the result into a failure.
  const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return true;
}

}  // namespace puntamov::catalogue

#include "catalogue/output.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "errors/messages.h"
#include "errors/quote.h"
#include "errors/run_error.h"
#include "files/host_file.h"
#include "files/store.h"
#include "files/sys.h"

namespace puntamov::catalogue {

namespace {

namespace fs = std::filesystem;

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

// The folder of a name the user gave, opened as the user named it (links followed):
// for reading where it can be, else only as a place.
int open_folder(const fs::path& file) {
  const std::string dir = file.parent_path().empty() ? "." : file.parent_path().string();
  const int fd = sys::openat(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || errno != EACCES) return fd;
  return sys::openat(AT_FDCWD, dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The signals that end the tool are held while a store runs, and looked at between its
// steps: one that came takes the new file away before the tool ends by it.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigemptyset(&held_);
    for (int s : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&held_, s);
    ::sigprocmask(SIG_BLOCK, &held_, &before_);
  }
  ~EndingSignalsHeld() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }  // a held one ends us
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

  bool came() const {
    sigset_t pending;
    if (::sigpending(&pending) != 0) return false;
    for (int s : {SIGTERM, SIGHUP, SIGINT})
      if (sigismember(&held_, s) && !sigismember(&before_, s) && sigismember(&pending, s))
        return true;
    return false;
  }

 private:
  sigset_t held_, before_;
};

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

CatalogueOutput CatalogueOutput::given(std::string path) {
  if (path == "-") path.clear();
  return CatalogueOutput(Origin::Given, std::move(path));
}

CatalogueOutput CatalogueOutput::in_drive_c(std::string path, std::string hint) {
  CatalogueOutput out(Origin::DriveC, std::move(path));
  out.hint_ = std::move(hint);
  return out;
}

CatalogueOutput CatalogueOutput::next_to(const std::string& beside, std::string name) {
  return CatalogueOutput(Origin::NextTo, (fs::path(beside).parent_path() / name).string());
}

std::string CatalogueOutput::where() const {
  return path_.empty() ? "standard output" : lead_name(path_);
}

CatalogueOutput::Target CatalogueOutput::resolve() const {
  switch (origin_) {
    case Origin::DriveC:
      return resolve_in_drive_c();
    case Origin::NextTo: {
      Target t;
      const int dir = open_folder(path_);
      if (dir < 0) {
        t.reason = std::strerror(errno);
        return t;
      }
      return in_folder(dir, fs::path(path_).filename().string());
    }
    case Origin::Given:
      break;
  }
  return resolve_given();
}

// A name of the tool's own in an open folder: missing, or a regular file; never a link.
CatalogueOutput::Target CatalogueOutput::in_folder(int dir, std::string name) const {
  Target t;
  if (sys::fstatat(dir, name.c_str(), &t.status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) {
      t.reason = std::strerror(errno);
      (void)sys::close_directory(dir);
      return t;
    }
    t.kind = Kind::Missing;
  } else if (S_ISLNK(t.status.st_mode)) {
    t.reason = "a symbolic link, which is not followed at a name the tool chose itself";
  } else if (input_ && same_file(t.status, *input_)) {
    t.reason = "it is the file being read";
  } else if (S_ISDIR(t.status.st_mode)) {
    t.reason = std::strerror(EISDIR);
  } else if (!S_ISREG(t.status.st_mode)) {
    t.reason = "not a regular file";
  } else {
    t.kind = Kind::Regular;
  }
  if (t.kind == Kind::Refused) {
    (void)sys::close_directory(dir);
    return t;
  }
  t.dir = dir;
  t.name = std::move(name);
  return t;
}

CatalogueOutput::Target CatalogueOutput::resolve_in_drive_c() const {
  Target t;
  HostPath host;
  try {
    host = locate(normalise_path(path_), HostOp::OpenOutput);
  } catch (const RunError& e) {
    if (e.number() == err::kPathNotFound) {
      const std::string folder = fs::path(path_).parent_path().string() + "/";
      t.reason = "no " + quote_name(folder) + " in drive C " + quote_name(drive_c_root()) + hint_;
      t.whole = true;
    } else {
      // A folder on the way that leads out: said as such, not only as a refused access.
      const BeneathFile file = find_beneath(path_);
      if (file.dir >= 0) (void)sys::close_directory(file.dir);
      t.reason = file.dir < 0 && file.error == EXDEV
                     ? "a link out of drive C " + quote_name(drive_c_root())
                     : std::string(e.text());
    }
    return t;
  }
  const BeneathFile file = find_beneath(host.path);
  if (file.dir < 0) {
    t.reason = file.error == EXDEV ? "a link out of drive C " + quote_name(drive_c_root())
                                   : std::string(std::strerror(file.error));
    return t;
  }
  return in_folder(file.dir, file.name);
}

CatalogueOutput::Target CatalogueOutput::resolve_given() const {
  Target t;
  if (path_.empty()) {
    t.kind = Kind::Stdout;
    return t;
  }
  fs::path file = path_;
  struct stat link {};
  if (::lstat(path_.c_str(), &link) != 0) {
    if (errno != ENOENT) {
      t.reason = std::strerror(errno);
      return t;
    }
  } else {
    t.status = link;
    if (S_ISLNK(link.st_mode)) {
      // The link stays; what it leads to is written, when that is a file one may write.
      if (::stat(path_.c_str(), &t.status) != 0) {
        t.reason = errno == ENOENT ? "a link to a file that does not exist" : std::strerror(errno);
        return t;
      }
      // Only a file is stored at the place the link leads to. A device or a FIFO is
      // opened through the link itself: a pipe named as /dev/stdout or /dev/fd/N leads
      // to a name ("pipe:[N]") that no path can give.
      if (S_ISREG(t.status.st_mode)) {
        file = canonical(path_);
        if (file.empty()) {
          t.reason = std::strerror(errno);
          return t;
        }
      }
    }
    const mode_t type = t.status.st_mode & S_IFMT;
    if (input_ && same_file(t.status, *input_)) {
      t.reason = "it is the file being read";
      return t;
    }
    if (type == S_IFCHR || type == S_IFIFO) {
      t.kind = Kind::Through;
      t.through = path_;
      return t;
    }
    if (type == S_IFDIR) {
      t.reason = std::strerror(EISDIR);
      return t;
    }
    if (type != S_IFREG) {
      t.reason = "not a regular file, a terminal or a FIFO";
      return t;
    }
  }
  const int dir = open_folder(file);
  if (dir < 0) {
    t.reason = std::strerror(errno);
    return t;
  }
  return in_folder(dir, file.filename().string());
}

bool CatalogueOutput::to_file() const {
  const Target t = resolve();
  if (t.dir >= 0) (void)sys::close_directory(t.dir);
  return t.kind == Kind::Missing || t.kind == Kind::Regular;
}

bool CatalogueOutput::to_terminal() const {
  return origin_ == Origin::Given && path_.empty() && ::isatty(STDOUT_FILENO) == 1;
}

std::optional<std::string> CatalogueOutput::refusal() const {
  const Target t = resolve();
  if (t.dir >= 0) (void)sys::close_directory(t.dir);
  if (t.kind != Kind::Refused) return std::nullopt;
  if (t.whole) return t.reason;
  return "cannot write " + quote_name(path_) + ": " + t.reason;
}

bool CatalogueOutput::fail(int error) {
  problem_ = "cannot write " + quote_name(path_) + ": " + std::strerror(error);
  return false;
}

bool CatalogueOutput::write(std::string_view bytes) {
  Target t = resolve();
  switch (t.kind) {
    case Kind::Stdout:
      if (write_all(STDOUT_FILENO, bytes)) return true;
      problem_ = "cannot write to standard output: " + std::string(std::strerror(errno));
      return false;
    case Kind::Through:
      return write_through(t, bytes);
    case Kind::Missing:
    case Kind::Regular:
      return store(t, bytes);
    case Kind::Refused:
      break;
  }
  problem_ = t.whole ? t.reason : "cannot write " + quote_name(path_) + ": " + t.reason;
  return false;
}

int CatalogueOutput::open_for_reading() {
  Target t = resolve();
  problem_.clear();
  if (t.kind == Kind::Refused) {
    problem_ = t.whole ? t.reason : "cannot open " + quote_name(path_) + ": " + t.reason;
    return -1;
  }
  if (t.kind != Kind::Regular) {
    if (t.dir >= 0) (void)sys::close_directory(t.dir);
    return -1;
  }
  const int fd = sys::openat(t.dir, t.name.c_str(), O_RDONLY | kOpenFlags);
  const int e = errno;
  (void)sys::close_directory(t.dir);
  struct stat st {};
  if (fd < 0 || sys::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    problem_ = "cannot open " + quote_name(path_) + ": " +
               (fd < 0 ? std::strerror(e) : "not a regular file");
    release(fd);
    return -1;
  }
  return fd;
}

bool CatalogueOutput::write_through(const Target& t, std::string_view bytes) {
  // No O_CREAT: should the node go away meanwhile, nothing is made in its place.
  const int fd = ::open(t.through.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !same_file(opened, t.status)) {
    ::close(fd);
    problem_ =
        "cannot write " + quote_name(path_) + ": it was replaced while the catalogue was made";
    return false;
  }
  const bool ok = write_all(fd, bytes);
  const int error = errno;
  if (::close(fd) != 0 && ok) return fail(errno);
  return ok || fail(error);
}

// Through the program's store, in steps between which an ending signal is looked at.
bool CatalogueOutput::store(Target& t, std::string_view bytes) {
  constexpr std::size_t kStep = 64 * 1024;
  const EndingSignalsHeld held;
  Store store;
  int error = 0;
  try {
    const int dir = t.dir;
    t.dir = -1;  // the store's from here on
    store.open_at(dir, t.name, t.kind == Kind::Regular, Store::Missing::CreateOnCommit);
    for (std::size_t at = 0; at < bytes.size() && !held.came(); at += kStep)
      store.write(bytes.data() + at, std::min(kStep, bytes.size() - at));
    if (held.came()) {
      store.abandon();
      problem_ = "cannot write " + quote_name(path_) + ": interrupted";
      return false;  // the held signal ends the tool as `held` goes
    }
    error = store.commit();
  } catch (const RunError& e) {
    store.abandon();
    error = e.number();
  }
  if (error == 0) return true;
  problem_ = "cannot write " + quote_name(path_) + ": " + std::string(error_text(error));
  return false;
}

}  // namespace puntamov::catalogue

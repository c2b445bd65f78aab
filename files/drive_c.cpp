#include "files/drive_c.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "errors/messages.h"
#include "errors/run_error.h"
#include "files/sys.h"

namespace puntamov {

namespace {

using namespace err;
constexpr std::size_t kMaxPathLength = 128;

// Devices of the PC that this program does not provide.
constexpr std::array<std::string_view, 9> kDevices = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                                      "LPT1", "LPT2", "LPT3", "PIPE"};

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = upper(c);
  return u;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_bad_character(unsigned char c) {
  if (c < 32 || c >= 127) return true;
  return std::string_view("*?\"+,:;<=>[]|").find(static_cast<char>(c)) != std::string_view::npos;
}

bool names_device(std::string_view path) {
  const std::size_t colon = path.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string head = upper(path.substr(0, colon));
  for (std::string_view d : kDevices)
    if (head == d) return true;
  return false;
}

struct Root {
  std::string path;  // empty: the working directory, taken at the first use
  int fd = -1;
};

Root& root_storage() {
  static Root root;
  return root;
}

void close_root() {
  Root& r = root_storage();
  if (r.fd >= 0) (void)sys::close_directory(r.fd);
  r.fd = -1;
}

constexpr int kMaxLinks = 40;  // as the kernel allows on one path

std::vector<std::string> components_of(std::string_view path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) out.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The directory `path` walked from the root one component at a time, for a kernel that
// cannot resolve beneath a directory itself: every component is looked at without
// following it, a link inside drive C is read and walked in its turn, and ".." above
// the root or an absolute link is refused (EXDEV).
int walk_directory(const std::string& path, int final_flags) {
  std::vector<int> dirs;  // the directories walked, the root first
  auto give_up = [&dirs](int e) {
    for (int fd : dirs) (void)sys::close_directory(fd);
    errno = e;
    return -1;
  };
  const int root = sys::openat(drive_c_fd(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return -1;
  dirs.push_back(root);
  std::vector<std::string> todo = components_of(path);
  std::reverse(todo.begin(), todo.end());  // the next component last
  int links = 0;
  while (!todo.empty()) {
    const std::string c = todo.back();
    todo.pop_back();
    if (c == ".") continue;
    if (c == "..") {
      if (dirs.size() == 1) return give_up(EXDEV);
      (void)sys::close_directory(dirs.back());
      dirs.pop_back();
      continue;
    }
    struct stat st;
    if (sys::fstatat(dirs.back(), c.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return give_up(errno);
    if (S_ISLNK(st.st_mode)) {
      std::string target;
      if (++links > kMaxLinks) return give_up(ELOOP);
      if (sys::readlinkat(dirs.back(), c.c_str(), target) != 0) return give_up(errno);
      if (target.empty()) return give_up(ENOENT);
      if (target[0] == '/') return give_up(EXDEV);
      std::vector<std::string> more = components_of(target);
      todo.insert(todo.end(), more.rbegin(), more.rend());
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return give_up(ENOTDIR);
    const int fd =
        sys::openat(dirs.back(), c.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return give_up(errno);
    dirs.push_back(fd);
  }
  // The last directory again, with the access that was asked for.
  const int fd = sys::openat(dirs.back(), ".", final_flags);
  const int e = errno;
  for (int d : dirs) (void)sys::close_directory(d);
  errno = e;
  return fd;
}

int open_directory_as(const std::string& path, int flags) {
  const int fd = sys::open_beneath(drive_c_fd(), path.empty() ? "." : path.c_str(), flags);
  if (fd >= 0 || errno != ENOSYS) return fd;
  return walk_directory(path, flags);
}

// The entry of host directory `dir` that stands for `c`: the exact spelling first, else
// the first name (in byte order) that equals it without regard to case.
std::optional<std::string> find_entry(int dir, const DosPath::Component& c) {
  struct stat st;
  if (sys::fstatat(dir, c.spelled.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return c.spelled;
  std::vector<std::string> names;
  if (sys::list_directory(dir, names) != 0) return std::nullopt;
  std::optional<std::string> best;
  for (const std::string& name : names) {
    if (name.size() != c.upper.size() || upper(name) != c.upper) continue;
    if (!best || name < *best) best = name;
  }
  return best;
}

}  // namespace

DosPath normalise_path(std::string_view path) {
  if (path.empty()) raise_error(kBadFileNameOrNumber);
  if (names_device(path)) raise_error(kDeviceUnavailable);
  if (path.size() >= 2 && path[1] == ':' && is_letter(path[0])) {
    if (upper(path[0]) != 'C') raise_error(kDeviceUnavailable);
    path.remove_prefix(2);
  }
  for (char c : path)
    if (is_bad_character(static_cast<unsigned char>(c))) raise_error(kBadFileName);

  // Drive C's current directory is always its root: the program never changes it, so a
  // relative path starts there too.
  DosPath out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!out.components.empty()) out.components.pop_back();
      continue;
    }
    if (part.find('.') != part.rfind('.')) raise_error(kBadFileName);
    out.components.push_back({std::string(part), upper(part)});
  }
  out.normalised = "C:";
  for (const auto& c : out.components) out.normalised += "\\" + c.upper;
  if (out.components.empty()) out.normalised += "\\";
  if (out.normalised.size() > kMaxPathLength) raise_error(kBadFileName);
  return out;
}

std::string HostPath::shown() const { return drive_c_root() + "/" + path; }

int open_directory_beneath(const std::string& path) {
  const int fd = open_directory_as(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || errno != EACCES) return fd;
  return open_directory_as(path, O_PATH | O_DIRECTORY | O_CLOEXEC);  // searchable only
}

BeneathFile find_beneath(const std::string& path) {
  std::string rest = path;
  for (int links = 0;; ++links) {
    const std::size_t slash = rest.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : rest.substr(0, slash);
    std::string name = slash == std::string::npos ? rest : rest.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
      // A directory, not a file: what opens it is refused as a directory would be.
      return {-1, {}, EISDIR};
    }
    const int fd = open_directory_beneath(dir);
    if (fd < 0) return {-1, {}, errno};
    struct stat st;
    if (sys::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
      return {fd, std::move(name), 0};
    std::string target;
    const bool read = sys::readlinkat(fd, name.c_str(), target) == 0;
    const int e = errno;
    (void)sys::close_directory(fd);
    if (!read) return {-1, {}, e};
    if (links >= kMaxLinks) return {-1, {}, ELOOP};
    if (target.empty()) return {-1, {}, ENOENT};
    if (target[0] == '/') return {-1, {}, EXDEV};  // out of drive C, or not provably inside
    rest = dir.empty() ? target : dir + "/" + target;
  }
}

HostPath locate(const DosPath& path, HostOp op) {
  HostPath out{"", true};
  const std::size_t n = path.components.size();
  auto refuse = [op](int e) {
    if (e == ENOENT || e == ENOTDIR) raise_error(kPathNotFound);
    raise_error(run_error_for(op, e));
  };
  for (std::size_t i = 0; i < n; ++i) {
    const int dir = open_directory_beneath(out.path);
    if (dir < 0) refuse(errno);
    const std::optional<std::string> name = find_entry(dir, path.components[i]);
    (void)sys::close_directory(dir);
    const std::string& spelled = name ? *name : path.components[i].spelled;
    out.path += (out.path.empty() ? "" : "/") + spelled;
    if (i + 1 == n) {
      // A symbolic link to nothing names a missing file: creating it creates the
      // link's target (inside drive C).
      out.exists = false;
      if (!name) break;
      const BeneathFile f = find_beneath(out.path);
      if (f.dir < 0) {
        out.exists = f.error != ENOENT;
        break;
      }
      struct stat st;
      out.exists =
          sys::fstatat(f.dir, f.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
      (void)sys::close_directory(f.dir);
    } else if (!name) {
      raise_error(kPathNotFound);
    }
  }
  return out;
}

const std::string& drive_c_root() {
  Root& root = root_storage();
  if (root.path.empty()) {
    char* cwd = ::getcwd(nullptr, 0);  // any length
    root.path = cwd != nullptr ? cwd : ".";
    std::free(cwd);
    if (root.path == "/") root.path = "/.";  // components are appended as "/NAME"
  }
  return root.path;
}

int drive_c_fd() {
  Root& root = root_storage();
  if (root.fd < 0) {
    const char* dir = root.path.empty() ? "." : root.path.c_str();
    root.fd = sys::openat(AT_FDCWD, dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root.fd < 0) raise_error(kDeviceUnavailable);
  }
  return root.fd;
}

void set_drive_c_root(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  close_root();
  root_storage().path = dir == "/" ? "/." : std::move(dir);
  (void)drive_c_fd();
}

std::string enter_drive_c(const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) return std::strerror(errno);
  close_root();
  root_storage().path.clear();  // taken afresh from the new working directory
  return {};
}

}  // namespace puntamov

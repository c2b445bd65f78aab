#include "files/drive_c.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "errors/messages.h"
#include "errors/run_error.h"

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

std::string& root_storage() {
  static std::string root;
  return root;
}

// The entry of host directory `dir` that stands for `c`: the exact spelling first, else
// the first name (in byte order) that equals it without regard to case.
std::optional<std::string> find_entry(const std::string& dir, const DosPath::Component& c) {
  struct stat st;
  if (::lstat((dir + "/" + c.spelled).c_str(), &st) == 0) return c.spelled;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name.size() != c.upper.size() || upper(name) != c.upper) continue;
    if (!best || name < *best) best = std::string(name);
  }
  ::closedir(d);
  return best;
}

bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

HostPath locate(const DosPath& path) {
  HostPath out{drive_c_root(), true};
  const std::size_t n = path.components.size();
  for (std::size_t i = 0; i < n; ++i) {
    const std::optional<std::string> name = find_entry(out.path, path.components[i]);
    const bool last = i + 1 == n;
    if (last) {
      out.path += "/" + (name ? *name : path.components[i].spelled);
      // A symbolic link to nothing names a missing file: creating it creates the
      // link's target.
      struct stat st;
      out.exists = name.has_value() && (::stat(out.path.c_str(), &st) == 0 || errno != ENOENT);
    } else {
      if (!name) raise_error(kPathNotFound);
      out.path += "/" + *name;
      if (!is_directory(out.path)) raise_error(kPathNotFound);
    }
  }
  return out;
}

const std::string& drive_c_root() {
  std::string& root = root_storage();
  if (root.empty()) {
    std::array<char, 4096> buf;
    if (::getcwd(buf.data(), buf.size()) == nullptr) raise_error(kDeviceUnavailable);
    root = buf.data();
    if (root == "/") root.clear();  // components are appended as "/NAME"
    if (root.empty()) root = "/.";
  }
  return root;
}

void set_drive_c_root(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  root_storage() = dir == "/" ? "/." : std::move(dir);
}

std::string enter_drive_c(const std::string& dir) {
  if (::chdir(dir.c_str()) != 0) return std::strerror(errno);
  root_storage().clear();  // taken afresh from the new working directory
  return {};
}

}  // namespace puntamov

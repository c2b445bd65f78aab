// A drive C of its own for a fuzz target that reads files: a fresh host directory with
// a CELEST folder, made the root of drive C once and removed when the fuzzer exits.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "files/drive_c.h"

namespace puntamov::fuzz {

inline std::string& drive_c_dir() {
  static std::string dir;
  return dir;
}

inline void make_drive_c() {
  std::string tmpl = std::filesystem::temp_directory_path().string() + "/puntamov-fuzz-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  drive_c_dir() = tmpl;
  std::filesystem::create_directory(tmpl + "/celest");
  set_drive_c_root(tmpl);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(drive_c_dir(), ec);
  });
}

// Replaces the file `rel` (under the root of drive C) with exactly `bytes`.
inline void put_file(const std::string& rel, std::string_view bytes) {
  const std::string path = drive_c_dir() + "/" + rel;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::perror(path.c_str());
    std::abort();
  }
  ::close(fd);
}

inline std::string get_file(const std::string& rel) {
  std::string out;
  const std::string path = drive_c_dir() + "/" + rel;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

}  // namespace puntamov::fuzz

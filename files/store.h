// The store of an Output channel's file: whole or nothing.
//
// What an Output channel writes goes to a new file next to the old one (symbolic links
// followed), with the old file's owner and permission bits; at commit it is flushed to
// disk and renamed over the old file, and the directory is synced. A failed or
// interrupted store therefore leaves the old file exactly as it was, and the
// telescope's last position is never lost. Only where the directory cannot take a new
// file, the new file cannot look like the old one, or the file has several hard links
// (a rename would split them) is the file written in place.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <string>

#include "files/drive_c.h"

namespace puntamov {

class Store {
 public:
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store() { abandon(); }

  // Opens `host` for a store, creating it empty when missing. Opening the file itself
  // for writing first tells a read-only file at once, before any new file exists.
  // Raises the open's run-time error.
  void open(const HostPath& host);

  // Writes the bytes. A failure raises its error; the store is then failed and nothing
  // more is written (commit is not called for it).
  void write(const char* bytes, std::size_t n);
  bool failed() const { return failure_ != 0; }

  // Flushes, closes and puts the new file in place. Returns 0, or the run-time error of
  // a failed store, in which case the old file is unchanged (unless written in place).
  int commit();

  // Gives up the store: the new file is removed, the old one left as it was.
  void abandon();

 private:
  bool prepare_replacement(const std::string& host_path, const struct stat& old);

  int fd_ = -1;
  bool truncate_pending_ = false;  // in place: the old bytes go at the first write
  // Stored whole: the new file in the old one's directory, renamed at commit.
  bool replace_ = false;
  int dir_fd_ = -1;
  std::string temp_name_;
  std::string final_name_;
  int failure_ = 0;  // the error of a failed write: the store is abandoned
};

}  // namespace puntamov

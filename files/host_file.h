// Opening host files for a channel: the checks and steps that every mode shares.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>

#include "files/drive_c.h"
#include "files/host_errors.h"

namespace puntamov {

// Flags of every open: a FIFO never blocks the run, a terminal never becomes ours, and
// the file opened is the one found (find_beneath), never a link's target.
inline constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW;
// A created file has normal attributes, less the umask.
inline constexpr mode_t kNewFileMode = 0666;

// Closes a descriptor through which nothing was written: whatever close says, no data
// can have been lost, so its result does not matter.
void release(int fd);

// Only regular files are channels: a directory is a refused access, and a device or a
// pipe is a device this program does not provide (and could be read without end).
// Releases `fd` and raises the error otherwise.
void require_regular_file(int fd);

// The file of drive C at `path` (relative to the root) opened with `flags` (and
// kOpenFlags), its links followed inside drive C only; raises the error of `op`.
// With O_CREAT a missing file is created.
int open_in_drive_c(const std::string& path, int flags, HostOp op);
// The same, -1 with errno on failure.
int try_open_in_drive_c(const std::string& path, int flags);

// The first line of an open file without its line end (LF or CR LF), and no more of it
// than `longest` bytes: a file that holds no such line is never read whole, nor shown
// whole. `cut` when the line goes on past `longest` (`text` is then its beginning).
// Nothing, with errno set, when the file cannot be read.
struct FirstLine {
  std::string text;
  bool cut = false;
};
std::optional<FirstLine> read_first_line(int fd, std::size_t longest);

// A standard descriptor that is closed at the start would be taken by the next file a
// program opens (the terminal, a data file, a socket), which would then be read as the
// operator's input or written with its messages. Each closed one is opened on /dev/null:
// an input that has ended, an output that goes nowhere. Called first thing in main.
void occupy_closed_standard_descriptors();

}  // namespace puntamov

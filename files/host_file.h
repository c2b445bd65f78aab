// Opening host files for a channel: the checks and steps that every mode shares.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <string>

#include "files/host_errors.h"

namespace puntamov {

// Flags of every open: a FIFO never blocks the run, a terminal never becomes ours.
inline constexpr int kOpenFlags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// A created file has normal attributes, less the umask.
inline constexpr mode_t kNewFileMode = 0666;

// Closes a descriptor through which nothing was written: whatever close says, no data
// can have been lost, so its result does not matter.
void release(int fd);

// Only regular files are channels: a directory is a refused access, and a device or a
// pipe is a device this program does not provide (and could be read without end).
// Releases `fd` and raises the error otherwise.
void require_regular_file(int fd);

// Creates a missing file empty, as the PC does before it opens it again.
void create_empty(const std::string& path, HostOp op);

}  // namespace puntamov

// The few system calls that the terminal backend makes from more than one place, all of
// them async-signal-safe, so that the signal handlers' last-resort restore uses the very
// same code as the orderly paths.
#pragma once

#include <string_view>

namespace puntamov::posix_io {

// Writes all of `bytes` to `fd`. An interrupted write is retried; a descriptor that is
// slow to take them (EAGAIN on a non-blocking one) is waited for, so a frame is never
// cut; a descriptor that is gone (EIO after a hang-up, a closed pipe) gets nothing more.
void write_all(int fd, std::string_view bytes);

// Whether the terminal `tty` is ours to draw on, set modes of and read from: it is not
// the controlling terminal (no foreground to be out of, as after a hang-up), or this
// process group is its foreground.
bool in_foreground(int tty);

}  // namespace puntamov::posix_io

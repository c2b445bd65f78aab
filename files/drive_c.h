// Drive C on the host: how the program's DOS paths such as "c:\celest/UltPos" find
// their files.
//
// The root of drive C is the working directory that the program was started in,
// captured once as an open directory: every file of drive C is opened relative to it,
// so no path is ever built absolute and none has a length limit of the host's.
// Resolving a path has two stages, because they fail at different moments of opening
// a file: the text of the path is checked and normalised first (52, 64, 68), and only
// after the channel checks is it looked up on the host (76). Every component is
// matched against the host directory without regard to case; a name that is not there
// keeps the spelling the program gave it, so a file the program creates is named as
// the program spells it. Directories are never created.
//
// Nothing outside drive C is ever reached: "..", a symbolic link or anything else that
// would lead above the root is refused (the kernel resolves beneath the root where it
// can, else every component is walked here without following a link blindly). A link
// that stays inside drive C, to a directory or to a file, is followed; one that leads
// out of it (an absolute link included), or a loop of links, is a refused access,
// 75 "Path/File access error".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "files/host_errors.h"

namespace puntamov {

// A path after the text rules: drive C, then the components from the root.
struct DosPath {
  struct Component {
    std::string spelled;  // as the program wrote it
    std::string upper;    // letters in upper case, for matching
  };
  std::vector<Component> components;
  std::string normalised;  // "C:\CELEST\ULTPOS": two channels on one file compare equal
};

// The text rules. Raises 52 for an empty path, 68 for another drive or a device name,
// 64 for a bad character, a second dot in a component or a path of more than 128
// characters.
DosPath normalise_path(std::string_view path);

// Where a path lives on the host.
struct HostPath {
  std::string path;     // relative to the root of drive C, each component as found there
  bool exists = false;  // false too for a symbolic link to nothing
  // The host path for people to read: the root's path, then `path`.
  std::string shown() const;
};

// Looks the path up under the root of drive C. Raises 76 when a directory on the way
// is missing (or is not a directory), 75 when it leads out of drive C, else the error
// of `op` for what the system reports.
HostPath locate(const DosPath& path, HostOp op);

// A file of drive C with the symbolic links on its way followed (inside drive C only):
// its directory, open, and its own name in that directory, which is not a link. What
// opens the file then opens `name` in `dir` without following links, so the file that
// is opened is the one that was found.
struct BeneathFile {
  int dir = -1;  // owned by the caller; -1 when `error` is set
  std::string name;
  int error = 0;  // errno: ENOENT, ENOTDIR, EXDEV (out of drive C), ELOOP, ...
};
BeneathFile find_beneath(const std::string& path);
// The directory `path` (relative to the root; "" is the root) opened for reading, or
// only as a place where the directory cannot be read. -1 with errno on failure.
int open_directory_beneath(const std::string& path);

// The host directory that stands for the root of drive C: the working directory at
// the first call (its path, for people to read; "." when the system cannot tell it).
const std::string& drive_c_root();
// The root of drive C, open (68 "Device unavailable" when it cannot be opened).
int drive_c_fd();
// Makes `dir` the root of drive C (tools and tests that run several drives in turn).
void set_drive_c_root(std::string dir);
// Starts the run in host directory `dir` (the -C option): it becomes the working
// directory, and so drive C from the next path on. Returns the system's reason when it
// cannot ("No such file or directory"), else an empty string.
std::string enter_drive_c(const std::string& dir);

}  // namespace puntamov

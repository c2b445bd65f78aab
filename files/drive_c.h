// Drive C on the host: how the program's DOS paths such as "c:\celest/UltPos" find
// their files.
//
// The root of drive C is the working directory that the program was started in,
// captured once. Resolving a path has two stages, because they fail at different
// moments of opening a file: the text of the path is checked and normalised first
// (52, 64, 68), and only after the channel checks is it looked up on the host (76).
// Every component is matched against the host directory without regard to case; a
// name that is not there keeps the spelling the program gave it, so a file the program
// creates is named as the program spells it. Nothing ever goes above the root, and
// directories are never created.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
  std::string path;  // absolute host path of the file (or of where it would be created)
  bool exists = false;  // false too for a symbolic link to nothing
};

// Looks the path up under the root of drive C. Raises 76 when a directory on the way
// is missing (or is not a directory).
HostPath locate(const DosPath& path);

// The host directory that stands for the root of drive C: the working directory at
// the first call (68 "Device unavailable" when it cannot be told).
const std::string& drive_c_root();
// Makes `dir` the root of drive C (tools and tests that run several drives in turn).
void set_drive_c_root(std::string dir);
// Starts the run in host directory `dir` (the -C option): it becomes the working
// directory, and so drive C from the next path on. Returns the system's reason when it
// cannot ("No such file or directory"), else an empty string.
std::string enter_drive_c(const std::string& dir);

}  // namespace puntamov

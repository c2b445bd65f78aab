// The command line: `puntamov [-C DIR]`, `puntamov --help`, `puntamov --version`.
//
// The options are read before the console session starts, so a mistake on the command
// line is told in one line on standard error and leaves the terminal exactly as it was.
// A run without arguments is the plain run, with the working directory as drive C.
#pragma once

#include <string>

namespace puntamov {

struct CommandLine {
  enum class Action { Run, Help, Version, Refuse };
  Action action = Action::Run;
  std::string drive_c;  // -C DIR: the root of drive C; empty for the working directory
  std::string problem;  // for Refuse: what is wrong, as one line without the program name
};

// Reads the options with getopt_long (so call it once, with main's arguments).
CommandLine parse_command_line(int argc, char** argv);

// The text of --help.
const char* usage_text();

}  // namespace puntamov

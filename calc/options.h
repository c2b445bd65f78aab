// The command line: `puntamov [-C DIR]`, `puntamov --help`, `puntamov --version`.
//
// The options are read before the console session starts, so a mistake on the command
// line is told in one line on standard error and leaves the terminal exactly as it was.
// A run without arguments is the plain run, with the working directory as drive C.
#pragma once

#include <string>
#include <string_view>

namespace puntamov {

struct CommandLine {
  enum class Action { Run, Help, Version, Refuse };
  Action action = Action::Run;
  std::string drive_c;  // -C DIR: the root of drive C; empty for the working directory
  std::string problem;  // for Refuse: what is wrong, as one line without the program name
};

// Reads the options with getopt_long (so call it once, with main's arguments).
CommandLine parse_command_line(int argc, char** argv);

// A name from outside (an argument, a directory) as a message shows it: in single
// quotes, with every control byte, a backslash and a quote escaped as the C language
// writes them ('\033]2;owned\a', 'a\nb', 'it\'s'), so that a message is always one
// line and never sends the terminal anything but text. Bytes that are not UTF-8, and
// the C1 controls, are written in octal; other UTF-8 text is kept.
std::string quoted(std::string_view name);

// The text of --help.
const char* usage_text();

}  // namespace puntamov

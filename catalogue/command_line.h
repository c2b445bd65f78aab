// The tool's command line, read with getopt_long as the program's own is:
//
//   puntamov-catalogue [-q] COMMAND [OPTIONS] OPERANDS...
//   puntamov-catalogue --help | --version | COMMAND --help
//
// Each command brings its name, its operands, its options, its help and the function
// that does its work; main() lists them. Every refusal is one line on standard error
// with the tool's name in front and where to read more, and exit status 2.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "almanac/report.h"

namespace puntamov::catalogue {

// What a command tells the user besides its results (almanac/report.h).
using almanac::kExitFinding;
using almanac::kExitSuccess;
using almanac::kExitUsage;
using almanac::Report;

struct CommandOption {
  std::string name;   // the long name without its dashes: "epoch"
  char letter = 0;    // the short form, or 0
  std::string value;  // the name of its value in the help ("E"); empty for a flag
  std::string help;   // one sentence, wrapped in --help
};

// A command line as a command receives it.
struct Invocation {
  std::string command;
  std::vector<std::string> operands;           // as many as the command names
  std::map<std::string, std::string> options;  // given options by long name; a flag's is ""
  bool quiet = false;                          // -q, before or after the command

  const std::string* option(const std::string& name) const;
  // A refusal of a bad operand or value: the message and exit status 2.
  int refuse(std::string_view problem) const;
};

struct Command {
  std::string name;                   // "from-csv"
  std::vector<std::string> operands;  // "CSV": each one required, in order; "[FILE]" may be
                                      // left out (the last ones only)
  std::vector<CommandOption> options;
  std::string summary;      // what it does, one or two sentences for the tool's --help
  std::string description;  // more for the command's own --help ("" for none)
  std::string exit_status;  // "0 when ..., 1 when ..."
  std::function<int(const Invocation&, Report&)> run;
};

// Reads the command line, runs the command it names and returns the exit status: 2 for
// a bad command line, 1 when standard output could not take what was written to it.
int run_command_line(int argc, char** argv, const std::vector<Command>& commands);

// The texts of --help, for the tool and for one command.
std::string tool_help(const std::vector<Command>& commands);
std::string command_help(const Command& command);

}  // namespace puntamov::catalogue

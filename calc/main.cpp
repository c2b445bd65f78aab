#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "calc/options.h"
#include "calc/program.h"
#include "errors/ending.h"
#include "errors/quote.h"
#include "files/drive_c.h"
#include "files/host_file.h"

#ifndef PUNTAMOV_VERSION
#error "the build defines PUNTAMOV_VERSION (the project's version)"
#endif

namespace {

// Help and version go to standard output; a failed write there is an error too.
int print_and_exit(const char* text) {
  if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) return puntamov::kExitStartup;
  return puntamov::kExitOrderly;
}

int refuse(const std::string& problem) {
  std::fprintf(stderr, "puntamov: %s\n", problem.c_str());
  return puntamov::kExitStartup;
}

}  // namespace

int main(int argc, char** argv) {
  puntamov::occupy_closed_standard_descriptors();
  using puntamov::CommandLine;
  const CommandLine command = puntamov::parse_command_line(argc, argv);
  switch (command.action) {
    case CommandLine::Action::Refuse:
      return refuse(command.problem + " (see 'puntamov --help')");
    case CommandLine::Action::Help:
      return print_and_exit(puntamov::usage_text());
    case CommandLine::Action::Version:
      return print_and_exit("puntamov " PUNTAMOV_VERSION "\n");
    case CommandLine::Action::Run:
      break;
  }
  // -C starts the run in DIR before anything else happens; the run never changes it.
  if (!command.drive_c.empty()) {
    const std::string reason = puntamov::enter_drive_c(command.drive_c);
    if (!reason.empty())
      return refuse("cannot use " + puntamov::quote_name(command.drive_c) +
                    " as drive C: " + reason);
  }
  return puntamov::run_program();
}

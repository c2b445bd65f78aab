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

#ifndef PUNTAMOV_VERSION
#error "the build defines PUNTAMOV_VERSION (the project's version)"
#endif

namespace {

// Help and version go to standard output; a failed write there is an error too.
int print_and_exit(const char* text) {
  if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) return puntamov::kExitStartup;
  return puntamov::kExitOrderly;
}

// A standard descriptor that is closed at the start would be taken by the next file the
// run opens (the terminal, a data file), which would then be read as the operator's
// input or written with the error report. Each closed one is opened on /dev/null: an
// input that has ended, an output that goes nowhere.
void occupy_closed_standard_descriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor: `fd` itself, as the ones below it are open.
    const int null = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

int refuse(const std::string& problem) {
  std::fprintf(stderr, "puntamov: %s\n", problem.c_str());
  return puntamov::kExitStartup;
}

}  // namespace

int main(int argc, char** argv) {
  occupy_closed_standard_descriptors();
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

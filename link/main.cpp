// puntamov-link: the planetarium link. Reads the command line, enters drive C, opens the
// listeners, says what it listens on and serves until a signal ends it (SIGTERM, SIGINT,
// SIGHUP and SIGQUIT with status 0; any other, once the clean-up is done, by itself).
// Its standard output and error are written by threads of their own (output.h).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "errors/quote.h"
#include "files/drive_c.h"
#include "files/host_file.h"
#include "link/options.h"
#include "link/output.h"
#include "link/server.h"
#include "link/telescope.h"

#ifndef PUNTAMOV_VERSION
#error "the build defines PUNTAMOV_VERSION (the project's version)"
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;

void note(const std::string& line) { std::fprintf(stderr, "puntamov-link: %s\n", line.c_str()); }

int print_and_exit(const char* text) {
  if (std::fputs(text, stdout) < 0 || std::fflush(stdout) != 0) return kExitFailure;
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  puntamov::occupy_closed_standard_descriptors();
  using puntamov::link::LinkCommandLine;
  LinkCommandLine command = puntamov::link::parse_link_command_line(argc, argv);
  switch (command.action) {
    case LinkCommandLine::Action::Refuse:
      note(command.problem + " (see 'puntamov-link --help')");
      return puntamov::link::kExitUsage;
    case LinkCommandLine::Action::Help:
      return print_and_exit(puntamov::link::link_usage_text());
    case LinkCommandLine::Action::Version:
      return print_and_exit("puntamov-link " PUNTAMOV_VERSION "\n");
    case LinkCommandLine::Action::Run:
      break;
  }
  // The serial line's PATH is the operator's, relative to where the link was started.
  std::string& serial = command.server.serial_path;
  if (!serial.empty() && serial.front() != '/') {
    char here[4096];
    if (::getcwd(here, sizeof here)) serial = std::string(here) + "/" + serial;
  }
  if (!command.drive_c.empty()) {
    const std::string reason = puntamov::enter_drive_c(command.drive_c);
    if (!reason.empty()) {
      note("cannot use " + puntamov::quote_name(command.drive_c) + " as drive C: " + reason);
      return kExitFailure;
    }
  }
  int ending = 0;
  {
    puntamov::link::Output output(STDOUT_FILENO, STDERR_FILENO, "puntamov-link");
    auto out_note = [&output](const std::string& line) { output.note(line); };
    auto out_chatter = [&output](const std::string& line) { output.chatter(line); };
    auto out_refusal = [&output](const std::string& line) { output.refusal(line); };
    puntamov::link::Telescope telescope({[&output](const std::string& r) { output.report(r); },
                                         out_note, [&output] { return output.room_for_report(); },
                                         [&output] { return output.room_for_note(); },
                                         out_refusal});
    puntamov::link::Server server(command.server, telescope, out_note, out_chatter, out_refusal);
    if (const std::string problem = server.open(); !problem.empty()) {
      output.note(problem);
      return kExitFailure;
    }
    if (!command.server.quiet) output.note(server.listening());
    server.run();
    ending = server.ending_signal();
  }
  // The server is gone with its clean-up; a signal that does not end the link cleanly
  // ends it now as it would have.
  if (ending != 0 && !puntamov::link::Server::ends_cleanly(ending)) {
    ::signal(ending, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, ending);
    ::raise(ending);
    ::sigprocmask(SIG_UNBLOCK, &one, nullptr);
  }
  return kExitOk;
}

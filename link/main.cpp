// puntamov-link: the planetarium link. Reads the command line, enters drive C, opens the
// listeners, says what it listens on and serves until a signal ends it (SIGTERM, SIGINT,
// SIGHUP and SIGQUIT with status 0; any other, once the clean-up is done, by itself).
// Its standard output and error are written by threads of their own (output.h).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "errors/quote.h"
#include "files/drive_c.h"
#include "files/host_file.h"
#include "link/alpaca.h"
#include "link/alpaca_discovery.h"
#include "link/http_service.h"
#include "link/options.h"
#include "link/output.h"
#include "link/page.h"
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
  std::string& plan = command.plan_path;  // and so is the plan's
  if (!plan.empty() && plan.front() != '/') {
    char here[4096];
    if (::getcwd(here, sizeof here)) plan = std::string(here) + "/" + plan;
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
    // The page shows the rows of the report a Point printed: the report after its first
    // line, which names the client and the target.
    std::string last_report;
    puntamov::link::Telescope telescope({[&output, &last_report](const std::string& r) {
                                           output.report(r);
                                           last_report = r.substr(r.find('\n') + 1);
                                         },
                                         out_note, [&output] { return output.room_for_report(); },
                                         [&output] { return output.room_for_note(); },
                                         out_refusal});
    puntamov::link::Server server(command.server, telescope, out_note, out_chatter, out_refusal);
    if (const std::string problem = server.open(); !problem.empty()) {
      output.note(problem);
      return kExitFailure;
    }
    // The page's listener is one more service of the loop; its address is said even
    // with -q, since nobody can reach the page without the key it holds.
    std::optional<puntamov::link::HttpService> http;
    std::optional<puntamov::link::Page> page;
    if (command.http_port) {
      http.emplace(puntamov::link::HttpOptions{command.server.bind, *command.http_port}, out_note);
      if (const std::string problem = http->open(); !problem.empty()) {
        output.note(problem);
        return kExitFailure;
      }
      page.emplace(
          *http, server.mount(),
          puntamov::link::PageOptions{command.plan_path, [&last_report] { return last_report; }},
          out_note);
      if (const std::string problem = page->load(); !problem.empty()) {
        // A plan the operator asked for must be right; without one the page has no sky.
        if (!command.plan_path.empty()) {
          output.note(problem);
          return kExitFailure;
        }
        output.note("the page has no sky: " + problem);
      }
      server.add(*http);
    }
    // Alpaca on the page's listener, without its key; discovery names that listener's
    // port.
    std::optional<puntamov::link::AlpacaDevice> alpaca;
    puntamov::link::AlpacaDiscovery discovery(out_note);
    if (http) {
      char machine[256] = "";
      if (::gethostname(machine, sizeof machine - 1) != 0) machine[0] = '\0';
      alpaca.emplace(server.mount(),
                     puntamov::link::AlpacaIdentity{
                         puntamov::link::alpaca_unique_id(machine, puntamov::drive_c_root()),
                         PUNTAMOV_VERSION, machine});
      for (const char* prefix : {"/management/", "/api/v1/"})
        http->add_keyless(
            prefix, [&alpaca](const puntamov::link::HttpRequest& r) { return alpaca->answer(r); });
      if (command.alpaca_discovery) {
        if (const std::string problem =
                discovery.open(command.server.bind, *command.alpaca_discovery, http->port());
            !problem.empty()) {
          output.note(problem);
          return kExitFailure;
        }
        server.add(discovery);
      }
    }
    if (!command.server.quiet)
      output.note(server.listening());
    else if (http)
      output.note(http->listening());
    if (page) page->tell_addresses([&output](const std::string& code) { output.text(code); });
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

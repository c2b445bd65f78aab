// The link's command line:
//   puntamov-link [-C DIR] [--bind=ADDR] [--lx200=PORT] [--stellarium=PORT]
//                 [--stellarium-equinox=j2000|jnow] [--serial=PATH] [-q]
//                 [--http=PORT] [--plan=FILE]
//                 [--alpaca-discovery=PORT]
//   puntamov-link --help | --version
// A mistake is one line on standard error and status 2.
#pragma once

#include <optional>
#include <string>

#include "link/server.h"

namespace puntamov::link {

struct LinkCommandLine {
  enum class Action { Run, Help, Version, Refuse };
  Action action = Action::Run;
  std::string drive_c;  // -C DIR; empty for the working directory
  ServerOptions server;
  std::optional<int> http_port = 8030;  // the page; nothing: off, 0: a free port
  std::string plan_path;                // --plan=FILE: the operator's plan on the page
  std::string problem;                  // for Refuse, one line without the program's name
  // Alpaca discovery's UDP port (Alpaca's own by default); nothing: off; 0: a free one.
  std::optional<int> alpaca_discovery = 32227;
};

// Reads the options with getopt_long (call it once, with main's arguments).
LinkCommandLine parse_link_command_line(int argc, char** argv);

const char* link_usage_text();

inline constexpr int kExitUsage = 2;

}  // namespace puntamov::link

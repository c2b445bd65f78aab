#include "calc/options.h"

#include <getopt.h>

#include <string_view>

#include "errors/quote.h"

namespace puntamov {

namespace {

constexpr char kShortOptions[] = ":C:hV";  // ':' first: a missing DIR is told apart

const option kLongOptions[] = {
    {"directory", required_argument, nullptr, 'C'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

bool is_long_option(std::string_view arg) { return arg.substr(0, 2) == "--"; }

// What getopt_long refused. An unknown long option leaves optopt at 0, and optind just
// past it. A known long option given a value it does not take sets optopt to its letter,
// like an unknown short option: the argument just passed tells the two apart.
std::string refused_option(int argc, char** argv) {
  const int at = optind - 1;
  const std::string_view arg = at >= 1 && at < argc ? argv[at] : "";
  const std::string name(arg.substr(0, arg.find('=')));
  if (optopt == 0) return "unknown option " + quote_name(name);
  if (is_long_option(arg) && name.size() < arg.size()) {
    for (const option* o = kLongOptions; o->name != nullptr; ++o)
      if (o->val == optopt && std::string_view(o->name).starts_with(name.substr(2)))
        return "option '--" + std::string(o->name) + "' takes no value";
  }
  return "unknown option " + quote_name(std::string("-") + static_cast<char>(optopt));
}

CommandLine refuse(std::string problem) {
  CommandLine out;
  out.action = CommandLine::Action::Refuse;
  out.problem = std::move(problem);
  return out;
}

}  // namespace

CommandLine parse_command_line(int argc, char** argv) {
  CommandLine out;
  opterr = 0;  // the messages are this program's own, one line each
  optind = 1;
  for (;;) {
    int long_index = -1;  // set only when the option was given in its long form
    const int c = ::getopt_long(argc, argv, kShortOptions, kLongOptions, &long_index);
    if (c == -1) break;
    switch (c) {
      case 'C':
        if (*optarg == '\0')
          return refuse(std::string("option '") + (long_index >= 0 ? "--directory" : "-C") +
                        "' needs a directory, not an empty name");
        out.drive_c = optarg;
        break;
      case 'h':
        // The first of --help and --version wins, as with most programs.
        if (out.action == CommandLine::Action::Run) out.action = CommandLine::Action::Help;
        break;
      case 'V':
        if (out.action == CommandLine::Action::Run) out.action = CommandLine::Action::Version;
        break;
      case ':': {
        const int at = optind - 1;
        const bool long_form = at >= 1 && at < argc && is_long_option(argv[at]);
        return refuse(std::string("option '") + (long_form ? "--directory" : "-C") +
                      "' needs a directory");
      }
      default:
        return refuse(refused_option(argc, argv));
    }
  }
  if (optind < argc) return refuse("unexpected argument " + quote_name(argv[optind]));
  return out;
}

const char* usage_text() {
  return "Usage: puntamov [-C DIR]\n"
         "       puntamov --help | --version\n"
         "\n"
         "Tells the operator of an amateur telescope how to move it from the position of\n"
         "the last run to a new target, typed by hand or picked from the star catalogue:\n"
         "the direction, the seconds, and the motor steps in AR and in DEC.\n"
         "\n"
         "  -C, --directory=DIR  use DIR as the root of drive C instead of the working\n"
         "                       directory (the program's files are celest/UltPos and\n"
         "                       celest/Stelle.txt under it)\n"
         "  -h, --help           show this help and exit\n"
         "  -V, --version        show the version and exit\n"
         "\n"
         "Exit status: 0 after an orderly end; 1 for a bad option or a start-up failure;\n"
         "130 after a break; the error number after a run-time error (53: File not\n"
         "found); 255 after a fatal error. What each error means and how to mend drive C:\n"
         "DIAGNOSTICS in puntamov(1) (man puntamov), and the table of errors in the\n"
         "operator's guide (guide.md in /usr/share/doc/puntamov, docs/ in the source).\n";
}

}  // namespace puntamov

/*
 * Turns the command line into a LinkCommandLine that main acts on, or into a refusal that carries
 * one line for the user. getopt_long hands over one option at a time; the value is checked at once
 * and written over the default in the result, so when an option is repeated the later one wins.
 * The first mistake ends the parse and drops what was gathered before it. Nothing is printed or
 * opened here: main prints the problem or the usage text and picks the exit status.
 */
#include "link/options.h"

#include <getopt.h>

#include <charconv>
#include <string_view>

#include "errors/quote.h"

namespace puntamov::link {

namespace {

// Numbering starts at 256, above any single character, so these values cannot collide with 'C',
// 'q', 'h' or 'V' in the parser's switch.
enum LongOnly : int { kBind = 256, kLx200, kStellarium, kEquinox, kSerial, kHttp, kPlan, kAlpaca };

// The leading colon makes getopt_long return ':' for a missing value and keep '?' for other
// mistakes; without it the two could not be told apart.
constexpr char kShortOptions[] = ":C:qhV";

// The all-null last entry ends the table both for getopt_long and for name_of. Long options with a
// short twin return its letter, so one case serves both spellings.
const option kLongOptions[] = {
    {"directory", required_argument, nullptr, 'C'},
    {"bind", required_argument, nullptr, kBind},
    {"lx200", required_argument, nullptr, kLx200},
    {"stellarium", required_argument, nullptr, kStellarium},
    {"stellarium-equinox", required_argument, nullptr, kEquinox},
    {"serial", required_argument, nullptr, kSerial},
    {"http", required_argument, nullptr, kHttp},
    {"plan", required_argument, nullptr, kPlan},
    {"alpaca-discovery", required_argument, nullptr, kAlpaca},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

LinkCommandLine refuse(std::string problem) {
  LinkCommandLine out;
  out.action = LinkCommandLine::Action::Refuse;
  out.problem = std::move(problem);
  return out;
}

// "4030", "0" (a free port) or "off".
bool port_value(std::string_view text, std::optional<int>& port) {
  // No value means off, while 0 is kept as a number and means a free port.
  if (text == "off") {
    port.reset();
    return true;
  }
  int v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole text must be a number: "80x" stops before the end, "65536" is out of range and
  // "99999999999" overflows int and sets ec. On false, port keeps its earlier value.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || v < 0 || v > 65535)
    return false;
  port = v;
  return true;
}

const char* name_of(int val) {
  for (const option* o = kLongOptions; o->name != nullptr; ++o)
    if (o->val == val) return o->name;
  return "?";
}

}  // namespace

LinkCommandLine parse_link_command_line(int argc, char** argv) {
  LinkCommandLine out;
  // Silences getopt's own messages, since main prints the refusal under the program's name.
  opterr = 0;
  optind = 1;
  for (;;) {
    int long_index = -1;
    const int c = ::getopt_long(argc, argv, kShortOptions, kLongOptions, &long_index);
    if (c == -1) break;
    const std::string value = optarg ? optarg : "";
    switch (c) {
      case 'C':
        // An empty drive_c stands for the working directory, so an empty name let through would
        // pass for no option at all.
        if (value.empty()) return refuse("option '-C' needs a directory, not an empty name");
        out.drive_c = value;
        break;
      case kBind:
        if (value.empty()) return refuse("option '--bind' needs an address such as 127.0.0.1");
        out.server.bind = value;
        break;
      case kLx200:
      case kStellarium:
        // Both fields have the same type, so the conditional yields the chosen field itself and
        // port_value writes straight into it.
        if (!port_value(value, c == kLx200 ? out.server.lx200_port : out.server.stellarium_port))
          return refuse(std::string("option '--") + name_of(c) +
                        "' takes a port from 0 to 65535 or 'off', not " + quote_name(value));
        break;
      case kAlpaca:
        if (!port_value(value, out.alpaca_discovery))
          return refuse("option '--alpaca-discovery' takes a port from 0 to 65535 or 'off', not " +
                        quote_name(value));
        break;
      case kEquinox:
        if (value == "j2000") {
          out.server.stellarium_equinox = Equinox::J2000;
        } else if (value == "jnow") {
          out.server.stellarium_equinox = Equinox::JNow;
        } else {
          return refuse("option '--stellarium-equinox' takes j2000 or jnow, not " +
                        quote_name(value));
        }
        break;
      case kSerial:
        if (value.empty()) return refuse("option '--serial' needs a path");
        // May be relative here: main makes it absolute before entering drive C.
        out.server.serial_path = value;
        break;
      case kHttp:
        // With "off" main starts no Alpaca discovery either, as it opens that only beside the
        // page's listener.
        if (!port_value(value, out.http_port))
          return refuse("option '--http' takes a port from 0 to 65535 or 'off', not " +
                        quote_name(value));
        break;
      case kPlan:
        if (value.empty()) return refuse("option '--plan' needs a file");
        out.plan_path = value;
        break;
      case 'q':
        out.server.quiet = true;
        break;
      case 'h':
        // The first of help and version wins, so "-V -h" shows the version. Parsing goes on, so a
        // mistake further along still refuses.
        if (out.action == LinkCommandLine::Action::Run) out.action = LinkCommandLine::Action::Help;
        break;
      case 'V':
        if (out.action == LinkCommandLine::Action::Run)
          out.action = LinkCommandLine::Action::Version;
        break;
      case ':': {
        // getopt_long has already stepped past the option that lacks its value, so it is the
        // element before optind.
        const std::string_view arg = optind - 1 < argc ? argv[optind - 1] : "";
        const std::string name(arg.substr(0, arg.find('=')));
        return refuse("option " + quote_name(name) + " needs a value");
      }
      default: {
        const std::string_view arg = optind - 1 >= 1 && optind - 1 < argc ? argv[optind - 1] : "";
        // For an unknown long option optopt is 0. For "--quiet=1" it is 'q', and the name cut at
        // '=' is shorter than the argument, which gives the "takes no value" message.
        if (optopt == 0 || arg.starts_with("--")) {
          const std::string name(arg.substr(0, arg.find('=')));
          if (optopt != 0 && name.size() < arg.size())
            return refuse("option " + quote_name(name) + " takes no value");
          return refuse("unknown option " + quote_name(name));
        }
        return refuse("unknown option " + quote_name(std::string("-") + static_cast<char>(optopt)));
      }
    }
  }
  // What getopt_long leaves from optind on are operands, and the link takes none.
  if (optind < argc) return refuse("unexpected argument " + quote_name(argv[optind]));
  return out;
}

const char* link_usage_text() {
  // The default ports are written out by hand, so a changed default in LinkCommandLine or
  // ServerOptions needs the same change here.
  return "Usage: puntamov-link [-C DIR] [--bind=ADDR] [--lx200=PORT] [--stellarium=PORT]\n"
         "                     [--stellarium-equinox=j2000|jnow] [--serial=PATH] [-q]\n"
         "                     [--http=PORT] [--plan=FILE]\n"
         "                     [--alpaca-discovery=PORT]\n"
         "       puntamov-link --help | --version\n"
         "\n"
         "Answers a planetarium (Stellarium, KStars with INDI, SkySafari, Cartes du Ciel) as\n"
         "if it were the telescope's mount: a GoTo prints the program's move report from the\n"
         "stored position and stores the target as the next position; the position the\n"
         "planetarium is shown is the one stored (celest/UltPos).\n"
         "\n"
         "  -C, --directory=DIR   use DIR as the root of drive C instead of the working\n"
         "                        directory, as puntamov -C does\n"
         "      --bind=ADDR       the address to listen on (default 127.0.0.1; 0.0.0.0 or ::\n"
         "                        serve the network: anyone who reaches the port can move\n"
         "                        the stored position)\n"
         "      --lx200=PORT      LX200 clients on TCP PORT (default 4030; 0 a free port,\n"
         "                        off none)\n"
         "      --stellarium=PORT Stellarium clients on TCP PORT (default 10001; 0, off)\n"
         "      --stellarium-equinox=j2000|jnow\n"
         "                        the equinox Stellarium's places are in (default j2000)\n"
         "      --serial=PATH     also answer LX200 on a pseudo-terminal that PATH links to\n"
         "      --http=PORT       the operator's page on TCP PORT (default 8030; 0, off);\n"
         "                        its address, with the key it needs, is printed at\n"
         "                        start (even with -q)\n"
         "      --plan=FILE       the plan the page lists first (as tonight --plan takes it)\n"
         "      --alpaca-discovery=PORT\n"
         "                        answer ASCOM Alpaca's discovery on UDP PORT (default\n"
         "                        32227; 0 a free port, off none); the Alpaca telescope\n"
         "                        itself is on the page's port\n"
         "  -q, --quiet           only refusals and problems on standard error\n"
         "  -h, --help            show this help and exit\n"
         "  -V, --version         show the version and exit\n"
         "\n"
         "The first line on standard error says what the link listens on. SIGTERM or\n"
         "SIGINT end it with status 0; a listener that cannot be opened is status 1, a bad\n"
         "option status 2. See puntamov-link(1).\n";
}

}  // namespace puntamov::link

#include "catalogue/command_line.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "catalogue/output.h"
#include "errors/quote.h"

#ifndef PUNTAMOV_VERSION
#error "the build defines PUNTAMOV_VERSION (the project's version)"
#endif

namespace puntamov::catalogue {

namespace {

constexpr std::string_view kTool = "puntamov-catalogue";
constexpr std::size_t kWidth = 80;   // help lines stay below it
constexpr std::size_t kColumn = 24;  // where the explanations start

// The options every command takes, and the only ones before the command.
const CommandOption kQuiet{"quiet", 'q', "", "no notes and no summary line on standard error"};
const CommandOption kHelp{"help", 'h', "", "show this help and exit"};
const CommandOption kVersion{"version", 'V', "", "show the version and exit"};

// `text` as lines of at most kWidth - 1 characters, the first starting after `head`
// (padded to `indent`, or on a line of its own when longer), the others at `indent`.
std::string wrapped(std::string_view head, std::string_view text, std::size_t indent) {
  std::string out(head);
  std::size_t column = out.size();
  if (!head.empty() && column + 1 > indent) {
    out += '\n';
    column = 0;
  }
  std::size_t at = 0;
  bool first = true;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(at, end - at);
    if (!first && column + 1 + word.size() >= kWidth) {
      out += '\n';
      column = 0;
      first = true;
    }
    if (first) {
      out.append(indent - column, ' ');
      column = indent;
    } else {
      out += ' ';
      ++column;
    }
    out.append(word);
    column += word.size();
    first = false;
    at = end + 1;
  }
  return out + '\n';
}

std::string option_form(const CommandOption& o) {
  std::string s = "  ";
  s += o.letter ? std::string("-") + o.letter + ", " : std::string("    ");
  s += "--" + o.name;
  if (!o.value.empty()) s += "=" + o.value;
  return s;
}

// "[-q] [--epoch=E] [-o FILE] CSV"
std::string synopsis(const Command& c) {
  std::string s = "[-q]";
  for (const CommandOption& o : c.options) {
    s += " [";
    s += o.letter ? std::string("-") + o.letter : "--" + o.name;
    if (!o.value.empty()) s += (o.letter ? " " : "=") + o.value;
    s += ']';
  }
  for (const std::string& operand : c.operands) s += ' ' + operand;
  return s;
}

// "Usage: puntamov-catalogue NAME SYNOPSIS", wrapped below kWidth with the lines that
// follow under the synopsis; a bracket ("[-o FILE]") is never split.
std::string usage_line(std::string_view lead, const Command& c) {
  const std::string head = std::string(lead) + std::string(kTool) + ' ' + c.name;
  std::string text = synopsis(c);
  int depth = 0;
  for (char& ch : text) {
    depth += ch == '[' ? 1 : ch == ']' ? -1 : 0;
    if (ch == ' ' && depth > 0) ch = '\x01';
  }
  std::string out = wrapped(head, text, head.size() + 1);
  for (char& ch : out)
    if (ch == '\x01') ch = ' ';
  return out;
}

std::string command_head(const Command& c) {
  std::string s = "  " + c.name;
  for (const std::string& operand : c.operands) s += ' ' + operand;
  return s;
}

// Writes help or the version to standard output: a failed write is status 1.
int print(std::string_view text) {
  if (write_all(STDOUT_FILENO, text)) return kExitSuccess;
  std::cerr << kTool << ": cannot write to standard output: " << std::strerror(errno) << '\n';
  return kExitFinding;
}

int refuse(std::string_view command, std::string_view problem) {
  std::cerr << kTool << ": ";
  if (!command.empty()) std::cerr << command << ": ";
  std::cerr << problem << " (see '" << kTool;
  if (!command.empty()) std::cerr << ' ' << command;
  std::cerr << " --help')\n";
  return kExitUsage;
}

// getopt_long's tables for a set of options, kept alive while it parses.
struct OptionTable {
  std::string letters = "+:";  // '+' stops at the command; ':' reports a missing value
  std::vector<option> longs;
  explicit OptionTable(const std::vector<const CommandOption*>& options, bool permute) {
    if (permute) letters = ":";
    for (std::size_t i = 0; i < options.size(); ++i) {
      const CommandOption& o = *options[i];
      const int has_arg = o.value.empty() ? no_argument : required_argument;
      if (o.letter) {
        letters += o.letter;
        if (has_arg) letters += ':';
      }
      longs.push_back({o.name.c_str(), has_arg, nullptr, static_cast<int>(256 + i)});
    }
    longs.push_back({nullptr, 0, nullptr, 0});
  }
};

// The option that getopt_long refused or found without its value, as the user wrote
// it: "--colour", "-x", "--help=yes" as "--help". getopt names a short option by its
// letter in optopt; a long one by its code (or 0 when unknown), and it is the argument
// just passed.
std::string given_option(int argc, char** argv) {
  if (optopt > 0 && optopt < 256) return std::string("-") + static_cast<char>(optopt);
  const int at = optind - 1;
  const std::string_view arg = at >= 1 && at < argc ? argv[at] : "";
  return std::string(arg.substr(0, arg.find('=')));
}

// Which of `options` a refused or value-less option was, when getopt names it by its
// letter or its index.
const CommandOption* option_of(int code, const std::vector<const CommandOption*>& options) {
  for (std::size_t i = 0; i < options.size(); ++i)
    if (code == static_cast<int>(256 + i) || (code != 0 && code == options[i]->letter))
      return options[i];
  return nullptr;
}

std::string problem_of(int c, int argc, char** argv,
                       const std::vector<const CommandOption*>& options) {
  const std::string given = quote_name(given_option(argc, argv));
  if (c == ':') {
    const CommandOption* o = option_of(optopt, options);
    return "option " + given + " needs a value" + (o ? " (" + o->value + ")" : "");
  }
  // A known long option given a value it does not take.
  if (optopt >= 256)
    if (const CommandOption* o = option_of(optopt, options))
      return "option '--" + o->name + "' takes no value";
  return "unknown option " + given;
}

const Command* find(const std::vector<Command>& commands, std::string_view name) {
  for (const Command& c : commands)
    if (c.name == name) return &c;
  return nullptr;
}

// The command that takes an option given before any command, for a hint.
// The command that has the option: the one named later on the line when it has it, else
// the first that does.
const Command* owner_of(const std::vector<Command>& commands, std::string_view given, int argc,
                        char** argv) {
  const auto has = [&](const Command& c) {
    for (const CommandOption& o : c.options)
      if (given == "--" + o.name || (o.letter && given == std::string("-") + o.letter)) return true;
    return false;
  };
  for (int i = 1; i < argc; ++i)
    for (const Command& c : commands)
      if (c.name == argv[i] && has(c)) return &c;
  for (const Command& c : commands)
    if (has(c)) return &c;
  return nullptr;
}

// Whether `arg` is an option that takes its value from the next argument: "-o", or
// "--output" and any part of a long name that getopt_long takes for it ("--out").
bool takes_next(std::string_view arg, const std::vector<const CommandOption*>& options) {
  for (const CommandOption* o : options) {
    if (o->value.empty()) continue;
    if (arg.size() == 2 && arg[0] == '-' && o->letter && arg[1] == o->letter) return true;
    if (arg.size() > 2 && arg.starts_with("--") && arg.find('=') == std::string_view::npos &&
        std::string_view(o->name).starts_with(arg.substr(2)))
      return true;
  }
  return false;
}

// A negative number among the arguments is an operand, never an option, so that
// "show FILE -1" is told that -1 is no record number: getopt is shown a stand-in that
// does not begin with '-', which the operands then give back.
class NegativeOperands {
 public:
  NegativeOperands(int argc, char** argv, const std::vector<const CommandOption*>& options)
      : args_(argv, argv + argc) {
    stand_ins_.reserve(static_cast<std::size_t>(argc));
    for (int i = 1; i < argc; ++i) {
      const std::string_view arg = argv[i];
      if (arg == "--") break;
      if (takes_next(arg, options)) {
        ++i;
        continue;
      }
      if (arg.size() >= 2 && arg[0] == '-' && arg[1] >= '0' && arg[1] <= '9') {
        stand_ins_.emplace_back(arg.substr(1));
        args_[static_cast<std::size_t>(i)] = stand_ins_.back().data();
        originals_.emplace_back(stand_ins_.back().data(), argv[i]);
      }
    }
    args_.push_back(nullptr);
  }
  char** argv() { return args_.data(); }
  // The argument as the user gave it.
  std::string operand(const char* arg) const {
    for (const auto& [stand_in, original] : originals_)
      if (stand_in == arg) return original;
    return arg;
  }

 private:
  std::vector<char*> args_;
  std::vector<std::string> stand_ins_;  // reserved: their texts never move
  std::vector<std::pair<const char*, const char*>> originals_;
};

int run_command(const Command& command, int argc, char** given_argv, bool quiet) {
  std::vector<const CommandOption*> options;
  for (const CommandOption& o : command.options) options.push_back(&o);
  options.push_back(&kQuiet);
  options.push_back(&kHelp);
  const OptionTable table(options, true);
  NegativeOperands negatives(argc, given_argv, options);
  char** argv = negatives.argv();
  Invocation inv;
  inv.command = command.name;
  inv.quiet = quiet;
  bool help = false;
  optind = 0;  // a new argument vector: getopt starts afresh
  opterr = 0;
  for (;;) {
    const int c = ::getopt_long(argc, argv, table.letters.c_str(), table.longs.data(), nullptr);
    if (c == -1) break;
    const CommandOption* o = c == '?' || c == ':' ? nullptr : option_of(c, options);
    if (o == nullptr) return refuse(command.name, problem_of(c, argc, argv, options));
    if (o == &kQuiet) {
      inv.quiet = true;
    } else if (o == &kHelp) {
      help = true;
    } else {
      if (!o->value.empty() && *optarg == '\0') {
        // "--epoch=" is the argument just passed; "--epoch ''" and "-o ''" the one before.
        const std::string_view last = argv[optind - 1];
        const bool attached = last.starts_with("--");
        const std::string_view before = optind >= 2 ? argv[optind - 2] : "";
        const std::string given =
            attached || before.starts_with("--") ? "--" + o->name : std::string("-") + o->letter;
        return refuse(command.name,
                      "option '" + given + "' needs a value (" + o->value + "), not an empty text");
      }
      inv.options[o->name] = o->value.empty() ? "" : optarg;
    }
  }
  if (help) return print(command_help(command));
  for (int i = optind; i < argc; ++i) inv.operands.push_back(negatives.operand(argv[i]));
  // An operand in brackets ("[FILE]") may be left out.
  const std::size_t required = static_cast<std::size_t>(
      std::count_if(command.operands.begin(), command.operands.end(),
                    [](const std::string& o) { return o.empty() || o.front() != '['; }));
  if (inv.operands.size() < required)
    return refuse(command.name, "missing " + command.operands[inv.operands.size()]);
  if (inv.operands.size() > command.operands.size())
    return refuse(command.name,
                  "unexpected argument " + quote_name(inv.operands[command.operands.size()]));
  Report report(inv.quiet, std::cerr);
  int status = command.run(inv, report);
  // What the command printed on standard output must have reached it.
  if (!std::cout.flush()) {
    report.fail("cannot write to standard output: " + std::string(std::strerror(errno)));
    status = kExitFinding;
  }
  return status;
}

}  // namespace

const std::string* Invocation::option(const std::string& name) const {
  const auto it = options.find(name);
  return it == options.end() ? nullptr : &it->second;
}

int Invocation::refuse(std::string_view problem) const {
  return catalogue::refuse(command, problem);
}

std::string tool_help(const std::vector<Command>& commands) {
  std::string s;
  std::string_view lead = "Usage: ";
  for (const Command& c : commands) {
    s += usage_line(lead, c);
    lead = "       ";
  }
  s += std::string(lead) + std::string(kTool) + " COMMAND --help\n";
  s += std::string(lead) + std::string(kTool) + " --help | --version\n\n";
  s += wrapped("",
               "Makes the star catalogue of puntamov (celest/Stelle.txt) from a CSV table of "
               "stars or of what is up tonight from a site, checks a catalogue as the program "
               "reads it, and shows a record as the program takes it.",
               0);
  s += "\nCommands:\n";
  for (const Command& c : commands)
    s += wrapped(command_head(c), c.summary + " Exit status " + c.exit_status + ".", kColumn);
  s += "\nOptions:\n";
  for (const CommandOption* o : {&kQuiet, &kHelp, &kVersion})
    s += wrapped(option_form(*o),
                 o == &kHelp ? "show this help, or a command's, and exit" : o->help, kColumn);
  s += '\n' + wrapped("",
                      "A FILE or CSV named - is standard input. Exit status: 0 on success, 1 "
                      "on a finding (a fault in a file, a file that cannot be read or "
                      "written), 2 on bad usage. See puntamov-catalogue(1).",
                      0);
  return s;
}

std::string command_help(const Command& c) {
  std::string s = usage_line("Usage: ", c) + "\n";
  s += wrapped("", c.summary + (c.description.empty() ? "" : " " + c.description), 0);
  s += "\nOptions:\n";
  for (const CommandOption& o : c.options) s += wrapped(option_form(o), o.help, kColumn);
  for (const CommandOption* o : {&kQuiet, &kHelp}) s += wrapped(option_form(*o), o->help, kColumn);
  s += '\n' + wrapped("", "Exit status " + c.exit_status + "; 2 on bad usage.", 0);
  return s;
}

int run_command_line(int argc, char** argv, const std::vector<Command>& commands) {
  const std::vector<const CommandOption*> options = {&kQuiet, &kHelp, &kVersion};
  const OptionTable table(options, false);
  bool quiet = false;
  const CommandOption* answer = nullptr;  // --help or --version: the first one wins
  optind = 0;
  opterr = 0;  // the messages are the tool's own, one line each
  for (;;) {
    const int c = ::getopt_long(argc, argv, table.letters.c_str(), table.longs.data(), nullptr);
    if (c == -1) break;
    const CommandOption* o = c == '?' || c == ':' ? nullptr : option_of(c, options);
    if (o == nullptr) {
      const std::string given = given_option(argc, argv);
      if (const Command* owner = owner_of(commands, given, argc, argv)) {
        return refuse(
            "", "option " + quote_name(given) + " goes after its command, '" + owner->name + "'");
      }
      return refuse("", problem_of(c, argc, argv, options));
    }
    if (o == &kQuiet)
      quiet = true;
    else if (answer == nullptr)
      answer = o;
  }
  if (answer == &kHelp) return print(tool_help(commands));
  if (answer == &kVersion) return print(std::string(kTool) + " " PUNTAMOV_VERSION "\n");
  if (optind >= argc) {
    std::string names;
    for (std::size_t i = 0; i < commands.size(); ++i)
      names += (i == 0 ? "" : i + 1 == commands.size() ? " or " : ", ") + commands[i].name;
    return refuse("", "no command given: " + names);
  }
  const Command* command = find(commands, argv[optind]);
  if (command == nullptr) return refuse("", "unknown command " + quote_name(argv[optind]));
  return run_command(*command, argc - optind, argv + optind, quiet);
}

}  // namespace puntamov::catalogue

// Where an object is in a catalogue: the tool's `find NAME [FILE]` command. The name is
// any a plan takes; each record of the object is told with its number, its star line as
// the program's browser shows it and the presses of F1 that bring it up from the
// browser's first screen (the empty record 0).
#pragma once

#include <string>

#include "catalogue/command_line.h"

namespace puntamov::catalogue {

// "150  M42 Orione  150 Ori 0536456 -0525 59 4.0  (F1 x150)": record n and its star line
// (code page 437, as show_record gives it), UTF-8.
std::string found_line(long long n, const std::string& star_line);

Command find_command();

}  // namespace puntamov::catalogue

// The tool's `find NAME [FILE]` command: every record of the object in a catalogue, with
// its star line and the presses of F1 (almanac/find.h).
#pragma once

#include "catalogue/command_line.h"

namespace puntamov::catalogue {

Command find_command();

}  // namespace puntamov::catalogue

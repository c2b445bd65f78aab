// The tool's `finder NAME` command: the finder chart of one object (chart/finder.h) at
// the hour `tonight` would take, from the site given or kept.
#pragma once

#include "catalogue/command_line.h"

namespace puntamov::catalogue {

Command finder_command();

}  // namespace puntamov::catalogue

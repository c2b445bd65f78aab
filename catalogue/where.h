// The `where` command: the place of date of an object, by a name a plan takes or by a
// J2000 RA and DEC from an atlas, at a moment (now by default), and the three numbers
// to type at each of the program's prompts to point at it.
#pragma once

#include "catalogue/command_line.h"

namespace puntamov::catalogue {

Command where_command();

}  // namespace puntamov::catalogue

// The tool's `tonight` command: the catalogue of what is up tonight from the site.
//
//   puntamov-catalogue tonight [--site=LAT,LON[,HEIGHT]] [--at=TIME] [--min-alt=DEG]
//       [--max-mag=M] [--only=SET] [--sun-distance=DEG] [--data=DIR] [-o FILE]
//
// Without -o the catalogue is celest/Stelle.txt of the current directory. The site is
// kept in Sito.txt beside the catalogue, so that it need be given only once. The data
// directory (bright-stars.csv, messier.csv, constellation-bounds.csv) is --data, else
// PUNTAMOV_DATA_DIR, else the first that holds the tables of: the installed one beside
// the tool (BIN/../share/puntamov), the source tree's data/ (a tool run from its build),
// and the one it was built to be installed in.
#pragma once

#include "catalogue/command_line.h"

namespace puntamov::catalogue {

Command tonight_command();

}  // namespace puntamov::catalogue

// The tool's `tonight` command: the catalogue of what is up tonight from the site.
//
//   puntamov-catalogue tonight [--site=LAT,LON[,HEIGHT]] [--at=TIME] [--min-alt=DEG]
//       [--max-mag=M] [--only=SET] [--sun-distance=DEG] [--plan=FILE] [--order=setting]
//       [--all] [--data=DIR] [-o FILE]
//
// Without -o the catalogue is celest/Stelle.txt of the current directory. The site is
// kept in Sito.txt beside the catalogue, so that it need be given only once. The data
// directory (bright-stars.csv, messier.csv, constellation-bounds.csv) is --data, else
// PUNTAMOV_DATA_DIR, else the first that holds the tables of: the installed one beside
// the tool (BIN/../share/puntamov), the source tree's data/ (a tool run from its build),
// and the one it was built to be installed in.
#pragma once

#include <string>
#include <vector>

#include "catalogue/command_line.h"
#include "catalogue/names.h"
#include "catalogue/star_csv.h"

namespace puntamov::catalogue {

Command tonight_command();

// The object tables of the data directory (`data_option` as --data gives it, else as
// above) for the commands that look names up: the stars, the Messier objects and the
// star names beside the table's own. False after the message of a table that cannot be
// read.
struct ObjectTables {
  std::vector<CsvStar> stars, messier;
  std::vector<NameTable> names;
};
bool read_object_tables(const std::string& data_option, ObjectTables& tables, Report& report);

}  // namespace puntamov::catalogue

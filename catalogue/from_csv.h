// A catalogue made from a CSV table of stars: one record per row, in the order of the
// rows, each star carried to the epoch when one is given.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "almanac/star_csv.h"
#include "catalogue/command_line.h"

namespace puntamov::catalogue {

// The record of one star. Without an epoch the CSV's J2000 place is written as it
// stands; with one, the star's mean place at that Julian year.
std::string star_record_of(const almanac::CsvStar& star, std::optional<double> epoch);

struct Catalogue {
  std::string records;                     // 40 bytes per star
  std::vector<almanac::CsvError> notes;    // names that had to be shortened
  std::optional<almanac::CsvError> error;  // the first fault; then `records` is empty
  // Messages are UTF-8 text.
};

Catalogue catalogue_from_csv(std::istream& csv, std::optional<double> epoch);

// The tool's `from-csv CSV` command: the catalogue to standard output or, whole or not
// at all, to the -o file; then one line that says how many records went where.
Command from_csv_command();

}  // namespace puntamov::catalogue

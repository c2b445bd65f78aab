// The data directory and its tables: the bright stars, the Messier objects, the
// constellation boundaries, and the star names beside the star table's own.
//
// The directory is --data, else PUNTAMOV_DATA_DIR, else the first that holds the tables
// of: the installed one beside the tool (BIN/../share/puntamov), the source tree's data/
// (a tool run from its build), and the one it was built to be installed in.
#pragma once

#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "almanac/constellations.h"
#include "almanac/names.h"
#include "almanac/report.h"
#include "almanac/star_csv.h"

namespace puntamov::almanac {

// The tables every run of `tonight` reads, and the star names read when the directory
// has them.
inline constexpr const char* kTables[] = {"bright-stars.csv", "messier.csv",
                                          "constellation-bounds.csv"};
inline constexpr const char* kNameTables[] = {"iau-names.csv", "italian-names.csv"};
// The NGC and IC objects beyond Messier's, and the common names of deep-sky objects
// beside OpenNGC's own: read when the directory has them.
inline constexpr const char* kDeepSkyTables[] = {"ngc-ic.csv", "deep-sky-names.csv"};

// The data directory for `option` (--data as given, empty when it is not), as above.
std::filesystem::path data_directory(const std::string& option);

// Reads a table of the data directory with `parse` (which returns its first fault, with
// the line); false after its message, or after the message of a file that cannot be read.
bool read_table(const std::filesystem::path& file, Report& report,
                const std::function<std::optional<CsvError>(std::istream&)>& parse);

// Each reads one table, false after the message of a table that cannot be read (or the
// table's first fault, with its line). A name table that is not there is no fault.
bool read_objects(const std::filesystem::path& file, std::vector<CsvStar>& out, Report& report);
bool read_names(const std::filesystem::path& file, NameTable& names, Report& report);
bool read_bounds(const std::filesystem::path& file, Constellations& bounds, Report& report);

// The deep-sky objects of the data directory `data`: the 110 Messier objects (the ones
// with a number) first, then, with `ngc_ic`, the NGC and IC objects of ngc-ic.csv; each
// with the common names of deep-sky-names.csv added to its own. False after the
// message of a table that cannot be read.
bool read_deep_sky(const std::filesystem::path& data, std::vector<CsvStar>& out, Report& report,
                   bool ngc_ic = true);

// The object tables of the data directory (`data_option` as --data gives it) for the
// commands that look names up: the stars, the Messier objects and the star names beside
// the table's own. False after the message of a table that cannot be read.
struct ObjectTables {
  std::vector<CsvStar> stars;
  std::vector<CsvStar> messier;  // the deep-sky objects: Messier's, then the NGC and IC ones
  std::vector<NameTable> names;
};
bool read_object_tables(const std::string& data_option, ObjectTables& tables, Report& report);

}  // namespace puntamov::almanac

// The tables the charts draw from besides the objects: the constellations' figures (their
// lines from star to star) and Latin names, the stars to magnitude 8 for the finder
// charts, and the kind of each Messier object, all from the data directory (data/copyright
// tells their source).
#pragma once

#include <filesystem>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "almanac/report.h"
#include "almanac/star_csv.h"
#include "chart/symbols.h"
#include "sky/place.h"

namespace puntamov::almanac {

inline constexpr const char* kChartTables[] = {"constellation-lines.csv", "constellation-names.csv",
                                               "messier-kinds.csv"};
inline constexpr const char* kFinderStars = "stars-8.csv";

struct Figure {
  std::string constellation;                   // "Ori"
  std::string name;                            // "Orion", UTF-8
  std::vector<std::vector<sky::Place>> lines;  // J2000 places of the stars, in order
};

struct FaintStar {
  int hip = 0;
  sky::Place place;  // J2000
  double magnitude = 0;
};

struct ChartTables {
  std::vector<Figure> figures;
  std::map<int, chart::Symbol> messier_kinds;  // by Messier number
  std::vector<FaintStar> stars;                // only when asked for
};

// Each reads one table into `tables`; the first fault with its line.
std::optional<CsvError> read_figure_lines(std::istream& in, ChartTables& tables);
std::optional<CsvError> read_figure_names(std::istream& in, ChartTables& tables);
std::optional<CsvError> read_messier_kinds(std::istream& in, ChartTables& tables);
std::optional<CsvError> read_faint_stars(std::istream& in, ChartTables& tables);

// The chart tables of the data directory `data`, and the stars to magnitude 8 when
// `with_stars`; false after the message of a table that cannot be read.
bool read_chart_tables(const std::filesystem::path& data, bool with_stars, ChartTables& tables,
                       Report& report);

// The symbol of a Messier object (by its number), or of another deep-sky object.
chart::Symbol messier_symbol(const ChartTables& tables, std::optional<int> number);

}  // namespace puntamov::almanac

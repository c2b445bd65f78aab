#include "almanac/tables.h"

#include <cstdlib>
#include <iostream>
#include <iterator>

#include "almanac/input.h"
#include "errors/quote.h"

namespace puntamov::almanac {

namespace fs = std::filesystem;

namespace {

bool holds_tables(const fs::path& dir) {
  std::error_code ec;
  for (const char* t : kTables)
    if (!fs::is_regular_file(dir / t, ec)) return false;
  return true;
}

// Reads a table of the data directory with `parse` (which returns its first fault, with
// the line); false after its message.
template <class Parse>
bool read_table(const fs::path& file, Report& report, Parse parse) {
  InputFile in(file.string());
  if (!in.is_open()) {
    report.fail(in.problem() + " (the tables are in --data=DIR or PUNTAMOV_DATA_DIR)");
    return false;
  }
  const auto error = parse(in.stream());
  if (in.read_failed()) {
    report.fail(in.problem());
    return false;
  }
  if (error) {
    std::cerr << lead_name(in.name()) << ':' << error->line << ": " << error->message << '\n';
    return false;
  }
  return true;
}

}  // namespace

fs::path data_directory(const std::string& option) {
  if (!option.empty()) return option;
  if (const char* env = std::getenv("PUNTAMOV_DATA_DIR"); env && *env) return env;
  std::vector<fs::path> candidates;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) candidates.push_back(self.parent_path().parent_path() / "share" / "puntamov");
    // A tool run from its build reads the source tree's tables, never older installed ones.
#ifdef PUNTAMOV_SOURCE_DATA_DIR
  candidates.emplace_back(PUNTAMOV_SOURCE_DATA_DIR);
#endif
#ifdef PUNTAMOV_INSTALL_DATA_DIR
  candidates.emplace_back(PUNTAMOV_INSTALL_DATA_DIR);
#endif
  for (const fs::path& c : candidates)
    if (holds_tables(c)) return c;
  return candidates.empty() ? fs::path("data") : candidates.back();
}

bool read_objects(const fs::path& file, std::vector<CsvStar>& out, Report& report) {
  return read_table(file, report, [&](std::istream& in) {
    return read_star_csv(in, [&](const CsvStar& s) { out.push_back(s); });
  });
}

bool read_names(const fs::path& file, NameTable& names, Report& report) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return true;
  return read_table(file, report, [&](std::istream& in) { return read_name_table(in, names); });
}

bool read_bounds(const fs::path& file, Constellations& bounds, Report& report) {
  return read_table(file, report,
                    [&](std::istream& in) { return Constellations::read(in, bounds); });
}

bool read_object_tables(const std::string& data_option, ObjectTables& tables, Report& report) {
  const fs::path data = data_directory(data_option);
  tables.names.assign(std::size(kNameTables), {});
  if (!read_objects(data / "bright-stars.csv", tables.stars, report) ||
      !read_objects(data / "messier.csv", tables.messier, report))
    return false;
  for (std::size_t i = 0; i < tables.names.size(); ++i)
    if (!read_names(data / kNameTables[i], tables.names[i], report)) return false;
  return true;
}

}  // namespace puntamov::almanac

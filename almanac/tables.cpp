/*
 * Finds the data directory and reads its tables into memory. read_table opens one file, runs the
 * parser it is given and reports what went wrong; the readers of single tables only choose the
 * parser. read_deep_sky and read_object_tables read several tables in turn and stop at the first
 * failure, so their output may be partly filled when they return false. Name tables and the extra
 * deep-sky tables may be absent without a fault.
 */
#include "almanac/tables.h"

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <utility>

#include "almanac/fields.h"
#include "almanac/input.h"
#include "errors/quote.h"

namespace puntamov::almanac {

namespace fs = std::filesystem;

namespace {

bool holds_tables(const fs::path& dir) {
  // With an error_code is_regular_file does not throw, so a path that cannot be examined counts as
  // a missing table.
  std::error_code ec;
  for (const char* t : kTables)
    if (!fs::is_regular_file(dir / t, ec)) return false;
  return true;
}

}  // namespace

bool read_table(const fs::path& file, Report& report,
                const std::function<std::optional<CsvError>(std::istream&)>& parse) {
  InputFile in(file.string());
  if (!in.is_open()) {
    report.fail(in.problem() + " (the tables are in --data=DIR or PUNTAMOV_DATA_DIR)");
    return false;
  }
  const std::optional<CsvError> error = parse(in.stream());
  // Checked before the parser's own fault: a read that breaks off can cut a row short, and the
  // parser would then blame the row.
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

fs::path data_directory(const std::string& option) {
  // The option and the environment variable are taken without looking for tables there, so a wrong
  // one shows up later, when a table cannot be opened.
  if (!option.empty()) return option;
  if (const char* env = std::getenv("PUNTAMOV_DATA_DIR"); env && *env) return env;
  std::vector<fs::path> candidates;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  // Two steps up from the program file: /usr/bin/tool gives /usr/share/puntamov. If the link
  // cannot be read, this candidate is left out.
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
  // When no candidate holds all the tables, the last one is returned anyway, so that the later
  // message names a definite place.
  return candidates.empty() ? fs::path("data") : candidates.back();
}

bool read_objects(const fs::path& file, std::vector<CsvStar>& out, Report& report) {
  return read_table(file, report, [&](std::istream& in) {
    return read_star_csv(in, [&](const CsvStar& s) { out.push_back(s); });
  });
}

bool read_names(const fs::path& file, NameTable& names, Report& report) {
  std::error_code ec;
  // names is left as it was, and the caller carries on.
  if (!fs::exists(file, ec)) return true;
  return read_table(file, report, [&](std::istream& in) { return read_name_table(in, names); });
}

bool read_bounds(const fs::path& file, Constellations& bounds, Report& report) {
  return read_table(file, report,
                    [&](std::istream& in) { return Constellations::read(in, bounds); });
}

namespace {

// "object,name" rows: a Messier number or an NGC or IC designation, and a name.
std::optional<CsvError> read_deep_sky_names(std::istream& in,
                                            std::vector<std::pair<std::string, std::string>>& out) {
  std::string line;
  long n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first line is skipped whatever it holds. Empty lines are skipped too but still counted,
    // so fault lines stay right.
    if (n == 1 || line.empty()) continue;  // the header
    const std::size_t comma = line.find(',');
    // One comma with text on both sides and no quote in the name: "M42,Orion Nebula" passes, while
    // "M42," and "M42,a,b" do not. The line must also convert to code page 437.
    if (comma == std::string::npos || comma == 0 || comma + 1 == line.size() ||
        line.find_first_of(",\"", comma + 1) != std::string::npos || !to_cp437(line).has_value())
      return CsvError{n, "not a row 'object,name': " + quote_name(line)};
    out.emplace_back(line.substr(0, comma), line.substr(comma + 1));
  }
  if (in.bad()) return CsvError{n, "the file cannot be read"};
  return std::nullopt;
}

}  // namespace

bool read_deep_sky(const fs::path& data, std::vector<CsvStar>& out, Report& report, bool ngc_ic) {
  // Messier's objects must go in first: the key map below favours earlier entries.
  if (!read_objects(data / "messier.csv", out, report)) return false;
  std::error_code ec;
  if (ngc_ic && fs::exists(data / kDeepSkyTables[0], ec) &&
      !read_objects(data / kDeepSkyTables[0], out, report))
    return false;
  std::vector<std::pair<std::string, std::string>> names;
  if (fs::exists(data / kDeepSkyTables[1], ec) &&
      !read_table(data / kDeepSkyTables[1], report,
                  [&](std::istream& in) { return read_deep_sky_names(in, names); }))
    return false;
  // Each name to the object its row names: "M42" by the Messier number, "NGC 869" by
  // the designation (a Messier object's own, or an NGC or IC object's name).
  std::map<std::string, std::size_t> by_key;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const CsvStar& o = out[i];
    if (o.number) by_key.emplace(name_key("M" + std::to_string(*o.number)), i);
    // emplace keeps an existing key, so when two rows share a designation the names go to the
    // earlier one.
    by_key.emplace(name_key(o.designation.empty() ? utf8_of_cp437(o.name) : o.designation), i);
  }
  // A name whose object is not in the tables is dropped silently; an object with several rows gets
  // its names in file order.
  for (const auto& [object, name] : names)
    if (const auto it = by_key.find(name_key(object)); it != by_key.end())
      out[it->second].common_names.push_back(name);
  return true;
}

bool read_object_tables(const std::string& data_option, ObjectTables& tables, Report& report) {
  const fs::path data = data_directory(data_option);
  // One table for each entry of kNameTables, in the same order. This replaces earlier names, while
  // the stars and deep-sky objects are appended to what is there.
  tables.names.assign(std::size(kNameTables), {});
  if (!read_objects(data / "bright-stars.csv", tables.stars, report) ||
      !read_deep_sky(data, tables.messier, report))
    return false;
  for (std::size_t i = 0; i < tables.names.size(); ++i)
    if (!read_names(data / kNameTables[i], tables.names[i], report)) return false;
  return true;
}

}  // namespace puntamov::almanac

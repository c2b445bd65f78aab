/*
 * Fills a ChartTables from CSV streams and looks up Messier symbols in it. The four readers share
 * read_rows, which checks the header and the field count and hands each row to the reader's own
 * lambda; the lambda validates and stores the row, or returns a message that read_rows pairs with
 * the line number. read_figure_names accepts only figures that read_figure_lines has already made,
 * so read_chart_tables runs them in that order and stops at the first table that fails. Rows are
 * stored as they are read, so a table that fails midway leaves its earlier rows behind.
 */
#include "almanac/chart_tables.h"

#include <charconv>
#include <string_view>

#include "almanac/tables.h"
#include "errors/quote.h"

namespace puntamov::almanac {

namespace {

// The fields of a line of one of our tables (no quotes, no commas inside a field).
std::vector<std::string_view> fields_of(std::string_view line) {
  // The views point into the caller's line and last only as long as that text is unchanged. "a,,b"
  // gives three fields, the middle one empty, and a trailing comma gives an empty last field.
  std::vector<std::string_view> out;
  for (std::size_t start = 0;;) {
    const std::size_t comma = line.find(',', start);
    out.push_back(line.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

// Succeeds only when the whole text is the number: "12x", " 12" and "" all fail. An unsigned T
// refuses "-1" as well. For a double, from_chars also takes "nan" and "inf", so callers must check
// the range themselves.
template <class T>
bool parse(std::string_view text, T& v) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return !text.empty() && ec == std::errc{} && end == text.data() + text.size();
}

// Reads a table with `header` as its first line, each further line through `row` (which
// says what is wrong with it, or nothing).
template <class Row>
std::optional<CsvError> read_rows(std::istream& in, std::string_view header, std::size_t columns,
                                  Row row) {
  std::string line;
  long n = 0;
  while (std::getline(in, line)) {
    ++n;
    // getline leaves the carriage return of a CRLF file, which would spoil both the header
    // comparison and the last field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (n == 1) {
      if (line != header) return CsvError{n, "not the header " + std::string(header)};
      continue;
    }
    // Blank lines are skipped but still counted, so a reported line number matches the file.
    if (line.empty()) continue;
    const std::vector<std::string_view> f = fields_of(line);
    if (f.size() != columns)
      return CsvError{n, std::to_string(f.size()) + " fields, not " + std::to_string(columns)};
    // The fields view the buffer that the next getline overwrites, so the row function must copy
    // whatever it keeps.
    if (const std::optional<std::string> problem = row(f)) return CsvError{n, *problem};
  }
  // Only a stream without a single line gets here with n at 0; a header with no rows below it is a
  // valid table.
  if (n == 0) return CsvError{1, "empty: no header " + std::string(header)};
  return std::nullopt;
}

// The ranges are written as a negated "inside" test because NaN fails every comparison and is
// refused that way. RA 24 is out, while both poles, -90 and 90, are in. On a problem p may already
// be partly written.
std::optional<std::string> place_of(std::string_view ra, std::string_view dec, sky::Place& p) {
  if (!parse(ra, p.ra_hours) || !(p.ra_hours >= 0 && p.ra_hours < 24))
    return "not an RA in hours: " + quote_name(ra);
  if (!parse(dec, p.dec_degrees) || !(p.dec_degrees >= -90 && p.dec_degrees <= 90))
    return "not a declination: " + quote_name(dec);
  return std::nullopt;
}

}  // namespace

std::optional<CsvError> read_figure_lines(std::istream& in, ChartTables& tables) {
  return read_rows(in, "figure,constellation,line,ra,dec", 5,
                   [&](const std::vector<std::string_view>& f) -> std::optional<std::string> {
                     std::size_t figure = 0, line = 0;
                     // Figures are numbered from 1 without gaps: with two figures held, 1 and 2
                     // add to those, 3 starts a new one and 4 is refused.
                     if (!parse(f[0], figure) || figure == 0 || figure > tables.figures.size() + 1)
                       return "not the next figure's number: " + quote_name(f[0]);
                     if (figure > tables.figures.size()) tables.figures.emplace_back();
                     // Taken after emplace_back, which may move the vector's elements and leave an
                     // earlier reference dangling.
                     Figure& fig = tables.figures[figure - 1];
                     fig.constellation = f[1];
                     // Lines within a figure follow the same numbering, counted afresh for each
                     // figure.
                     if (!parse(f[2], line) || line == 0 || line > fig.lines.size() + 1)
                       return "not the next line's number: " + quote_name(f[2]);
                     if (line > fig.lines.size()) fig.lines.emplace_back();
                     sky::Place p;
                     if (auto problem = place_of(f[3], f[4], p)) return problem;
                     fig.lines[line - 1].push_back(p);
                     return std::nullopt;
                   });
}

std::optional<CsvError> read_figure_names(std::istream& in, ChartTables& tables) {
  return read_rows(in, "figure,constellation,name", 3,
                   [&](const std::vector<std::string_view>& f) -> std::optional<std::string> {
                     std::size_t figure = 0;
                     // There is no "+ 1" here as there is for the lines: a name can't create a
                     // figure.
                     if (!parse(f[0], figure) || figure == 0 || figure > tables.figures.size())
                       return "no figure " + quote_name(f[0]) + " in the lines";
                     Figure& fig = tables.figures[figure - 1];
                     // Both tables carry the constellation, so a mismatch shows that their figure
                     // numbers have drifted apart.
                     if (fig.constellation != f[1])
                       return "figure " + std::string(f[0]) + " is " + fig.constellation +
                              ", not " + quote_name(f[1]);
                     fig.name = f[2];
                     return std::nullopt;
                   });
}

std::optional<CsvError> read_messier_kinds(std::istream& in, ChartTables& tables) {
  // The keys are views of string literals, which live as long as the program, so the map can be
  // static.
  static const std::map<std::string_view, chart::Symbol> kinds = {
      {"open-cluster", chart::Symbol::OpenCluster},
      {"globular-cluster", chart::Symbol::GlobularCluster},
      {"nebula", chart::Symbol::Nebula},
      {"planetary-nebula", chart::Symbol::PlanetaryNebula},
      {"galaxy", chart::Symbol::Galaxy},
      {"other", chart::Symbol::DeepSky}};
  return read_rows(in, "number,kind", 2,
                   [&](const std::vector<std::string_view>& f) -> std::optional<std::string> {
                     int n = 0;
                     if (!parse(f[0], n) || n < 1)
                       return "not a Messier number: " + quote_name(f[0]);
                     const auto k = kinds.find(f[1]);
                     if (k == kinds.end()) return "not a kind: " + quote_name(f[1]);
                     // A number listed twice keeps the kind of its last row.
                     tables.messier_kinds[n] = k->second;
                     return std::nullopt;
                   });
}

std::optional<CsvError> read_faint_stars(std::istream& in, ChartTables& tables) {
  return read_rows(in, "hip,ra,dec,mag", 4,
                   [&](const std::vector<std::string_view>& f) -> std::optional<std::string> {
                     FaintStar s;
                     if (!parse(f[0], s.hip) || s.hip <= 0)
                       return "not a Hipparcos number: " + quote_name(f[0]);
                     if (auto problem = place_of(f[1], f[2], s.place)) return problem;
                     if (!parse(f[3], s.magnitude) || !(s.magnitude > -30 && s.magnitude < 30))
                       return "not a magnitude: " + quote_name(f[3]);
                     tables.stars.push_back(s);
                     return std::nullopt;
                   });
}

bool read_chart_tables(const std::filesystem::path& data, bool with_stars, ChartTables& tables,
                       Report& report) {
  const auto read = [&](const char* name, auto parse_table) {
    return read_table(data / name, report,
                      [&](std::istream& in) { return parse_table(in, tables); });
  };
  // The && chain keeps the order and skips the remaining tables after a failure. Without
  // with_stars the star table isn't opened and tables.stars stays as it was.
  return read(kChartTables[0], read_figure_lines) && read(kChartTables[1], read_figure_names) &&
         read(kChartTables[2], read_messier_kinds) &&
         (!with_stars || read(kFinderStars, read_faint_stars));
}

// An object without a number, or with one the table lacks, gets the general deep-sky symbol, so
// this never fails.
chart::Symbol messier_symbol(const ChartTables& tables, std::optional<int> number) {
  if (!number) return chart::Symbol::DeepSky;
  const auto k = tables.messier_kinds.find(*number);
  return k == tables.messier_kinds.end() ? chart::Symbol::DeepSky : k->second;
}

}  // namespace puntamov::almanac

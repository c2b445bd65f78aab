/*
 * Turns a command line into the catalogue of what is up at one place and time, with a chart and
 * finder charts when asked for. run_tonight gathers the limits, the time and the site in a
 * TonightOptions, checks the places to be written, reads the tables and the plan, and passes the
 * result to tonight_sky, whose answer supplies the records, the summary and the charts. Checks
 * come before reading and reading before writing, so that a bad option, folder or table stops the
 * run while the old catalogue still stands.
 */
#include "catalogue/tonight_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <vector>

#include "almanac/chart_tables.h"
#include "almanac/fields.h"
#include "almanac/finder.h"
#include "almanac/input.h"
#include "almanac/names.h"
#include "almanac/plan.h"
#include "almanac/report.h"
#include "almanac/site_file.h"
#include "almanac/tables.h"
#include "almanac/tonight.h"
#include "almanac/tonight_chart.h"
#include "almanac/when.h"
#include "calc/file_hint.h"
#include "catalogue/output.h"
#include "catalogue/sky_options.h"
#include "chart/chart.h"
#include "errors/quote.h"
#include "sky/bodies.h"

namespace puntamov::catalogue {

using namespace almanac;  // NOLINT(google-build-using-namespace)

using namespace puntamov::sky;  // NOLINT(google-build-using-namespace): the astronomy these files
                                // are made of

namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultOutput = "celest/Stelle.txt";
constexpr const char* kDefaultSite = "celest/Sito.txt";
// Each check returns at once with the exit status that belongs to its message. The order follows
// from what the steps need: the site's folder depends on the output path, dusk on the site, and
// the overwrite checks on both paths.
int run_tonight(const Invocation& inv, Report& report) {
  // The summary and --at speak local time: a TZ the C library cannot read would make it
  // UTC without a word.
  if (const auto problem = tz_problem(std::getenv("TZ"), std::getenv("TZDIR")))
    return inv.refuse(*problem);
  TonightOptions options;
  if (const std::string* v = inv.option("min-alt")) {
    const auto a = number_in(*v, -5, 89);
    if (!a) return refuse(inv, "min-alt", "an altitude from -5 to 89 degrees", *v);
    options.min_altitude = *a;
  }
  if (const std::string* v = inv.option("max-mag")) {
    const auto m = number_in(*v, -30, 30);
    if (!m) return refuse(inv, "max-mag", "a magnitude from -30 to 30", *v);
    options.max_magnitude = *m;
  }
  if (const std::string* v = inv.option("sun-distance")) {
    const auto d = number_in(*v, 0, 180);
    if (!d) return refuse(inv, "sun-distance", "an angle from 0 to 180 degrees", *v);
    options.sun_distance = *d;
  }
  if (const std::string* v = inv.option("only")) {
    // parse_only works on a copy of the limits read so far and changes the four kinds in it, so
    // assigning the result back keeps --min-alt, --max-mag and --sun-distance.
    const auto o = parse_only(*v, options);
    if (!o) return refuse(inv, "only", "a list of stars, messier, planets and moon", *v);
    options = *o;
  }
  // Read before the site, so that a bad time is refused first. For dusk the seconds taken here are
  // provisional and are replaced once the site is known.
  const AtOption at = at_option(inv);
  if (!at.refusal.empty()) return inv.refuse(at.refusal);
  double unix_seconds = at.unix_seconds;
  if (const std::string* v = inv.option("order")) {
    if (*v != "setting") return refuse(inv, "order", "setting", *v);
    options.order_setting = true;
  }
  const std::string* plan_option = inv.option("plan");

  const std::string* output_option = inv.option("output");
  const std::string output_path = output_option ? *output_option : kDefaultOutput;
  // The default names are drive C's, the working directory's, as the program finds them.
  const std::string no_folder = ": copy " + sample_drive_c() + " there, or give -o FILE";
  CatalogueOutput output = output_option ? CatalogueOutput::given(output_path)
                                         : CatalogueOutput::in_drive_c(output_path, no_folder);
  if (output.to_terminal()) return inv.refuse(kNotToATerminal);
  // The site is kept in the folder of the catalogue (celest/ for standard output, a FIFO
  // or a device, which have no folder of their own). Standard output named as a file
  // (-o /dev/stdout with the output redirected to a file) is standard output too: its
  // name's folder is /dev or /proc, no place for the site.
  struct stat named {
  }, standard_output{};
  // stat follows links, so /dev/stdout is seen as the file that standard output was redirected to.
  // When the output does not exist yet the first call fails and it counts as an ordinary file.
  const bool names_standard_output =
      ::stat(output_path.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &standard_output) == 0 &&
      named.st_dev == standard_output.st_dev && named.st_ino == standard_output.st_ino;
  // So -o sky/list.txt keeps the site in sky/, while -o - and the default name both use celest/.
  CatalogueOutput site = output_option && output.to_file() && !names_standard_output
                             ? CatalogueOutput::next_to(output_path, std::string(kSiteFileName))
                             : CatalogueOutput::in_drive_c(kDefaultSite, no_folder);
  const std::string site_shown = quote_name(site.path());
  const std::string* site_option = inv.option("site");
  const SiteRead read =
      site_option
          ? given_site(inv, *site_option)
          : kept_site(inv, report, site,
                      "no site: give --site=LAT,LON once (it is then kept in " + site_shown + ")");
  if (!read.site) return read.status;
  options.site = *read.site;

  // Counted from at.now, since unix_seconds holds no dusk yet. When there is none, nautical_dusk
  // has already told why, and just the status is returned.
  if (at.dusk) {
    const std::optional<double> dusk = nautical_dusk(options.site, at.now, report);
    if (!dusk) return kExitFinding;
    unix_seconds = *dusk;
  }
  // The moment is held in two forms that must agree: options.at for computing the sky,
  // unix_seconds for the texts and the charts. A change to unix_seconds belongs above this line.
  options.at = moment_of_unix(unix_seconds);

  // Nor over the kept site: by its name, or through a link to it.
  if (output.to_file()) {
    struct stat written {
    }, kept{};
    // The name is compared as well because stat tells nothing while the files do not exist. A
    // catalogue with the site file's name is therefore refused in whatever folder it would go.
    if (fs::path(output_path).filename() == kSiteFileName ||
        (::stat(output_path.c_str(), &written) == 0 && ::stat(site.path().c_str(), &kept) == 0 &&
         written.st_dev == kept.st_dev && written.st_ino == kept.st_ino))
      return report.fail("cannot write " + quote_name(output_path) +
                         ": it is where the site is kept");
  }
  const std::string* data_option = inv.option("data");
  const fs::path data = data_directory(data_option ? *data_option : "");
  // Never over one of the tables it reads (by device and inode, also through a link).
  std::vector<std::string> read_files(std::begin(kTables), std::end(kTables));
  read_files.insert(read_files.end(), std::begin(kNameTables), std::end(kNameTables));
  read_files.insert(read_files.end(), std::begin(kDeepSkyTables), std::end(kDeepSkyTables));
  if (plan_option) read_files.push_back(*plan_option);
  for (const std::string& table : read_files) {
    struct stat read {};
    if (::stat((data / table).c_str(), &read) == 0) output.keep_off(read);
    if (const std::optional<std::string> refusal = output.refusal()) return report.fail(*refusal);
  }
  // The chart, whole or not at all like the catalogue, and never over the catalogue,
  // the site or a table.
  const std::string* chart_option = inv.option("chart");
  std::optional<CatalogueOutput> chart;
  if (chart_option) {
    chart.emplace(CatalogueOutput::given(*chart_option));
    if (*chart_option == "-" && output_path == "-")
      return inv.refuse("the catalogue and the chart cannot both go to standard output");
    struct stat other {
    }, drawn{};
    for (const fs::path& p : {fs::path(output_path), fs::path(site.path())}) {
      // Normalised names catch a clash between files that do not exist yet: ./sky.svg and sky.svg
      // both become sky.svg. Device and inode catch links between files that do.
      if (fs::path(*chart_option).lexically_normal() == p.lexically_normal() ||
          (::stat(p.c_str(), &other) == 0 && ::stat(chart_option->c_str(), &drawn) == 0 &&
           other.st_dev == drawn.st_dev && other.st_ino == drawn.st_ino))
        return report.fail("cannot write " + quote_name(*chart_option) + ": it is where the " +
                           (p == fs::path(site.path()) ? "site is kept" : "catalogue goes"));
    }
    std::vector<std::string> drawn_from(std::begin(kTables), std::end(kTables));
    drawn_from.insert(drawn_from.end(), std::begin(kChartTables), std::end(kChartTables));
    for (const std::string& table : drawn_from) {
      struct stat read {};
      if (::stat((data / table).c_str(), &read) == 0) chart->keep_off(read);
      if (const std::optional<std::string> refusal = chart->refusal()) return report.fail(*refusal);
    }
    // A folder that cannot take the chart fails now, before the catalogue is replaced.
    const fs::path folder = fs::path(*chart_option).parent_path();
    // A bare name such as sky.svg has an empty parent path, which stands for the working
    // directory. Adding a file to a folder takes both write and search permission, hence W_OK with
    // X_OK.
    if (chart->to_file() && ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0)
      return report.fail("cannot write " + quote_name(*chart_option) + ": " + std::strerror(errno));
  }
  // The finder charts go into a folder of the user's, one file for each object of the
  // plan; a folder that cannot take them fails now.
  const std::string* finders_option = inv.option("finders");
  if (finders_option) {
    if (!plan_option) return inv.refuse("--finders draws the plan's objects: give --plan FILE too");
    struct stat folder {};
    const std::string cannot =
        "cannot write finder charts in " + quote_name(*finders_option) + ": ";
    if (::stat(finders_option->c_str(), &folder) != 0)
      return report.fail(cannot + std::strerror(errno));
    // stat has succeeded here, so errno holds no reason and ENOTDIR is given directly. A link to a
    // folder passes, as stat follows it.
    if (!S_ISDIR(folder.st_mode)) return report.fail(cannot + std::strerror(ENOTDIR));
    if (::access(finders_option->c_str(), W_OK | X_OK) != 0)
      return report.fail("cannot write finder charts in " + quote_name(*finders_option) + ": " +
                         std::strerror(errno));
  }
  if (site_option) {
    if (const std::optional<std::string> refusal = site.refusal()) return report.fail(*refusal);
    // Beside a catalogue on standard output (or a device), a celest/ that cannot take the
    // site fails now, not after the catalogue went out. A catalogue file's own folder
    // is told by its own write, which comes first.
    const fs::path folder = fs::path(site.path()).parent_path();
    if (!output.to_file() && ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0)
      return report.fail("cannot keep the site in " + site_shown + ": " + std::strerror(errno));
  }

  std::vector<CsvStar> stars, messier;
  Constellations bounds;
  // A plan may name a star or a Messier object whatever --only says, so with a plan both tables
  // are read; its names could not be resolved without them.
  if ((options.stars || plan_option) && !read_objects(data / "bright-stars.csv", stars, report))
    return kExitFinding;
  if ((options.messier || plan_option) &&
      !read_deep_sky(data, messier, report, plan_option != nullptr))
    return kExitFinding;
  if (!read_bounds(data / "constellation-bounds.csv", bounds, report)) return kExitFinding;
  // Given its full size at once: KnownObjects below receives the addresses of the first two
  // tables, which would dangle if the vector grew afterwards.
  std::vector<NameTable> names(std::size(kNameTables));
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!read_names(data / kNameTables[i], names[i], report)) return kExitFinding;

  // Every object under its record name; without a plan the stars known only by their
  // Hipparcos number only with --all.
  const KnownObjects known(stars, messier, {&names[0], &names[1]});
  std::vector<CsvStar> named_stars;
  for (std::size_t i = 0; i < stars.size(); ++i) {
    // With a plan no star is skipped, so a star has the same index in named_stars as in stars. An
    // ObjectRef holds such an index, and both the plan's references and the finder charts depend
    // on the two lists agreeing. Without a plan the indices may shift.
    if (!plan_option && !inv.option("all") && known.anonymous(i)) continue;
    named_stars.push_back(stars[i]);
    named_stars.back().name = known.record_name({ObjectRef::Kind::Star, i});
  }
  // Renamed in place, unlike the stars, so the chart and the finder tables below see the record
  // names too.
  for (std::size_t i = 0; i < messier.size(); ++i)
    messier[i].name = known.record_name({ObjectRef::Kind::Messier, i});

  ChartTables chart_tables;
  if ((chart_option || finders_option) &&
      !read_chart_tables(data, finders_option != nullptr, chart_tables, report))
    return kExitFinding;

  std::string plan_name;
  if (plan_option) {
    InputFile in(*plan_option);
    if (!in.is_open()) return report.fail(in.problem());
    const std::vector<PlanLine> lines = read_plan(in.stream());
    // Asked after the parsing, because a read that broke off midway would otherwise pass for a
    // shorter plan.
    if (in.read_failed()) return report.fail(in.problem());
    plan_name = in.name();
    const ResolvedPlan plan = resolve_plan(lines, known, plan_name);
    if (!plan.faults.empty()) {
      for (const std::string& f : plan.faults) std::cerr << f << '\n';
      return kExitFinding;
    }
    for (const auto& [line, text] : plan.notes)
      report.note(lead_name(plan_name) + ":" + std::to_string(line), text);
    if (plan.objects.empty()) return report.fail(quote_name(plan_name) + " names no object");
    options.plan = plan.objects;
  }

  const Tonight t = tonight_sky(named_stars, messier, bounds, options);
  std::string summary = summary_line(t, options, unix_seconds);
  std::string left_out;  // the Moon and the planets not up, on a line after the summary
  if (plan_option) {
    // Told before the test for an empty sky, so the user learns why each object is missing even
    // when no catalogue follows.
    for (const LeftOut& l : t.left_out)
      std::cerr << lead_name(plan_name) << ':' << l.line << ": "
                << left_out_text(l, options, unix_seconds) << '\n';
  } else if (const std::string line = left_out_line(t, options, unix_seconds); !line.empty()) {
    left_out = "\n" + line;
  }
  if (t.up.empty()) {
    // An empty catalogue would only leave the operator paging nothing.
    std::cerr << summary << "; no catalogue written" << left_out << '\n';
    return kExitFinding;
  }
  // The catalogue goes out first. A later failure ends the run but does not undo it, so it can
  // then stand beside an older chart.
  if (!output.write(t.records)) return report.fail(output.problem());
  if (chart && !chart->write(chart::chart_svg(
                   tonight_chart(t, options, summary, messier, chart_tables, unix_seconds))))
    return report.fail(chart->problem());
  if (finders_option) {
    const ObjectTables tables{stars, messier, names};
    for (std::size_t i = 0; i < t.up.size(); ++i) {
      const TonightObject& o = t.up[i];
      // An object not asked for by the plan gets no finder chart but still counts in i, which
      // keeps the numbers in step with the records.
      if (!o.planned) continue;
      FinderRequest request;
      request.ref = o.ref;
      request.site = options.site;
      request.at = options.at;
      request.unix_seconds = unix_seconds;
      const std::string name = utf8_of_cp437(known.record_name(o.ref));
      // Records count from 1: at i = 149 an object named M42 Orione is labelled "150 M42 Orione"
      // and drawn in 150-M42-Orione.svg.
      request.label = std::to_string(i + 1) + " " + name;
      CatalogueOutput finder = CatalogueOutput::given(
          (fs::path(*finders_option) / finder_file_name(static_cast<long>(i + 1), name)).string());
      if (!finder.write(chart::finder_svg(finder_sky(request, tables, known, chart_tables))))
        return report.fail(finder.problem());
    }
  }
  // Written last, so that a run which fails on the way leaves the previously kept site as it was.
  if (site_option && !site.write(site_file_text(options.site) + "\n"))
    return report.fail(site.problem());
  report.summary(summary + left_out);
  return kExitSuccess;
}

}  // namespace

// Keeps ASCII letters and digits and turns each run of other bytes into one dash, so a slash or an
// accented letter cannot end up in the file name. An empty name with record 7 gives "7-", then
// 7.svg. The trimming loop must stop, because the digits of the number stand in front.
std::string finder_file_name(long record, std::string_view name) {
  std::string file = std::to_string(record) + "-";
  // True from the start because the dash after the number is already written; a name that begins
  // with a blank gets no second one.
  bool dash = true;
  for (const char c : name) {
    const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (keep)
      file += c;
    else if (!dash)
      file += '-';
    dash = !keep;
  }
  while (file.back() == '-') file.pop_back();
  return file + ".svg";
}

// Words must match exactly: blanks and capitals are not forgiven, while a repeated word does no
// harm. An empty text or a trailing comma yields an empty word and so nothing. Fields other than
// the four kinds come back unchanged.
std::optional<TonightOptions> parse_only(std::string_view text, TonightOptions options) {
  options.stars = options.messier = options.planets = options.moon = false;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    // A count of npos takes the rest of the text. In "stars,moon" the comma is at 5, so the first
    // word is characters 0 to 4; then start is 6, no comma is left, and the last word is "moon".
    const std::string_view word =
        text.substr(start, comma == std::string_view::npos ? comma : comma - start);
    if (word == "stars")
      options.stars = true;
    else if (word == "messier")
      options.messier = true;
    else if (word == "planets")
      options.planets = true;
    else if (word == "moon")
      options.moon = true;
    else
      return std::nullopt;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return options;
}

// The names listed here must match the strings run_tonight passes to inv.option. The defaults in
// the help texts are plain words, to be kept in step with the code by hand.
Command tonight_command() {
  Command c;
  c.name = "tonight";
  // Each entry holds the long name, the short letter (0 for none), the name of the value and the
  // help text. An empty value name marks a plain switch, as for --all.
  c.options = {
      {"site", 0, "LAT,LON[,HEIGHT]",
       "the site: degrees north and east (negative south and west), metres above the "
       "ellipsoid; kept in Sito.txt beside the catalogue, and taken from there when not given"},
      {"at", 0, "TIME",
       "ISO 8601 civil time, such as 2026-12-25T21:00, local time as TZ gives it or with an "
       "offset (Z, +01:00); or HH:MM, the next time the clock shows it; or dusk, the next "
       "nautical dusk (the Sun 12° down); default now"},
      {"min-alt", 0, "DEG", "the lowest altitude, from -5 to 89 degrees; default 15"},
      {"max-mag", 0, "M", "leave out what is fainter than magnitude M"},
      {"only", 0, "SET", "only some of stars,messier,planets,moon"},
      {"sun-distance", 0, "DEG", "leave out what is nearer the Sun than DEG degrees; default 15"},
      {"data", 0, "DIR",
       "the directory of bright-stars.csv, messier.csv and constellation-bounds.csv; else "
       "PUNTAMOV_DATA_DIR, else the installed tables"},
      {"plan", 0, "FILE",
       "only the objects FILE names, one a line (# a comment), that are up, in its order"},
      {"order", 0, "setting", "the plan's objects in the setting order instead"},
      {"all", 0, "", "also the stars known only by their Hipparcos number"},
      {"output", 'o', "FILE",
       "write the catalogue to FILE, whole or not at all; default celest/Stelle.txt"},
      {"chart", 0, "FILE.svg",
       "also draw the catalogue's sky in FILE.svg: the zenith at the centre, north up, east "
       "left, each record with its number and name, the constellations' figures, a key"},
      {"finders", 0, "DIR",
       "also draw a finder chart of each object of the plan in DIR, named by its record: "
       "DIR/150-M42-Orione.svg (as the finder command draws it)"},
  };
  c.summary =
      "Makes the catalogue of what is up from the site at the time: the bright stars with a "
      "name or a designation, the Messier objects, the planets and the Moon above --min-alt "
      "at their apparent places, soonest setting first; or only the objects of a plan, in "
      "its order.";
  c.description =
      "Those still up at dawn follow, brightest first; nothing near the Sun. Refraction is "
      "left out. One summary line on standard error, and a line for the Moon and the planets "
      "left out; with a plan, a line for each of its objects that is not up, and when it "
      "rises. A plan's name that means no object, or more than one, writes nothing.";
  c.exit_status =
      "0 when the catalogue is written, 1 for a table or file that cannot be read or written, "
      "a plan's name of no object or of several, a sky with nothing up or no dusk within a year";
  c.run = run_tonight;
  return c;
}

}  // namespace puntamov::catalogue

#include "catalogue/tonight_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <vector>

#include "almanac/input.h"
#include "almanac/names.h"
#include "almanac/plan.h"
#include "almanac/report.h"
#include "almanac/site_file.h"
#include "almanac/tables.h"
#include "almanac/tonight.h"
#include "almanac/tonight_chart.h"
#include "almanac/when.h"
#include "catalogue/output.h"
#include "chart/chart.h"
#include "errors/quote.h"
#include "files/host_file.h"
#include "sky/bodies.h"

namespace puntamov::catalogue {

using namespace almanac;  // NOLINT(google-build-using-namespace)

using namespace puntamov::sky;  // NOLINT(google-build-using-namespace): the astronomy these files are made of

namespace {

namespace fs = std::filesystem;

constexpr const char* kDefaultOutput = "celest/Stelle.txt";
constexpr const char* kDefaultSite = "celest/Sito.txt";
// Where the package puts the sample drive C, for an operator whose folder has no celest/.
#ifdef PUNTAMOV_INSTALL_DATA_DIR
constexpr const char* kSampleDriveC = PUNTAMOV_INSTALL_DATA_DIR "/drive-c";
#else
constexpr const char* kSampleDriveC = "/usr/share/puntamov/drive-c";
#endif

// "option '--min-alt' takes an altitude from -5 to 89 degrees, not '90'"
int refuse(const Invocation& inv, std::string_view option, std::string_view takes,
           std::string_view value) {
  return inv.refuse("option '--" + std::string(option) + "' takes " + std::string(takes) +
                    ", not " + quote_name(value));
}

std::optional<double> number_in(std::string_view t, double low, double high) {
  double v = 0;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc{} || end != t.data() + t.size() || !(v >= low && v <= high))
    return std::nullopt;
  return v;
}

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
    const auto o = parse_only(*v, options);
    if (!o) return refuse(inv, "only", "a list of stars, messier, planets and moon", *v);
    options = *o;
  }
  const double now = static_cast<double>(std::time(nullptr));
  double unix_seconds = now;
  bool at_dusk = false;
  if (const std::string* v = inv.option("at")) {
    const AtTime at = parse_at(*v, now);
    if (!at.refusal.empty()) return inv.refuse(at.refusal);
    at_dusk = at.dusk;
    if (at.seconds) unix_seconds = *at.seconds;
  }
  if (const std::string* v = inv.option("order")) {
    if (*v != "setting") return refuse(inv, "order", "setting", *v);
    options.order_setting = true;
  }
  const std::string* plan_option = inv.option("plan");

  const std::string* output_option = inv.option("output");
  const std::string output_path = output_option ? *output_option : kDefaultOutput;
  // The default names are drive C's, the working directory's, as the program finds them.
  const std::string no_folder = std::string(": copy ") + kSampleDriveC + " there, or give -o FILE";
  CatalogueOutput output = output_option ? CatalogueOutput::given(output_path)
                                         : CatalogueOutput::in_drive_c(output_path, no_folder);
  if (output.to_terminal()) return inv.refuse(kNotToATerminal);
  // The site is kept in the folder of the catalogue (celest/ for standard output, a FIFO
  // or a device, which have no folder of their own). Standard output named as a file
  // (-o /dev/stdout with the output redirected to a file) is standard output too: its
  // name's folder is /dev or /proc, no place for the site.
  struct stat named {
  }, standard_output{};
  const bool names_standard_output =
      ::stat(output_path.c_str(), &named) == 0 && ::fstat(STDOUT_FILENO, &standard_output) == 0 &&
      named.st_dev == standard_output.st_dev && named.st_ino == standard_output.st_ino;
  CatalogueOutput site = output_option && output.to_file() && !names_standard_output
                             ? CatalogueOutput::next_to(output_path, std::string(kSiteFileName))
                             : CatalogueOutput::in_drive_c(kDefaultSite, no_folder);
  const std::string site_shown = quote_name(site.path());
  const std::string* site_option = inv.option("site");
  if (site_option) {
    const auto s = parse_site(*site_option);
    if (!s)
      return refuse(inv, "site",
                    "LAT,LON[,HEIGHT]: a latitude from -90 to 90, a longitude from -180 to 180, "
                    "a height from -500 to 10000 m",
                    *site_option);
    options.site = *s;
  } else {
    // Opened by the same rules as it is written: a link out of the folder, a FIFO or a
    // device is refused before a byte is read.
    const int fd = site.open_for_reading();
    if (fd < 0 && !site.problem().empty()) return report.fail(site.problem());
    if (fd < 0)
      return inv.refuse("no site: give --site=LAT,LON once (it is then kept in " + site_shown +
                        ")");
    const std::optional<FirstLine> line = read_first_line(fd, sky::kLongestSiteLine);
    ::close(fd);
    if (!line) return report.fail("cannot read " + site_shown + ": " + std::strerror(errno));
    const auto s = line->cut ? std::nullopt : parse_site(line->text);
    if (!s) {
      std::cerr << lead_name(site.path()) << ":1: not a site LAT,LON,HEIGHT: "
                << quote_name(line->text) << (line->cut ? "..." : "") << '\n';
      return kExitFinding;
    }
    options.site = *s;
  }

  if (at_dusk) {
    // Nautical dusk: the Sun 12 degrees down, dark enough for the bright stars and
    // the Messier objects, the horizon still to be seen.
    const auto dusk = next_sun_sinking(options.site, moment_of_unix(now), -12);
    if (!dusk)
      return report.fail("no nautical dusk from " + site_text(options.site) +
                         " within a year: the Sun does not sink 12° below the horizon there");
    unix_seconds = std::round((dusk->ut1 - 2440587.5 + dusk->ut1_fraction) * 86400);
  }
  options.at = moment_of_unix(unix_seconds);

  // Nor over the kept site: by its name, or through a link to it.
  if (output.to_file()) {
    struct stat written {
    }, kept{};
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
    struct stat other {}, drawn{};
    for (const fs::path& p : {fs::path(output_path), fs::path(site.path())}) {
      if (fs::path(*chart_option).lexically_normal() == p.lexically_normal() ||
          (::stat(p.c_str(), &other) == 0 && ::stat(chart_option->c_str(), &drawn) == 0 &&
           other.st_dev == drawn.st_dev && other.st_ino == drawn.st_ino))
        return report.fail("cannot write " + quote_name(*chart_option) + ": it is where the " +
                           (p == fs::path(site.path()) ? "site is kept" : "catalogue goes"));
    }
    for (const char* table : kTables) {
      struct stat read {};
      if (::stat((data / table).c_str(), &read) == 0) chart->keep_off(read);
      if (const std::optional<std::string> refusal = chart->refusal()) return report.fail(*refusal);
    }
    // A folder that cannot take the chart fails now, before the catalogue is replaced.
    const fs::path folder = fs::path(*chart_option).parent_path();
    if (chart->to_file() && ::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0)
      return report.fail("cannot write " + quote_name(*chart_option) + ": " +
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
  if ((options.stars || plan_option) && !read_objects(data / "bright-stars.csv", stars, report))
    return kExitFinding;
  if ((options.messier || plan_option) && !read_objects(data / "messier.csv", messier, report))
    return kExitFinding;
  if (!read_bounds(data / "constellation-bounds.csv", bounds, report)) return kExitFinding;
  std::vector<NameTable> names(std::size(kNameTables));
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!read_names(data / kNameTables[i], names[i], report)) return kExitFinding;

  // Every object under its record name; without a plan the stars known only by their
  // Hipparcos number only with --all.
  const KnownObjects known(stars, messier, {&names[0], &names[1]});
  std::vector<CsvStar> named_stars;
  for (std::size_t i = 0; i < stars.size(); ++i) {
    if (!plan_option && !inv.option("all") && known.anonymous(i)) continue;
    named_stars.push_back(stars[i]);
    named_stars.back().name = known.record_name({ObjectRef::Kind::Star, i});
  }
  for (std::size_t i = 0; i < messier.size(); ++i)
    messier[i].name = known.record_name({ObjectRef::Kind::Messier, i});

  std::string plan_name;
  if (plan_option) {
    InputFile in(*plan_option);
    if (!in.is_open()) return report.fail(in.problem());
    const std::vector<PlanLine> lines = read_plan(in.stream());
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
  if (!output.write(t.records)) return report.fail(output.problem());
  if (chart && !chart->write(chart::chart_svg(tonight_chart(t, options, summary))))
    return report.fail(chart->problem());
  if (site_option && !site.write(site_file_text(options.site) + "\n"))
    return report.fail(site.problem());
  report.summary(summary + left_out);
  return kExitSuccess;
}

}  // namespace

std::optional<TonightOptions> parse_only(std::string_view text, TonightOptions options) {
  options.stars = options.messier = options.planets = options.moon = false;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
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

Command tonight_command() {
  Command c;
  c.name = "tonight";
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
       "left, each record a dot with its number"},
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

#include "catalogue/finder_command.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>

#include "almanac/chart_tables.h"
#include "almanac/fields.h"
#include "almanac/finder.h"
#include "almanac/names.h"
#include "almanac/site_file.h"
#include "almanac/tables.h"
#include "almanac/tonight_chart.h"
#include "almanac/when.h"
#include "catalogue/output.h"
#include "errors/quote.h"
#include "files/host_file.h"
#include "sky/bodies.h"
#include "sky/site.h"

namespace puntamov::catalogue {

using namespace almanac;  // NOLINT(google-build-using-namespace)

namespace {

constexpr const char* kDefaultSite = "celest/Sito.txt";

std::optional<double> number_in(std::string_view t, double low, double high) {
  double v = 0;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc{} || end != t.data() + t.size() || !(v >= low && v <= high))
    return std::nullopt;
  return v;
}

int refuse(const Invocation& inv, std::string_view option, std::string_view takes,
           std::string_view value) {
  return inv.refuse("option '--" + std::string(option) + "' takes " + std::string(takes) +
                    ", not " + quote_name(value));
}

int run_finder(const Invocation& inv, Report& report) {
  if (const auto problem = tz_problem(std::getenv("TZ"), std::getenv("TZDIR")))
    return inv.refuse(*problem);
  const std::string& wanted = inv.operands[0];
  if (name_key(wanted).empty()) return inv.refuse("NAME names no object: " + quote_name(wanted));
  FinderRequest request;
  if (const std::string* v = inv.option("field")) {
    const auto f = number_in(*v, 0.5, 30);
    if (!f) return refuse(inv, "field", "a field from 0.5 to 30 degrees across", *v);
    request.field = *f;
  }
  if (const std::string* v = inv.option("mag")) {
    const auto m = number_in(*v, 0, 8);
    if (!m) return refuse(inv, "mag", "a magnitude from 0 to 8", *v);
    request.magnitude_limit = *m;
  }
  request.mirror = inv.option("mirror") != nullptr;
  const double now = static_cast<double>(std::time(nullptr));
  double unix_seconds = now;
  bool at_dusk = false;
  if (const std::string* v = inv.option("at")) {
    const AtTime at = parse_at(*v, now);
    if (!at.refusal.empty()) return inv.refuse(at.refusal);
    at_dusk = at.dusk;
    if (at.seconds) unix_seconds = *at.seconds;
  }
  const std::string* output_option = inv.option("output");
  CatalogueOutput output = CatalogueOutput::given(output_option ? *output_option : "-");

  // The site: given, or the one tonight keeps in celest/.
  if (const std::string* v = inv.option("site")) {
    const auto s = sky::parse_site(*v);
    if (!s)
      return refuse(inv, "site",
                    "LAT,LON[,HEIGHT]: a latitude from -90 to 90, a longitude from -180 to 180, "
                    "a height from -500 to 10000 m",
                    *v);
    request.site = *s;
  } else {
    CatalogueOutput kept = CatalogueOutput::in_drive_c(kDefaultSite);
    const int fd = kept.open_for_reading();
    if (fd < 0 && !kept.problem().empty()) return report.fail(kept.problem());
    if (fd < 0) return inv.refuse("no site: give --site=LAT,LON, or keep one with tonight --site");
    const std::optional<FirstLine> line = read_first_line(fd, sky::kLongestSiteLine);
    ::close(fd);
    if (!line)
      return report.fail("cannot read " + quote_name(kept.path()) + ": " + std::strerror(errno));
    const auto s = line->cut ? std::nullopt : sky::parse_site(line->text);
    if (!s) {
      std::cerr << lead_name(kept.path())
                << ":1: not a site LAT,LON,HEIGHT: " << quote_name(line->text)
                << (line->cut ? "..." : "") << '\n';
      return kExitFinding;
    }
    request.site = *s;
  }
  if (at_dusk) {
    const auto dusk = sky::next_sun_sinking(request.site, sky::moment_of_unix(now), -12);
    if (!dusk)
      return report.fail("no nautical dusk from " + site_text(request.site) +
                         " within a year: the Sun does not sink 12° below the horizon there");
    unix_seconds = std::round((dusk->ut1 - 2440587.5 + dusk->ut1_fraction) * 86400);
  }
  request.at = sky::moment_of_unix(unix_seconds);
  request.unix_seconds = unix_seconds;

  const std::string* data_option = inv.option("data");
  ObjectTables tables;
  if (!read_object_tables(data_option ? *data_option : "", tables, report)) return kExitFinding;
  ChartTables chart_tables;
  if (!read_chart_tables(data_directory(data_option ? *data_option : ""), true, chart_tables,
                         report))
    return kExitFinding;
  std::vector<const NameTable*> names;
  for (const NameTable& t : tables.names) names.push_back(&t);
  const KnownObjects known(tables.stars, tables.messier, names);
  const std::vector<ObjectRef> found = known.find(wanted);
  if (found.empty()) {
    std::string message = quote_name(wanted) + " names no object";
    const std::vector<std::string> near = known.nearest(wanted);
    for (std::size_t i = 0; i < near.size(); ++i)
      message += (i == 0 ? "; the nearest: " : ", ") + near[i];
    return report.fail(message);
  }
  if (found.size() > 1) {
    std::string message = quote_name(wanted) + " names more than one object:";
    for (std::size_t i = 0; i < found.size(); ++i)
      message += (i ? ", " : " ") + utf8_of_cp437(known.record_name(found[i]));
    return report.fail(message);
  }
  request.ref = found.front();
  if (const std::optional<std::string> refusal = output.refusal()) return report.fail(*refusal);

  const chart::FinderSky sky = finder_sky(request, tables, known, chart_tables);
  if (!output.write(chart::finder_svg(sky))) return report.fail(output.problem());
  const double altitude = finder_altitude(sky, request.site, request.at);
  report.summary("finder chart of " + sky.target.name + " at " + clock_text(unix_seconds) + ", " +
                 std::to_string(static_cast<int>(std::lround(altitude))) + "° up" +
                 (altitude < 0 ? " (below the horizon)" : "") + ", written to " + output.where());
  return kExitSuccess;
}

}  // namespace

Command finder_command() {
  Command c;
  c.name = "finder";
  c.operands = {"NAME"};
  c.options = {
      {"field", 0, "DEG", "the finder's field, degrees across, from 0.5 to 30; default 5"},
      {"mag", 0, "LIMIT", "the faintest stars drawn, magnitude 0 to 8; default 8"},
      {"mirror", 0, "", "east on the right, as a star diagonal shows the sky"},
      {"at", 0, "TIME", "the time, as for tonight: ISO 8601, HH:MM or dusk; default now"},
      {"site", 0, "LAT,LON[,HEIGHT]", "the site; default the one tonight keeps in celest/Sito.txt"},
      {"data", 0, "DIR", "the directory of the tables, as for tonight"},
      {"output", 'o', "FILE.svg", "write the chart to FILE.svg; default standard output"},
  };
  c.summary =
      "Draws the finder chart of the object NAME (any name a plan takes): the field around "
      "it on a gnomonic projection, stars to magnitude 8, the Telrad's rings, the finder's "
      "field, a scale and the bright star to start from.";
  c.description =
      "Centred on the object's apparent place at the time, north up and east left as the "
      "sky is seen (--mirror: east right). One summary line on standard error: the time, how "
      "high the object stands, where the chart went.";
  c.exit_status =
      "0 when the chart is written, 1 for a name of no object or of several, a table or file "
      "that cannot be read or written";
  c.run = run_finder;
  return c;
}

}  // namespace puntamov::catalogue

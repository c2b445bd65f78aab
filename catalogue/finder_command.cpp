/*
 * Draws a finder chart for one named object. The work runs in stages that depend on each other:
 * options are checked first, then the site is settled, then the time, which may need the site, and
 * then the tables are read and the name is resolved to exactly one object. A single request
 * gathers these answers, and the chart is computed from it and written as SVG. Each stage returns
 * its own exit status on failure, so nothing is written unless all before it succeeded.
 */
#include "catalogue/finder_command.h"

#include <cmath>
#include <cstdlib>

#include "almanac/chart_tables.h"
#include "almanac/fields.h"
#include "almanac/finder.h"
#include "almanac/names.h"
#include "almanac/tables.h"
#include "almanac/tonight_chart.h"
#include "almanac/when.h"
#include "catalogue/output.h"
#include "catalogue/sky_options.h"
#include "errors/quote.h"
#include "sky/observer.h"

namespace puntamov::catalogue {

using namespace almanac;  // NOLINT(google-build-using-namespace)

namespace {

constexpr const char* kDefaultSite = "celest/Sito.txt";

int run_finder(const Invocation& inv, Report& report) {
  // The time zone settings are checked before any time is read or shown, and a bad one ends the
  // command as a usage error.
  if (const auto problem = tz_problem(std::getenv("TZ"), std::getenv("TZDIR")))
    return inv.refuse(*problem);
  const std::string& wanted = inv.operands[0];
  if (name_key(wanted).empty()) return inv.refuse("NAME names no object: " + quote_name(wanted));
  FinderRequest request;
  // When the option is absent the request keeps its own default, so the defaults named in the help
  // must agree with FinderRequest, and the ranges with the checks here.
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
  // A flag is stored with an empty value, so its presence is what counts, not its text.
  request.mirror = inv.option("mirror") != nullptr;
  const AtOption at = at_option(inv);
  if (!at.refusal.empty()) return inv.refuse(at.refusal);
  double unix_seconds = at.unix_seconds;
  const std::string* output_option = inv.option("output");
  CatalogueOutput output = CatalogueOutput::given(output_option ? *output_option : "-");

  // The site: given, or the one tonight keeps in celest/.
  SiteRead site;
  if (const std::string* v = inv.option("site")) {
    site = given_site(inv, *v);
  } else {
    CatalogueOutput kept = CatalogueOutput::in_drive_c(kDefaultSite);
    site = kept_site(inv, report, kept,
                     "no site: give --site=LAT,LON, or keep one with tonight --site");
  }
  // Both ways of getting a site end here; without one, the status that came with the attempt is
  // returned.
  if (!site.site) return site.status;
  request.site = *site.site;
  // Dusk depends on the place, so it can be worked out only once the site is known. It then
  // replaces the time taken from the option.
  if (at.dusk) {
    const std::optional<double> dusk = nautical_dusk(request.site, at.now, report);
    if (!dusk) return kExitFinding;
    unix_seconds = *dusk;
  }
  // Both fields hold the same instant in two forms and are set together, after dusk has had its
  // say.
  request.at = sky::moment_of_unix(unix_seconds);
  request.unix_seconds = unix_seconds;

  const std::string* data_option = inv.option("data");
  ObjectTables tables;
  if (!read_object_tables(data_option ? *data_option : "", tables, report)) return kExitFinding;
  ChartTables chart_tables;
  if (!read_chart_tables(data_directory(data_option ? *data_option : ""), true, chart_tables,
                         report))
    return kExitFinding;
  // These pointers lead into tables.names, so tables must stay in place and unchanged while they
  // are in use.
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
  // A chart has one centre, so an ambiguous name is not settled by taking the first match; the
  // candidates are listed by their record names for the user to choose from.
  if (found.size() > 1) {
    std::string message = quote_name(wanted) + " names more than one object:";
    for (std::size_t i = 0; i < found.size(); ++i)
      message += (i ? ", " : " ") + utf8_of_cp437(known.record_name(found[i]));
    return report.fail(message);
  }
  request.ref = found.front();
  // Asked before the chart is computed, so an output that cannot be used costs no drawing.
  if (const std::optional<std::string> refusal = output.refusal()) return report.fail(*refusal);

  const chart::FinderSky sky = finder_sky(request, tables, known, chart_tables);
  if (!output.write(chart::finder_svg(sky))) return report.fail(output.problem());
  // The altitude is rounded for the text, but the horizon test uses the exact value: 41.6 reads
  // "42° up", and -0.3 reads "0° up (below the horizon)".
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

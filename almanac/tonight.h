// Tonight's catalogue: what stands above a given altitude from a site at a moment, the
// bright stars, the Messier objects, the planets and the Moon at their apparent places,
// in the order in which they set.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "almanac/constellations.h"
#include "almanac/names.h"
#include "almanac/star_csv.h"
#include "sky/observer.h"
#include "sky/site.h"

namespace puntamov::almanac {

// One object of the operator's plan, in the plan's order.
struct PlanObject {
  ObjectRef ref;     // the star, Messier object or body of the tables it names
  long line = 0;     // its line in the plan
  std::string text;  // the name as the plan writes it (UTF-8)
};

struct TonightOptions {
  sky::Site site;
  sky::Moment at;
  double min_altitude = 15;             // degrees
  std::optional<double> max_magnitude;  // fainter objects are left out
  double sun_distance = 15;             // degrees: nothing nearer the Sun than this
  bool stars = true, messier = true, planets = true, moon = true;
  // With a plan, its objects that are up and nothing else, in its order, or in the
  // setting order with `order_setting`; the magnitude limit and the sets above do not
  // apply to it.
  std::optional<std::vector<PlanObject>> plan;
  bool order_setting = false;
};

// One object of tonight's catalogue.
struct TonightObject {
  std::string name;           // code page 437, not yet shortened
  std::string constellation;  // three letters, or empty
  sky::Place apparent;        // apparent place of date (topocentric for the Moon)
  std::optional<double> magnitude;
  double altitude = 0;                 // degrees, now
  double azimuth = 0;                  // degrees from the north through the east, now
  bool body = false;                   // the Moon or a planet
  std::optional<double> hours_to_set;  // nothing when it does not set
  bool planned = false;                // one of the plan's objects
  long plan_line = 0;                  // its line in the plan
};

// An object of the plan that is not up, or in the catalogue without a plan the Moon or a
// planet left out, and why.
struct LeftOut {
  enum class Why { Below, Never, NearSun };
  std::string name;  // the object's record name (code page 437)
  long line = 0;     // its line in the plan; 0 without a plan
  std::string text;  // the name as the plan writes it
  Why why = Why::Below;
  bool moves = false;                   // the Moon or a planet
  std::optional<double> hours_to_rise;  // Below: until it climbs through the altitude
  bool after_dawn = false;              // and that is after dawn
  double sun_degrees = 0;               // NearSun: how far from the Sun
};

struct Tonight {
  std::vector<TonightObject> up;  // in the catalogue's order
  long below = 0;                 // objects left out below the altitude
  long near_sun = 0;              // above it but too near the Sun
  double sun_altitude = 0;        // degrees, now
  double hours_to_dawn = 24;      // until the Sun rises through -6 degrees
  std::string records;            // the catalogue, 40 bytes per object
  std::vector<LeftOut> left_out;  // the plan's objects not up, in its order (without a
                                  // plan: the Moon and the planets not up)
};

// `stars` and `messier` hold J2000 places; an empty constellation is found from the
// place. Objects that set before dawn come first, soonest first; then the others
// (setting after dawn or never), brightest first. Records are numbered in that order.
// With a plan the objects are those it names (indices into `stars`, `messier` and
// sky::kBodies), in its order unless `order_setting`.
Tonight tonight_sky(const std::vector<CsvStar>& stars, const std::vector<CsvStar>& messier,
                    const Constellations& bounds, const TonightOptions& options);

// Command-line values. Each gives nothing for a text it cannot take.
// The site's text, as --site and Sito.txt hold it (sky/site.h).
using sky::parse_site;

// The summary line, without its line end: "142 objects above 15° at 2026-12-25 21:00 CET
// from 45.07N 7.69E, 38 left out below", the count of objects too near the Sun and a
// word on the Sun when it stands above -6 degrees added. UTF-8; the time is local time.
std::string summary_line(const Tonight& t, const TonightOptions& options, double unix_seconds);

// Why a plan's object is left out, UTF-8, without the plan's line: "'M31' is below 15° at
// 21:00 (it rises above 15° at 03:12)", "... is never above 15° from 45.07N", "... is 9°
// from the Sun". Times are local clock times.
std::string left_out_text(const LeftOut& o, const TonightOptions& options, double unix_seconds);
// The line after the summary without a plan: "left out: Luna rises above 15° at 04:31,
// Giove is 9° from the Sun, Mercurio never above 15° tonight" (a body that climbs only
// after dawn is never up tonight); empty when nothing is.
std::string left_out_line(const Tonight& t, const TonightOptions& options, double unix_seconds);

}  // namespace puntamov::almanac

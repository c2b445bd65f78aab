// A finder chart's sky: one object of the tables at its apparent place at a moment, the
// stars around it to the finder's limit (the bright stars' own places carried by their
// proper motions, the fainter ones' J2000 places carried to the date), the deep-sky
// objects, planets and Moon in the field, and the bright star to start the hop from.
#pragma once

#include <string>

#include "almanac/chart_tables.h"
#include "almanac/names.h"
#include "almanac/tables.h"
#include "chart/finder.h"
#include "sky/observer.h"

namespace puntamov::almanac {

struct FinderRequest {
  ObjectRef ref;  // the object of the tables
  sky::Site site;
  sky::Moment at;
  double unix_seconds = 0;  // the same moment, for the key's local time
  double field = 5;         // the finder's field, degrees across
  double magnitude_limit = 8;
  bool mirror = false;
  std::string label;  // the object's label on the chart ("150 M42 Orione"); its record
                      // name when empty
};

// The farthest the star to start from may be, degrees.
inline constexpr double kStartReach = 15;

// `tables` as read_object_tables gives them, `known` made from them, `chart_tables`
// with its stars.
chart::FinderSky finder_sky(const FinderRequest& request, const ObjectTables& tables,
                            const KnownObjects& known, const ChartTables& chart_tables);

// Where the object stands from the site at the moment: altitude, degrees.
double finder_altitude(const chart::FinderSky& sky, const sky::Site& site, const sky::Moment& at);

}  // namespace puntamov::almanac

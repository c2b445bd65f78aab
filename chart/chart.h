// The chart of a catalogue: an SVG picture of the sky above the site, to find on the sky
// what record N is. The zenith is at the centre and the radius grows with the zenith
// distance (an azimuthal equidistant projection), north at the top and east on the left
// as the sky is seen looking up; the horizon is the circle with id "horizon" and the
// lowest altitude of the catalogue a dashed one. Each record is a dot sized by its
// magnitude, with its record number beside it (and its name, for the objects asked for
// by name), its name in a <title> that a browser shows under the pointer.
//
// A format only: the caller gives each object's altitude and azimuth. 180 x 198 mm, so
// that it prints on one page of A4 or Letter, black on white.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace puntamov::chart {

struct ChartObject {
  long record = 0;
  std::string name;                  // UTF-8, as the record holds it
  double altitude = 0, azimuth = 0;  // degrees; azimuth from the north through the east
  std::optional<double> magnitude;
  bool labelled_by_name = false;  // the label gives the name after the number
};

struct ChartSky {
  std::string heading;      // UTF-8, one line above the chart
  double min_altitude = 0;  // degrees: the dashed circle
  std::vector<ChartObject> objects;
};

// Where the projection puts things, in the picture's own units: the zenith, and the
// length of one degree of zenith distance.
inline constexpr double kChartCentreX = 500, kChartCentreY = 590, kChartScale = 4.6;

std::string chart_svg(const ChartSky& sky);

}  // namespace puntamov::chart

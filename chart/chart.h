// The chart of a catalogue: an SVG picture of the sky above the site, to find on the sky
// what record N is and where an object of the plan stands. The zenith is at the centre
// and the radius grows with the zenith distance (an azimuthal equidistant projection),
// north at the top and east on the left as the sky is seen looking up; the horizon is
// the circle with id "horizon" and the lowest altitude of the catalogue a dashed one.
//
// The constellations' figures and their names (centred in each figure, smaller and
// fainter than the labels) lie under the objects: stars as dots sized by magnitude,
// the deep-sky objects with their symbols, the planets and the Moon (chart/symbols.h).
// Every object is labelled with its record number and name ("150 M42 Orione") where the
// label covers nothing (chart/labels.h): the plan's objects first and always, then the
// planets and the Moon, the deep-sky objects, and the stars from the brightest. A key
// below tells the site, the time, the magnitudes, the symbols and the projection.
//
// A format only: the caller gives each object's altitude and azimuth. 180 x 243 mm, so
// that it prints on one page of A4 or Letter, black on white; text in DejaVu Sans.
//
// Hooks for tests and scripts: each object is an element of class "object" with
// data-record, data-kind and its centre (data-x, data-y); stars are circles of class
// "star" with data-mag; each label is <text class="label" data-record="N">; the figures'
// lines have class "constellation-line", their names "constellation-name".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "chart/symbols.h"

namespace puntamov::chart {

struct ChartObject {
  long record = 0;
  std::string name;                  // UTF-8, as the record holds it
  double altitude = 0, azimuth = 0;  // degrees; azimuth from the north through the east
  std::optional<double> magnitude;
  Symbol symbol = Symbol::Star;
  bool planned = false;  // an object of the plan: labelled first, and always
};

// Where a figure's stars stand: altitude and azimuth, degrees.
struct Horizontal {
  double altitude = 0, azimuth = 0;
};

struct ChartFigure {
  std::string name;                            // "Orion", UTF-8
  std::vector<std::vector<Horizontal>> lines;  // polylines from star to star
};

struct ChartSky {
  std::string heading;      // UTF-8, one line above the chart
  double min_altitude = 0;  // degrees: the dashed circle
  std::vector<ChartObject> objects;
  std::vector<ChartFigure> figures;
  std::string site;  // for the key: "45.07N 7.69E, 240 m"
  std::string time;  // "2026-12-25 21:00 CET (UTC+01:00)"
};

// Where the projection puts things, in the picture's own units: the zenith, and the
// length of one degree of zenith distance.
inline constexpr double kChartCentreX = 500, kChartCentreY = 590, kChartScale = 4.6;
inline constexpr double kChartWidth = 1000, kChartHeight = 1350;
// The size of the labels' text, and of the constellations' names.
inline constexpr double kLabelSize = 11, kFigureNameSize = 12;

// A star's dot on the sky chart.
double sky_star_radius(double magnitude);

std::string chart_svg(const ChartSky& sky);

}  // namespace puntamov::chart

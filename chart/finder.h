// The finder chart of one object: the last degree found by eye. A small field around
// the object on a gnomonic projection (the view through a finder or a telescope: great
// circles, and so the lines from star to star, stay straight), north up and east left as
// the sky is seen, or east right when mirrored as a star diagonal shows it. The stars to
// the finder's limit as dots sized by magnitude, the deep-sky objects with their
// symbols, the Telrad's rings (0.5°, 2° and 4° across) around the object, a circle for
// the finder's field, a scale bar, and the bright star to start the hop from, with its
// direction and distance; a key below. 180 x 234 mm, black on white, DejaVu Sans.
//
// Hooks for tests and scripts: the object at the centre is id="target" (with data-ra and
// data-dec, its place, degrees); the rings are
// <circle class="telrad" data-degrees="0.5|2|4"> (their diameters); the finder's field
// class="field" with data-degrees; stars are circles of class "star" with data-mag and
// their places (data-ra, data-dec, degrees); the star to start from is id="start" with
// data-name and data-degrees (its distance from the object); the projection's centre and
// scale are on the <svg> (data-cx, data-cy, data-scale: units of the picture to one unit
// of the tangent plane; data-mirror).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "chart/symbols.h"

namespace puntamov::chart {

// A place on the sky for the finder: RA and DEC in degrees, at the moment of the chart.
struct FinderStar {
  double ra = 0, dec = 0;
  double magnitude = 0;
  std::string name;  // UTF-8; empty for a star not labelled
};

struct FinderObject {
  double ra = 0, dec = 0;
  std::optional<double> magnitude;
  Symbol symbol = Symbol::DeepSky;
  std::string name;  // UTF-8
};

struct FinderStart {
  std::string name;  // UTF-8
  double ra = 0, dec = 0;
  double magnitude = 0;
};

struct FinderSky {
  std::string heading;       // UTF-8, one line above the chart
  FinderObject target;       // at the centre
  std::string target_label;  // its label: "150 M42 Orione" or "M42 Orione"
  double field = 5;          // the finder's field, degrees across
  double magnitude_limit = 8;
  bool mirror = false;
  std::vector<FinderStar> stars;       // the stars to the limit around the target
  std::vector<FinderObject> deep_sky;  // the other deep-sky objects, the planets, the Moon
  std::optional<FinderStart> start;    // the star to start the hop from
  std::string site;                    // for the key
  std::string time;
};

// The radius of sky the chart shows around its centre, degrees: what the caller gives
// stars and objects for (those beyond are left out).
double finder_radius_degrees(double field);

// A star's dot on the finder chart.
double finder_star_radius(double magnitude);

std::string finder_svg(const FinderSky& sky);

}  // namespace puntamov::chart

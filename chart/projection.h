// The projections of the charts, as pure functions of places in degrees.
//
// The sky chart: azimuthal equidistant about the zenith, the zenith distance as the
// radius, north at the top and east on the left as the sky is seen looking up.
//
// The finder chart: gnomonic about the object (the view of a finder or a telescope:
// great circles, and so the lines from star to star, stay straight), north up and east
// left as the sky is seen, or east right as a star diagonal shows it.
#pragma once

#include <optional>

#include "chart/svg.h"

namespace puntamov::chart {

// The point of an altitude and azimuth (azimuth from the north through the east) on a
// chart with the zenith at `centre` and `scale` units to the degree.
Point zenith_point(double altitude, double azimuth, Point centre, double scale);

// Standard coordinates of a place on the plane tangent at (ra0, dec0), all in degrees:
// xi towards the east, eta towards the north, in units of the tangent (radians of the
// plane, not of the sky). Nothing for a place 90° or more from the centre.
struct Standard {
  double xi = 0, eta = 0;
};
std::optional<Standard> gnomonic(double ra0, double dec0, double ra, double dec);

// The angle from the centre of a place at standard coordinates, degrees.
double gnomonic_distance_degrees(const Standard& s);

// The angle between two places, degrees, and the direction of the second from the first
// (position angle: 0 north, 90 east), degrees [0, 360).
double angle_between_degrees(double ra1, double dec1, double ra2, double dec2);
double position_angle_degrees(double ra1, double dec1, double ra2, double dec2);

}  // namespace puntamov::chart

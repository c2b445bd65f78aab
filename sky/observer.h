// The sky from a site at a moment: the time scales, the apparent place of a star, the
// site's place in space, altitudes and the hours left before an object sets.
//
// Places here are apparent places of date: on the true equator and equinox of the
// moment, with nutation, annual aberration and light deflection. Refraction is left out.
#pragma once

#include <optional>

#include "sky/place.h"

namespace puntamov::sky {

// A moment in two time scales, each as a two-part Julian date. UT1 is taken as UTC (they
// differ by less than 0.9 s: 13" of hour angle).
struct Moment {
  double ut1 = 0, ut1_fraction = 0;  // UT1 (= UTC)
  double tt = 0, tt_fraction = 0;    // Terrestrial Time
};

// The moment of a Unix time (UTC seconds since 1970).
Moment moment_of_unix(double seconds);
// The moment `hours` later.
Moment later(const Moment& m, double hours);

// An observing site: geodetic latitude and east longitude in degrees, height above the
// WGS84 ellipsoid in metres.
struct Site {
  double latitude = 0, longitude = 0, height = 0;
};

// The site's geocentric position in the GCRS at the moment, in au (the Earth's rotation
// with UT1 = UTC, polar motion left out).
void site_in_gcrs(const Site& site, const Moment& m, double au[3]);

// The apparent place of date of a star from its ICRS place at J2000 with proper motion
// (pmra = μα·cos δ and pmdec, mas a year), parallax (mas, 0 when not known) and radial
// velocity (km/s). Geocentric: from a site the star moves by diurnal aberration, under
// 0.3".
Place apparent_star(Place icrs, double pmra, double pmdec, double parallax, double rv, double tt,
                    double tt_fraction);

// The ICRS place (J2000, the frame Stellarium's telescopes speak) of an apparent place of
// date: the inverse of apparent_star for a star without motion, by ERFA's iterated
// inverse of its aberration and light deflection (eraAtic13), good to micro-arcseconds.
Place icrs_of_apparent(Place apparent, double tt, double tt_fraction);

// The apparent place of date of a direction given in the GCRS (a solar-system body's
// place corrected for light time): aberration and light deflection added, then the
// true equator and equinox of date.
Place apparent_of_gcrs(const double direction[3], double tt, double tt_fraction);

// Local apparent sidereal time at the site, in hours [0, 24).
double local_sidereal_hours(const Site& site, const Moment& m);

// Altitude in degrees of an apparent place at the given local sidereal time.
double altitude_degrees(Place apparent, double lst_hours, double latitude);

// Where a place stands above the site: altitude and azimuth in degrees, the azimuth
// from the north through the east, [0, 360).
struct Horizontal {
  double altitude = 0, azimuth = 0;
};
Horizontal horizontal(Place apparent, double lst_hours, double latitude);

// Hours of civil time until an object at this apparent place, now above `altitude`,
// sinks below it in the west. Nothing when it never sinks below it.
std::optional<double> hours_to_set(Place apparent, double lst_hours, double latitude,
                                   double altitude);

// Hours of civil time until a place that is now anywhere rises through `altitude` in the
// east. Nothing when it never crosses that altitude.
std::optional<double> hours_to_rise(Place apparent, double lst_hours, double latitude,
                                    double altitude);

// The angle between two places, degrees.
double separation_degrees(Place a, Place b);

}  // namespace puntamov::sky

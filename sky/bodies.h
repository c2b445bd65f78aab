// The Sun, the Moon and the planets: where each stands at a moment seen from a point
// near the Earth, and how bright it is.
//
// Accuracy. The planets are VSOP87 through libnova (its truncated series, as Meeus
// prints them): their geocentric places agree with PyEphem's, another truncation of
// VSOP87, within 3" from 1950 to 2100, and with Meeus' Example 33.a within 0.3". The
// Earth, the observer, light time, aberration and precession-nutation are ERFA's
// (eraEpv00, the IAU 2006/2000A models). The Moon is eraMoon98: a few arcseconds.
#pragma once

#include <optional>
#include <string_view>

#include "sky/observer.h"
#include "sky/place.h"

namespace puntamov::sky {

enum class Body { Mercury, Venus, Mars, Jupiter, Saturn, Uranus, Neptune, Moon };

inline constexpr Body kBodies[] = {Body::Mercury, Body::Venus,  Body::Mars,    Body::Jupiter,
                                   Body::Saturn,  Body::Uranus, Body::Neptune, Body::Moon};

// The Italian name, as the catalogue shows it: "Mercurio", ..., "Luna".
std::string_view body_name(Body b);

struct BodyPlace {
  Place apparent;     // apparent place of date (true equator and equinox)
  Place astrometric;  // GCRS direction corrected for light time (the J2000 frame)
  double magnitude = 0;
  double distance_au = 0;    // from the observer
  double phase_degrees = 0;  // the angle Sun - body - observer
};

// The body at a moment (TT) seen from `observer`, the observer's GCRS position in au
// (zero for the Earth's centre). Planets: libnova's VSOP87 less the Earth of eraEpv00,
// at the time the light left them; the Moon: eraMoon98, its light time against the
// Earth.
BodyPlace body_place(Body b, double tt, double tt_fraction, const double observer[3]);

// The Sun's apparent place of date, geocentric.
Place sun_place(double tt, double tt_fraction);

// The first moment after `from`, within `days`, at which the Sun's centre sinks through
// `altitude` degrees (geocentric, no refraction) at the site: nautical dusk for -12.
// Nothing when it does not within that time (a polar summer, or a polar night that
// keeps it below).
std::optional<Moment> next_sun_sinking(const Site& site, const Moment& from, double altitude,
                                       double days = 370);

// Visual magnitude of a body from its distances to the Sun (r) and to the observer
// (delta), in au, and its phase angle, degrees: the Astronomical Almanac's formulas
// (Mallama and Hilton 2018) for the planets; for Saturn `tilt_degrees` is the
// elevation of the observer above the ring plane, for Uranus above its equator. The
// Moon's from its full-Moon magnitude 0.21 at 1 au and its phase law.
double body_magnitude(Body b, double r, double delta, double phase_degrees,
                      double tilt_degrees = 0);

}  // namespace puntamov::sky

// A star's mean place at the epoch the operator observes: its space motion from the
// catalogue's J2000 place, then the frame bias and precession to the mean equator and
// equinox of that epoch. No nutation and no aberration: a catalogue holds mean places.
#pragma once

#include <optional>
#include <string_view>

namespace puntamov::catalogue {

// A place on the sky: RA in hours [0, 24), DEC in degrees [-90, 90].
struct Place {
  double ra_hours = 0;
  double dec_degrees = 0;
};

// A star's space motion as catalogues give it: proper motion pmra = μα·cos δ and
// pmdec = μδ in milliarcseconds per year (as Hipparcos and Gaia give them), parallax in
// milliarcseconds (0 or less: not known, a distant star), radial velocity in km/s,
// positive receding.
struct Motion {
  double pmra = 0, pmdec = 0;
  double parallax = 0;
  double rv = 0;
};

// The ICRS place at J2000 carried by the star's space motion to `julian_year`, then
// referred to the mean equator and equinox of that year.
Place mean_place(Place j2000, const Motion& motion, double julian_year);

// The Julian year of now, from the system clock.
double julian_year_now();

// An epoch as given on the command line: a Julian year such as "2027.0" or "2027",
// optionally with a leading "J", or "now". Nothing for anything else or for a year
// outside 1000 to 3000, where the precession model is not meant to be used.
std::optional<double> parse_epoch(std::string_view text);

}  // namespace puntamov::catalogue

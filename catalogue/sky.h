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

// The ICRS place at J2000 (with proper motion pmra = μα·cos δ and pmdec = μδ, both in
// milliarcseconds per year, as Hipparcos and Gaia give them) carried to `julian_year`.
Place mean_place(Place j2000, double pmra, double pmdec, double julian_year);

// The Julian year of now, from the system clock.
double julian_year_now();

// An epoch as given on the command line: a Julian year such as "2027.0" or "2027",
// optionally with a leading "J", or "now". Nothing for anything else or for a year
// outside 1000 to 3000, where the precession model is not meant to be used.
std::optional<double> parse_epoch(std::string_view text);

}  // namespace puntamov::catalogue

// A star's mean place at the epoch the operator observes: its space motion from the
// catalogue's J2000 place, then the frame bias and precession to the mean equator and
// equinox of that epoch. No nutation and no aberration: a catalogue holds mean places.
#pragma once

namespace puntamov::sky {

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

}  // namespace puntamov::sky

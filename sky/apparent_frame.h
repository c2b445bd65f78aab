// Many stars at one moment: the moment's astrometry (the Earth's place and velocity,
// precession and nutation) worked once, then each star through it, as ERFA advises where
// many positions are transformed for one date (eraApci13 once, eraAtciq for each). The
// places are apparent_star's (sky/observer.h) to well under a milliarcsecond.
#pragma once

#include <memory>

#include "sky/place.h"

namespace puntamov::sky {

class ApparentFrame {
 public:
  // The moment in TT, as a two-part Julian date.
  ApparentFrame(double tt, double tt_fraction);
  ~ApparentFrame();
  ApparentFrame(const ApparentFrame&) = delete;
  ApparentFrame& operator=(const ApparentFrame&) = delete;

  // The apparent place of date of a star from its ICRS place at J2000 and its space
  // motion, as apparent_star takes them (pmra = μα·cos δ and pmdec in mas a year,
  // parallax in mas, radial velocity in km/s).
  Place star(Place icrs, double pmra = 0, double pmdec = 0, double parallax = 0,
             double rv = 0) const;

 private:
  struct Astrometry;
  std::unique_ptr<Astrometry> astrometry_;
};

}  // namespace puntamov::sky

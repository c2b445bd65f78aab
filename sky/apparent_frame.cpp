#include "sky/apparent_frame.h"

#include <erfa.h>
#include <erfam.h>

#include <cmath>

namespace puntamov::sky {

namespace {
constexpr double kHoursToRadians = ERFA_D2PI / 24;
}

struct ApparentFrame::Astrometry {
  eraASTROM astrom{};
  double eo = 0;  // the equation of the origins: CIRS RA less equinox-based RA
};

ApparentFrame::ApparentFrame(double tt, double tt_fraction)
    : astrometry_(std::make_unique<Astrometry>()) {
  // TDB is taken as TT: they differ by under 2 ms.
  eraApci13(tt, tt_fraction, &astrometry_->astrom, &astrometry_->eo);
}

ApparentFrame::~ApparentFrame() = default;

Place ApparentFrame::star(Place icrs, double pmra, double pmdec, double parallax, double rv) const {
  const double ra = icrs.ra_hours * kHoursToRadians, dec = icrs.dec_degrees * ERFA_DD2R;
  // ERFA wants the rate of RA itself, not μα·cos δ; at the pole RA has no rate.
  const double cos_dec = std::cos(dec);
  const double pr = cos_dec > 1e-12 ? pmra * ERFA_DMAS2R / cos_dec : 0.0;
  double ri = 0, di = 0;
  eraAtciq(ra, dec, pr, pmdec * ERFA_DMAS2R, parallax / 1000.0, rv, &astrometry_->astrom, &ri, &di);
  const double equinox_ra = eraAnp(ri - astrometry_->eo);
  return {equinox_ra / kHoursToRadians, di / ERFA_DD2R};
}

}  // namespace puntamov::sky

#include "sky/place.h"

#include <erfa.h>
#include <erfam.h>

#include <cmath>

namespace puntamov::sky {

namespace {

constexpr double kHoursToRadians = ERFA_D2PI / 24;
constexpr double kDegreesToRadians = ERFA_DD2R;

}  // namespace

Place mean_place(Place j2000, const Motion& motion, double julian_year) {
  const double ra = j2000.ra_hours * kHoursToRadians;
  const double dec = j2000.dec_degrees * kDegreesToRadians;
  // ERFA wants the rate of RA itself, not μα·cos δ. At the pole itself RA has no rate.
  const double cos_dec = std::cos(dec);
  const double pmr = cos_dec > 1e-12 ? motion.pmra * ERFA_DMAS2R / cos_dec : 0.0;
  const double pmd = motion.pmdec * ERFA_DMAS2R;
  // A negative parallax is measurement noise around zero: a distant star.
  const double px = motion.parallax > 0 ? motion.parallax / 1000.0 : 0.0;

  // Space motion from J2000 to the epoch: the radial velocity and the parallax turn the
  // proper motion into a straight line in space (perspective acceleration). With no
  // parallax known eraPmsafe takes a distant one instead of dropping the proper motion
  // (as eraStarpm would); its warnings (parallax taken, no convergence) leave a usable
  // place.
  double epoch1 = 0, epoch2 = 0;
  eraEpj2jd(julian_year, &epoch1, &epoch2);
  double ra2 = ra, dec2 = dec, pmr2 = 0, pmd2 = 0, px2 = 0, rv2 = 0;
  if (eraPmsafe(ra, dec, pmr, pmd, px, motion.rv, ERFA_DJ00, 0.0, epoch1, epoch2, &ra2, &dec2,
                &pmr2, &pmd2, &px2, &rv2) < 0) {
    ra2 = ra, dec2 = dec;  // cannot happen for a place on the sphere; keep the J2000 place
  }

  // ICRS to the mean equator and equinox of date: frame bias and IAU 2006 precession.
  double rbp[3][3];
  eraPmat06(epoch1, epoch2, rbp);
  double p[3], q[3];
  eraS2c(ra2, dec2, p);
  eraRxp(rbp, p, q);
  double ra3 = 0, dec3 = 0;
  eraC2s(q, &ra3, &dec3);
  return {eraAnp(ra3) / kHoursToRadians, dec3 / kDegreesToRadians};
}

}  // namespace puntamov::sky

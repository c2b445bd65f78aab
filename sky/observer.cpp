#include "sky/observer.h"

#include <erfa.h>
#include <erfam.h>

#include <cmath>

namespace puntamov::sky {

namespace {

constexpr double kHoursToRadians = ERFA_D2PI / 24;
// Sidereal hours that pass in one hour of civil time.
constexpr double kSiderealRate = 1.00273790935;
constexpr double kMetresPerAu = ERFA_DAU;

Place place_of(double ra, double dec) { return {eraAnp(ra) / kHoursToRadians, dec / ERFA_DD2R}; }

// The hour angle in radians, from -pi to pi.
double hour_angle(Place p, double lst_hours) {
  return eraAnpm((lst_hours - p.ra_hours) * kHoursToRadians);
}

// The hour angle at which the place crosses `altitude`, radians [0, pi]; -1 when the
// place stays above it, 2 when it stays below (the cosine out of range).
double crossing_cosine(Place p, double latitude, double altitude) {
  const double phi = latitude * ERFA_DD2R, dec = p.dec_degrees * ERFA_DD2R;
  const double denominator = std::cos(phi) * std::cos(dec);
  const double numerator = std::sin(altitude * ERFA_DD2R) - std::sin(phi) * std::sin(dec);
  if (std::abs(denominator) < 1e-12) return numerator < 0 ? -2 : 2;
  return numerator / denominator;
}

}  // namespace

Moment moment_of_unix(double seconds) {
  const double days = std::floor(seconds / 86400.0);
  Moment m;
  m.ut1 = 2440587.5 + days;
  m.ut1_fraction = (seconds - days * 86400.0) / 86400.0;
  // UTC to TT through TAI. Past the end of ERFA's leap second table eraUtctai warns
  // (status 1) and keeps the last TAI - UTC, which is what can be known.
  double tai1 = 0, tai2 = 0;
  if (eraUtctai(m.ut1, m.ut1_fraction, &tai1, &tai2) < 0 ||
      eraTaitt(tai1, tai2, &m.tt, &m.tt_fraction) != 0) {
    m.tt = m.ut1, m.tt_fraction = m.ut1_fraction + 69.184 / 86400.0;
  }
  return m;
}

Moment later(const Moment& m, double hours) {
  Moment l = m;
  l.ut1_fraction += hours / 24;
  l.tt_fraction += hours / 24;
  return l;
}

void site_in_gcrs(const Site& site, const Moment& m, double au[3]) {
  double itrs[3];
  if (eraGd2gc(ERFA_WGS84, site.longitude * ERFA_DD2R, site.latitude * ERFA_DD2R, site.height,
               itrs) != 0) {
    au[0] = au[1] = au[2] = 0;
    return;
  }
  // Terrestrial to true of date: the Earth's rotation by the apparent sidereal time;
  // then true of date to GCRS: the transposed bias-precession-nutation matrix.
  const double gast = eraGst06a(m.ut1, m.ut1_fraction, m.tt, m.tt_fraction);
  const double c = std::cos(gast), s = std::sin(gast);
  double true_of_date[3] = {(c * itrs[0] - s * itrs[1]) / kMetresPerAu,
                            (s * itrs[0] + c * itrs[1]) / kMetresPerAu, itrs[2] / kMetresPerAu};
  double rnpb[3][3];
  eraPnm06a(m.tt, m.tt_fraction, rnpb);
  eraTrxp(rnpb, true_of_date, au);
}

Place apparent_star(Place icrs, double pmra, double pmdec, double parallax, double rv, double tt,
                    double tt_fraction) {
  const double ra = icrs.ra_hours * kHoursToRadians, dec = icrs.dec_degrees * ERFA_DD2R;
  // ERFA wants the rate of RA itself, not μα·cos δ; at the pole RA has no rate.
  const double cos_dec = std::cos(dec);
  const double pr = cos_dec > 1e-12 ? pmra * ERFA_DMAS2R / cos_dec : 0.0;
  const double pd = pmdec * ERFA_DMAS2R;
  double ri = 0, di = 0, eo = 0;
  // TDB is taken as TT: they differ by under 2 ms.
  eraAtci13(ra, dec, pr, pd, parallax / 1000.0, rv, tt, tt_fraction, &ri, &di, &eo);
  // CIRS to the equinox of date: the equation of the origins (eraAtci13 gives the same
  // value as eraEo06a, from the same IAU 2006/2000A matrix).
  return place_of(ri - eraEo06a(tt, tt_fraction), di);
}

Place icrs_of_apparent(Place apparent, double tt, double tt_fraction) {
  // The equinox of date to the CIRS: add back the equation of the origins.
  const double ri = apparent.ra_hours * kHoursToRadians + eraEo06a(tt, tt_fraction);
  double rc = 0, dc = 0, eo = 0;
  eraAtic13(ri, apparent.dec_degrees * ERFA_DD2R, tt, tt_fraction, &rc, &dc, &eo);
  return place_of(rc, dc);
}

Place apparent_of_gcrs(const double direction[3], double tt, double tt_fraction) {
  double ra = 0, dec = 0;
  double d[3] = {direction[0], direction[1], direction[2]};  // ERFA takes no const
  eraC2s(d, &ra, &dec);
  return apparent_star(place_of(ra, dec), 0, 0, 0, 0, tt, tt_fraction);
}

double local_sidereal_hours(const Site& site, const Moment& m) {
  const double gast = eraGst06a(m.ut1, m.ut1_fraction, m.tt, m.tt_fraction);
  return eraAnp(gast + site.longitude * ERFA_DD2R) / kHoursToRadians;
}

double altitude_degrees(Place apparent, double lst_hours, double latitude) {
  double azimuth = 0, altitude = 0;
  eraHd2ae(hour_angle(apparent, lst_hours), apparent.dec_degrees * ERFA_DD2R, latitude * ERFA_DD2R,
           &azimuth, &altitude);
  return altitude / ERFA_DD2R;
}

Horizontal horizontal(Place apparent, double lst_hours, double latitude) {
  double azimuth = 0, altitude = 0;
  eraHd2ae(hour_angle(apparent, lst_hours), apparent.dec_degrees * ERFA_DD2R, latitude * ERFA_DD2R,
           &azimuth, &altitude);
  return {altitude / ERFA_DD2R, eraAnp(azimuth) / ERFA_DD2R};
}

std::optional<double> hours_to_set(Place apparent, double lst_hours, double latitude,
                                   double altitude) {
  const double c = crossing_cosine(apparent, latitude, altitude);
  if (c <= -1) return std::nullopt;  // stays above
  const double h0 = std::acos(std::min(c, 1.0));
  double to_go = h0 - hour_angle(apparent, lst_hours);
  if (to_go < 0) to_go += ERFA_D2PI;  // below now: the next setting, after it rises
  return to_go / kHoursToRadians / kSiderealRate;
}

std::optional<double> hours_to_rise(Place apparent, double lst_hours, double latitude,
                                    double altitude) {
  const double c = crossing_cosine(apparent, latitude, altitude);
  if (c <= -1 || c >= 1) return std::nullopt;
  const double h0 = std::acos(c);
  double to_go = -h0 - hour_angle(apparent, lst_hours);
  while (to_go < 0) to_go += ERFA_D2PI;
  return to_go / kHoursToRadians / kSiderealRate;
}

double separation_degrees(Place a, Place b) {
  return eraSeps(a.ra_hours * kHoursToRadians, a.dec_degrees * ERFA_DD2R,
                 b.ra_hours * kHoursToRadians, b.dec_degrees * ERFA_DD2R) /
         ERFA_DD2R;
}

}  // namespace puntamov::sky

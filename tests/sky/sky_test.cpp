// The astronomy against published figures: the apparent place of a star (alone and among
// many at one moment), of Venus and
// of the Moon from Meeus' worked examples, the Moon lowered by its parallax from a site,
// the brightness of the Moon and the planets, altitude and azimuth, and nautical dusk
// against the Sun worked with Meeus' own short formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "sky/apparent_frame.h"
#include "sky/bodies.h"
#include "sky/observer.h"
#include "sky/place.h"

namespace puntamov::sky {
namespace {

constexpr double kDegree = std::numbers::pi / 180;

double hms(double h, double m, double s) { return h + m / 60 + s / 3600; }
double dms(double d, double m, double s) {
  return std::copysign(std::abs(d) + m / 60 + s / 3600, d);
}

// Angle between two places, arcseconds (independent of the code under test).
double arcseconds_apart(Place a, Place b) {
  const double ra1 = a.ra_hours * 15 * kDegree, ra2 = b.ra_hours * 15 * kDegree;
  const double d1 = a.dec_degrees * kDegree, d2 = b.dec_degrees * kDegree;
  const double c = std::sin(d1) * std::sin(d2) + std::cos(d1) * std::cos(d2) * std::cos(ra1 - ra2);
  const double x = std::cos(d2) * std::sin(ra1 - ra2);
  const double y = std::cos(d1) * std::sin(d2) - std::sin(d1) * std::cos(d2) * std::cos(ra1 - ra2);
  return std::atan2(std::hypot(x, y), c) / kDegree * 3600;
}

// A two-part Julian date of TT as the functions take it.
struct Tt {
  double jd, fraction;
};
Tt tt_of(double jd) { return {std::floor(jd), jd - std::floor(jd)}; }

constexpr double kGeocentre[3] = {0, 0, 0};

TEST(SkyAccuracy, ThetaPerseiApparentPlace) {
  // Meeus, Astronomical Algorithms 2nd ed., Example 23.a: theta Persei on 2028 Nov 13.19
  // TD (JD 2462088.69), from its J2000 place with proper motion +0.03425 s and -0.0895"
  // a year: apparent 2h46m14.390s +49d21'07.45". Meeus uses the IAU 1980 nutation and a
  // shortened aberration; ERFA the IAU 2006/2000A models: they agree within 0.1".
  const double dec = dms(49, 13, 42.48);
  const double pmra = 0.03425 * 15 * 1000 * std::cos(dec * kDegree);
  const Tt t = tt_of(2462088.69);
  const Place meeus{hms(2, 46, 14.390), dms(49, 21, 7.45)};
  // One star alone, and through the moment's astrometry worked once for many stars.
  const ApparentFrame frame(t.jd, t.fraction);
  for (const Place p :
       {apparent_star({hms(2, 44, 11.986), dec}, pmra, -89.5, 0, 0, t.jd, t.fraction),
        frame.star({hms(2, 44, 11.986), dec}, pmra, -89.5)}) {
    EXPECT_NEAR(p.ra_hours * 3600, meeus.ra_hours * 3600, 0.01);       // seconds of time
    EXPECT_NEAR(p.dec_degrees * 3600, meeus.dec_degrees * 3600, 0.1);  // seconds of arc
  }
}

TEST(SkyAccuracy, TheIcrsPlaceOfAnApparentPlaceUndoesIt) {
  // theta Persei's J2000 place carried to 2028 Nov 13 and back: the same place to far
  // below what a catalogue record holds.
  const Tt t = tt_of(2462088.69);
  const Place j2000{hms(2, 44, 11.986), dms(49, 13, 42.48)};
  const Place apparent = apparent_star(j2000, 0, 0, 0, 0, t.jd, t.fraction);
  EXPECT_GT(arcseconds_apart(apparent, j2000), 1000.0);  // moved: precession and more
  EXPECT_LT(arcseconds_apart(icrs_of_apparent(apparent, t.jd, t.fraction), j2000), 0.001);
}

TEST(SkyAccuracy, VenusApparentPlace) {
  // Meeus Example 33.a: Venus on 1992 Dec 20 at 0h TD, geocentric apparent
  // 21h04m41.454s -18d53'16.84" (from the full VSOP87), 0.910947 au away. The truncated
  // series and the IAU 2000A nutation against Meeus' IAU 1980 one leave a few tenths.
  const Tt t = tt_of(2448976.5);
  const BodyPlace v = body_place(Body::Venus, t.jd, t.fraction, kGeocentre);
  EXPECT_LT(arcseconds_apart(v.apparent, {hms(21, 4, 41.454), dms(-18, 53, 16.84)}), 0.5);
  EXPECT_NEAR(v.distance_au, 0.910947, 0.000002);
}

TEST(SkyAccuracy, PlanetsAgainstPyEphemFrom1950To2100) {
  // Geocentric apparent places of date from Debian's PyEphem 4.1.4 (python3-ephem),
  // an ephemeris of its own over VSOP87, at 0h TT of each date (its UT less its own
  // Delta T), made with:
  //   b.compute(ephem.Date(ut), epoch=ephem.Date(ut)); b.g_ra, b.g_dec
  // where ut = the date's Dublin Julian date less ephem.delta_t(date) / 86400.
  const struct {
    Body body;
    double jd_tt;
    double ra_hours, dec_degrees;
  } cases[] = {
      {Body::Mercury, 2433341.5, 21.4785815, -16.766358},
      {Body::Mercury, 2442608.5, 6.2950897, 22.485001},
      {Body::Mercury, 2451544.5, 18.0812907, -24.378604},
      {Body::Mercury, 2461364.5, 14.4432773, -11.985411},
      {Body::Mercury, 2469936.5, 1.6068056, 6.839547},
      {Body::Mercury, 2479181.5, 12.0557789, -4.453091},
      {Body::Mercury, 2488427.5, 19.3131352, -24.423082},
      {Body::Venus, 2433341.5, 20.3453405, -12.992696},
      {Body::Venus, 2442608.5, 10.3628608, 9.446935},
      {Body::Venus, 2451544.5, 15.9514345, -18.313435},
      {Body::Venus, 2461364.5, 13.4443833, -9.491543},
      {Body::Venus, 2469936.5, 5.3385766, 24.526243},
      {Body::Venus, 2479181.5, 11.2959355, 6.061761},
      {Body::Venus, 2488427.5, 17.0643509, -22.206853},
      {Body::Mars, 2433341.5, 12.6591467, -0.388208},
      {Body::Mars, 2442608.5, 2.5215813, 13.216438},
      {Body::Mars, 2451544.5, 22.0096510, -13.322517},
      {Body::Mars, 2461364.5, 10.0288579, 14.238271},
      {Body::Mars, 2469936.5, 20.5655060, -20.573468},
      {Body::Mars, 2479181.5, 7.8357148, 21.886076},
      {Body::Mars, 2488427.5, 16.4887781, -21.869938},
      {Body::Jupiter, 2433341.5, 21.5332371, -15.326149},
      {Body::Jupiter, 2442608.5, 1.4634448, 7.778612},
      {Body::Jupiter, 2451544.5, 1.5899999, 8.584615},
      {Body::Jupiter, 2461364.5, 9.9122655, 13.505345},
      {Body::Jupiter, 2469936.5, 8.0188338, 21.096145},
      {Body::Jupiter, 2479181.5, 11.5030725, 4.360393},
      {Body::Jupiter, 2488427.5, 14.9089730, -15.558520},
      {Body::Saturn, 2433341.5, 11.2323909, 7.348285},
      {Body::Saturn, 2442608.5, 7.6139641, 21.537415},
      {Body::Saturn, 2451544.5, 2.5850740, 12.615687},
      {Body::Saturn, 2461364.5, 0.5787901, 0.885381},
      {Body::Saturn, 2469936.5, 20.7601715, -18.424184},
      {Body::Saturn, 2479181.5, 16.7211015, -20.753445},
      {Body::Saturn, 2488427.5, 14.3243983, -11.434658},
      {Body::Uranus, 2433341.5, 6.0708082, 23.714287},
      {Body::Uranus, 2442608.5, 13.7707067, -10.410316},
      {Body::Uranus, 2451544.5, 21.1633241, -17.027760},
      {Body::Uranus, 2461364.5, 4.1303464, 20.786139},
      {Body::Uranus, 2469936.5, 11.2041764, 5.980520},
      {Body::Uranus, 2479181.5, 18.8086293, -23.351086},
      {Body::Uranus, 2488427.5, 1.3553245, 7.911918},
      {Body::Neptune, 2433341.5, 13.0808778, -5.124699},
      {Body::Neptune, 2442608.5, 16.5304580, -20.289397},
      {Body::Neptune, 2451544.5, 20.3609866, -19.217153},
      {Body::Neptune, 2461364.5, 0.1449802, -0.588960},
      {Body::Neptune, 2469936.5, 3.5765726, 17.531903},
      {Body::Neptune, 2479181.5, 7.6840850, 20.788876},
      {Body::Neptune, 2488427.5, 11.3850520, 5.075475},
  };
  for (const auto& c : cases) {
    const Tt t = tt_of(c.jd_tt);
    const BodyPlace p = body_place(c.body, t.jd, t.fraction, kGeocentre);
    EXPECT_LT(arcseconds_apart(p.apparent, {c.ra_hours, c.dec_degrees}), 3.0)
        << body_name(c.body) << " at JD " << c.jd_tt;
  }
}

TEST(SkyAccuracy, MoonApparentPlace) {
  // Meeus Example 47.a: the Moon on 1992 Apr 12 at 0h TD, geocentric apparent
  // RA 134.688470 and DEC 13.768368 degrees, 368409.7 km away. eraMoon98 follows the
  // same shortened ELP-2000/82 series: within a few arcseconds.
  const Tt t = tt_of(2448724.5);
  const BodyPlace m = body_place(Body::Moon, t.jd, t.fraction, kGeocentre);
  EXPECT_LT(arcseconds_apart(m.apparent, {134.688470 / 15, 13.768368}), 3.0);
  EXPECT_NEAR(m.distance_au * 149597870.7, 368409.7, 5.0);
}

TEST(SkyAccuracy, MoonFromTheSiteIsLoweredByItsParallax) {
  // Seen from a site the Moon stands lower than from the Earth's centre by its
  // horizontal parallax times the sine of its zenith distance: nothing at the zenith,
  // 49' 60 degrees from it at the distance of 1992 Apr 12. Within the Earth's
  // flattening (the site's zenith is up to 0.19 degree off the geocentric one) and 20".
  const Tt t = tt_of(2448724.5);
  Moment m;
  m.tt = t.jd, m.tt_fraction = t.fraction;
  m.ut1 = t.jd, m.ut1_fraction = t.fraction - 59.0 / 86400;  // TT - UT1 in 1992
  const BodyPlace geocentric = body_place(Body::Moon, t.jd, t.fraction, kGeocentre);
  // Sites on the meridian that holds the Moon now.
  const double lst0 = local_sidereal_hours({0, 0, 0}, m);
  const double longitude = std::remainder((geocentric.apparent.ra_hours - lst0) * 15, 360.0);
  const double hp = std::asin(6378.137 / (geocentric.distance_au * 149597870.7)) / kDegree;
  const double dec = geocentric.apparent.dec_degrees;
  struct Case {
    double latitude, lowered_degrees;
  } cases[] = {
      {dec, 0.0}, {dec + 60, hp * std::sin(60 * kDegree)}, {dec - 45, hp * std::sin(45 * kDegree)}};
  for (const Case& c : cases) {
    const Site site{c.latitude, longitude, 0};
    double observer[3];
    site_in_gcrs(site, m, observer);
    const BodyPlace top = body_place(Body::Moon, t.jd, t.fraction, observer);
    const double lst = local_sidereal_hours(site, m);
    const double lowered = altitude_degrees(geocentric.apparent, lst, c.latitude) -
                           altitude_degrees(top.apparent, lst, c.latitude);
    EXPECT_NEAR(lowered * 3600, c.lowered_degrees * 3600, 0.0034 * hp * 3600 + 20)
        << "latitude " << c.latitude;
  }
}

TEST(SkyAccuracy, MagnitudesOfTheMoonAndThePlanets) {
  // The full Moon at its mean distance is -12.7 and a quarter Moon about -10 (Allen,
  // Astrophysical Quantities).
  const double moon = 384400 / 149597870.7;
  EXPECT_NEAR(body_magnitude(Body::Moon, 1.0, moon, 0), -12.7, 0.1);
  EXPECT_NEAR(body_magnitude(Body::Moon, 1.0, moon, 90), -10.1, 0.3);
  // Every body: twice as far from the observer is 5 log 2 = 1.505 fainter, and a larger
  // phase angle fainter still (within the phase angles each shows from the Earth).
  struct Case {
    Body body;
    double r, delta, phase;
  } cases[] = {{Body::Mercury, 0.4, 1.0, 60}, {Body::Venus, 0.72, 0.6, 90},
               {Body::Mars, 1.5, 1.0, 30},    {Body::Jupiter, 5.2, 5.0, 9},
               {Body::Saturn, 9.5, 9.0, 5},   {Body::Uranus, 19.2, 19.0, 2},
               {Body::Moon, 1.0, moon, 60}};
  for (const Case& c : cases) {
    const double v = body_magnitude(c.body, c.r, c.delta, c.phase);
    EXPECT_NEAR(body_magnitude(c.body, c.r, 2 * c.delta, c.phase) - v, 1.505, 0.001)
        << body_name(c.body);
    EXPECT_GT(v, body_magnitude(c.body, c.r, c.delta, c.phase / 2)) << body_name(c.body);
  }
  // Saturn's rings wide open (26 degrees) add about 0.9 magnitude to the ball alone.
  EXPECT_NEAR(
      body_magnitude(Body::Saturn, 9.5, 8.5, 0, 0) - body_magnitude(Body::Saturn, 9.5, 8.5, 0, 26),
      0.9, 0.1);
}

TEST(SkyHorizon, AltitudeAndAzimuthOfTheWorkedExample) {
  // Meeus Example 13.b: Venus at 23h09m16.641s -6d43'11.61" seen from Washington
  // (38d55'17" N, 77d03'56" W) when Greenwich apparent sidereal time is 8h34m56.853s:
  // altitude 15.1249, azimuth 68.0337 from the south through the west (248.0337 from
  // the north through the east).
  const double lst = hms(8, 34, 56.853) - dms(77, 3, 56) / 15;
  const Horizontal h = horizontal({hms(23, 9, 16.641), dms(-6, 43, 11.61)}, lst, dms(38, 55, 17));
  EXPECT_NEAR(h.altitude, 15.1249, 0.0001);
  EXPECT_NEAR(h.azimuth, 248.0337, 0.0002);
  // The cardinal points: on the meridian south of the zenith is 180, north of it 0; an
  // hour angle of 6h at the equator is due west on the horizon, -6h due east.
  struct Case {
    Place place;
    double lst, latitude, altitude, azimuth;
  } cases[] = {{{6, 20}, 6, 45, 65, 180},
               {{6, 70}, 6, 45, 65, 0},
               {{0, 0}, 6, 0, 0, 270},
               {{12, 0}, 6, 0, 0, 90},
               {{18, -10}, 6, -30, -50, 180}};
  for (const Case& c : cases) {
    const Horizontal x = horizontal(c.place, c.lst, c.latitude);
    EXPECT_NEAR(x.altitude, c.altitude, 1e-9) << c.place.ra_hours << ' ' << c.place.dec_degrees;
    EXPECT_NEAR(std::remainder(x.azimuth - c.azimuth, 360.0), 0, 1e-7)
        << c.place.ra_hours << ' ' << c.place.dec_degrees;
    EXPECT_GE(x.azimuth, 0);
    EXPECT_LT(x.azimuth, 360);
  }
}

// The Sun's altitude worked apart from ERFA: Meeus' low-accuracy Sun (chapter 25,
// 0.01 degree), his mean sidereal time (12.4) and the spherical triangle.
double meeus_sun_altitude(double unix_seconds, const Site& site) {
  const double jd = 2440587.5 + unix_seconds / 86400;
  const double t = (jd + 69.184 / 86400 - 2451545) / 36525;
  const double l0 = 280.46646 + 36000.76983 * t + 0.0003032 * t * t;
  const double m = (357.52911 + 35999.05029 * t - 0.0001537 * t * t) * kDegree;
  const double c = (1.914602 - 0.004817 * t - 0.000014 * t * t) * std::sin(m) +
                   (0.019993 - 0.000101 * t) * std::sin(2 * m) + 0.000289 * std::sin(3 * m);
  const double omega = (125.04 - 1934.136 * t) * kDegree;
  const double lambda = (l0 + c - 0.00569 - 0.00478 * std::sin(omega)) * kDegree;
  const double epsilon = (23.4392911 - 0.0130042 * t + 0.00256 * std::cos(omega)) * kDegree;
  const double ra = std::atan2(std::cos(epsilon) * std::sin(lambda), std::cos(lambda));
  const double dec = std::asin(std::sin(epsilon) * std::sin(lambda));
  const double gmst = 280.46061837 + 360.98564736629 * (jd - 2451545) + 0.000387933 * t * t;
  const double h = (gmst + site.longitude) * kDegree - ra;
  const double phi = site.latitude * kDegree;
  return std::asin(std::sin(phi) * std::sin(dec) + std::cos(phi) * std::cos(dec) * std::cos(h)) /
         kDegree;
}

// The first time after `from` at which that Sun sinks through `altitude`: minute by
// minute, then halved down to a second. Nothing within `days`.
std::optional<double> meeus_sinking(double from, const Site& site, double altitude, double days) {
  double before = meeus_sun_altitude(from, site);
  for (double t = from + 60; t <= from + days * 86400; t += 60) {
    const double now = meeus_sun_altitude(t, site);
    if (before >= altitude && now < altitude) {
      double a = t - 60, b = t;
      while (b - a > 1) {
        const double mid = (a + b) / 2;
        (meeus_sun_altitude(mid, site) >= altitude ? a : b) = mid;
      }
      return (a + b) / 2;
    }
    before = now;
  }
  return std::nullopt;
}

TEST(SkyTwilight, NauticalDuskAgainstTheSunWorkedApart) {
  constexpr double kNewYear = 1798761600;  // 2027-01-01 00:00 UTC
  struct Case {
    const char* what;
    Site site;
    double from;  // Unix seconds
    double days;
    double after_hours;  // roughly when it comes, or 0 for none
  } cases[] = {
      {"Turin at noon: the same evening", {45.07, 7.69, 240}, kNewYear + 12 * 3600, 370, 5},
      {"Turin after dusk: the next evening", {45.07, 7.69, 240}, kNewYear + 20 * 3600, 370, 21},
      {"Sydney in its summer", {-33.87, 151.21, 40}, kNewYear - 7 * 86400, 370, 10},
      {"Quito, on the equator", {-0.18, -78.47, 2850}, kNewYear + 80 * 86400 + 12 * 3600, 370, 12},
      {"Tromso in June: no dark until August",
       {69.65, 18.96, 0},
       kNewYear + 151 * 86400,
       370,
       80 * 24},
      {"Tromso in June, a month: none", {69.65, 18.96, 0}, kNewYear + 151 * 86400, 30, 0},
      // Near the pole the Sun climbs a few degrees a week and swings half a degree a day:
      // in February its daily swing first takes it back below -12.
      {"near the pole in winter: the first swing in February",
       {89.5, 0, 0},
       kNewYear,
       370,
       47 * 24},
      {"the south pole: the Sun sinks with the season, in April",
       {-90, 0, 0},
       kNewYear,
       370,
       110 * 24},
  };
  for (const Case& c : cases) {
    const std::optional<double> expected = meeus_sinking(c.from, c.site, -12, c.days);
    const std::optional<Moment> dusk =
        next_sun_sinking(c.site, moment_of_unix(c.from), -12, c.days);
    ASSERT_EQ(dusk.has_value(), expected.has_value()) << c.what;
    ASSERT_EQ(expected.has_value(), c.after_hours > 0) << c.what;
    if (!dusk) continue;
    EXPECT_NEAR((*expected - c.from) / 3600, c.after_hours, c.after_hours / 4) << c.what;
    const double unix = (dusk->ut1 - 2440587.5 + dusk->ut1_fraction) * 86400;
    // Near the pole the Sun sinks a few degrees a day: a hundredth of a degree of the
    // short formulas is minutes there.
    const double minutes = std::abs(c.site.latitude) > 80 ? 20 : 2;
    EXPECT_NEAR(unix / 60, *expected / 60, minutes) << c.what;
  }
  // Worked by hand for Turin on New Year's Day 2027: the Sun at -23.0, on the meridian
  // at 11:33 UTC (the equation of time -3.5 minutes), cos H = (sin -12 - sin 45.07
  // sin -23.0) / (cos 45.07 cos 23.0) = 0.105, H = 84.0 degrees = 5h36m: 17:09 UTC.
  const auto turin =
      next_sun_sinking({45.07, 7.69, 240}, moment_of_unix(kNewYear + 12 * 3600), -12);
  ASSERT_TRUE(turin);
  const double hour = ((turin->ut1 - 2440587.5 + turin->ut1_fraction) * 86400 - kNewYear) / 3600;
  EXPECT_NEAR(hour, 17 + 9.0 / 60, 3.0 / 60);
}

TEST(SkyTwilight, DuskAtAndNearThePolesAgainstPyEphem) {
  // At and near a pole the Sun sinks with the season, its daily swing a few tenths of a
  // degree at most: the first moment its centre sinks through -12 degrees, from
  // Debian's PyEphem 4.1.4 (pressure 0, the Sun's centre, stepped by the minute and
  // halved to a second; its Sun is topocentric: 9" of parallax is minutes here).
  const struct {
    const char* what;
    Site site;
    double from;  // Unix seconds
    double dusk;  // PyEphem's, Unix seconds
  } cases[] = {
      {"the South Pole station, from New Year 2027 (2027-04-21 20:24:55 UTC)",
       {-89.9975, -45, 2835},
       1798761600,
       1808339095},
      {"0.05 degrees from the south pole (2027-04-21 19:14:23 UTC)",
       {-89.95, 0, 0},
       1798761600,
       1808334862},
      {"0.05 degrees from the north pole, from 2027-05-31 (2027-10-25 00:28:50 UTC)",
       {89.95, 0, 0},
       1811721600,
       1824424130},
  };
  for (const auto& c : cases) {
    const std::optional<Moment> dusk = next_sun_sinking(c.site, moment_of_unix(c.from), -12);
    ASSERT_TRUE(dusk) << c.what;
    const double unix = (dusk->ut1 - 2440587.5 + dusk->ut1_fraction) * 86400;
    EXPECT_NEAR(unix / 60, c.dusk / 60, 20) << c.what;
  }
  // Exactly at the pole the formula of the hour angle has no answer; the search has.
  EXPECT_TRUE(next_sun_sinking({-90, 0, 0}, moment_of_unix(1798761600), -12));
}

}  // namespace
}  // namespace puntamov::sky

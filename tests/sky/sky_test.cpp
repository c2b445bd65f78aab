// The astronomy against published figures: the apparent place of a star, of Venus and
// of the Moon from Meeus' worked examples, the Moon lowered by its parallax from a site,
// the brightness of the Moon and the planets.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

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
  const Place p = apparent_star({hms(2, 44, 11.986), dec}, pmra, -89.5, 0, 0, t.jd, t.fraction);
  const Place meeus{hms(2, 46, 14.390), dms(49, 21, 7.45)};
  EXPECT_NEAR(p.ra_hours * 3600, meeus.ra_hours * 3600, 0.01);       // seconds of time
  EXPECT_NEAR(p.dec_degrees * 3600, meeus.dec_degrees * 3600, 0.1);  // seconds of arc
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

TEST(SkyAccuracy, AltitudeAndAzimuthOfMeeus13b) {
  // Meeus Example 13.b: Venus from the US Naval Observatory (38d55'17" N, 77d03'56" W)
  // at apparent sidereal time 8h34m56.853s in Greenwich: azimuth 68.0337 degrees from the
  // south (248.0337 from the north), altitude 15.1249, worked to four decimals from an
  // hour angle rounded to six: within 0.0002 degrees (under 1").
  const Place venus{hms(23, 9, 16.641), dms(-6, 43, 11.61)};
  const double lst = hms(8, 34, 56.853) - dms(77, 3, 56) / 15;
  const double latitude = dms(38, 55, 17);
  EXPECT_NEAR(azimuth_degrees(venus, lst, latitude), 248.0337, 0.0002);
  EXPECT_NEAR(altitude_degrees(venus, lst, latitude), 15.1249, 0.0002);
}

TEST(SkyAccuracy, VenusApparentPlace) {
  // Meeus Example 33.a: Venus on 1992 Dec 20 at 0h TD, geocentric apparent
  // 21h04m41.454s -18d53'16.84" (from the full VSOP87). eraPlan94 holds Venus' longitude
  // within 5" over 1800-2050; seen from the Earth at 0.91 au that is under 5".
  const Tt t = tt_of(2448976.5);
  const BodyPlace v = body_place(Body::Venus, t.jd, t.fraction, kGeocentre);
  EXPECT_LT(arcseconds_apart(v.apparent, {hms(21, 4, 41.454), dms(-18, 53, 16.84)}), 5.0);
  // Meeus' distance there is 0.910947 au.
  EXPECT_NEAR(v.distance_au, 0.910947, 0.00002);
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

}  // namespace
}  // namespace puntamov::sky

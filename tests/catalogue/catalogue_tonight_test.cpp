// Tonight's sky against published figures: the apparent place of a star, of Venus and
// of the Moon from Meeus' worked examples, the Moon's brightness at full; then which
// objects a site sees and in which order they set, against a case worked by hand; the
// constellations of well-known places; the values the command line takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "catalogue/constellations.h"
#include "catalogue/planets.h"
#include "catalogue/tonight.h"
#include "catalogue/tonight_sky.h"

namespace puntamov::catalogue {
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

TEST(TonightAccuracy, ThetaPerseiApparentPlace) {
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

TEST(TonightAccuracy, VenusApparentPlace) {
  // Meeus Example 33.a: Venus on 1992 Dec 20 at 0h TD, geocentric apparent
  // 21h04m41.454s -18d53'16.84" (from the full VSOP87). eraPlan94 holds Venus' longitude
  // within 5" over 1800-2050; seen from the Earth at 0.91 au that is under 5".
  const Tt t = tt_of(2448976.5);
  const BodyPlace v = body_place(Body::Venus, t.jd, t.fraction, kGeocentre);
  EXPECT_LT(arcseconds_apart(v.apparent, {hms(21, 4, 41.454), dms(-18, 53, 16.84)}), 5.0);
  // Meeus' distance there is 0.910947 au.
  EXPECT_NEAR(v.distance_au, 0.910947, 0.00002);
}

TEST(TonightAccuracy, MoonApparentPlace) {
  // Meeus Example 47.a: the Moon on 1992 Apr 12 at 0h TD, geocentric apparent
  // RA 134.688470 and DEC 13.768368 degrees, 368409.7 km away. eraMoon98 follows the
  // same shortened ELP-2000/82 series: within a few arcseconds.
  const Tt t = tt_of(2448724.5);
  const BodyPlace m = body_place(Body::Moon, t.jd, t.fraction, kGeocentre);
  EXPECT_LT(arcseconds_apart(m.apparent, {134.688470 / 15, 13.768368}), 3.0);
  EXPECT_NEAR(m.distance_au * 149597870.7, 368409.7, 5.0);
}

TEST(TonightAccuracy, MoonFromTheSiteIsLoweredByItsParallax) {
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

TEST(TonightAccuracy, MagnitudesOfTheMoonAndThePlanets) {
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

Constellations bundled_bounds() {
  Constellations b;
  std::ifstream in(std::string(PUNTAMOV_SOURCE_DIR) + "/data/constellation-bounds.csv");
  EXPECT_TRUE(in.good());
  const auto error = Constellations::read(in, b);
  EXPECT_FALSE(error) << error->line << ": " << error->message;
  return b;
}

TEST(TonightConstellations, WellKnownPlaces) {
  const Constellations b = bundled_bounds();
  struct Case {
    const char* what;
    Place j2000;
    const char* constellation;
  } cases[] = {
      {"Betelgeuse", {hms(5, 55, 10.3), dms(7, 24, 25)}, "Ori"},
      {"Polaris", {hms(2, 31, 49.1), dms(89, 15, 51)}, "UMi"},
      {"north celestial pole", {0, 90}, "UMi"},
      {"sigma Octantis", {hms(21, 8, 46.9), dms(-88, 57, 23)}, "Oct"},
      {"south celestial pole", {12, -90}, "Oct"},
      {"Sirius", {hms(6, 45, 8.9), dms(-16, 42, 58)}, "CMa"},
      {"Alpheratz (RA near 0h)", {hms(0, 8, 23.3), dms(29, 5, 26)}, "And"},
      {"Denebola (RA near 12h)", {hms(11, 49, 3.6), dms(14, 34, 19)}, "Leo"},
      {"alpha Crucis", {hms(12, 26, 35.9), dms(-63, 5, 57)}, "Cru"},
      {"Unukalhai, Serpens Caput", {hms(15, 44, 16.1), dms(6, 25, 32)}, "Ser"},
      {"eta Serpentis, Serpens Cauda", {hms(18, 21, 18.6), dms(-2, 53, 56)}, "Ser"},
      {"Venus of 1992 Dec 20 (Meeus 33.a)", {hms(21, 4, 41.5), dms(-18, 53, 17)}, "Cap"},
      {"the Moon of 1992 Apr 12 (Meeus 47.a)", {134.688 / 15, 13.768}, "Cnc"},
  };
  for (const Case& c : cases) EXPECT_EQ(b.of(c.j2000), c.constellation) << c.what;
}

TEST(TonightConstellations, TheBoundariesPartTheWholeSky) {
  // Every place of a grid over the sky (a degree apart, off the boundaries' round
  // numbers) lies in exactly one constellation, and all 88 are met.
  const Constellations b = bundled_bounds();
  std::set<std::string> met;
  long faults = 0;
  for (double dec = -89.5 + 0.0123; dec < 90; dec += 1) {
    for (double ra = 0.0321; ra < 360; ra += 1) {
      const std::vector<std::string> n = b.holding({ra / 15, dec});
      if (n.size() != 1 && ++faults <= 5)
        ADD_FAILURE() << "RA " << ra << " DEC " << dec << ": " << n.size() << " constellations "
                      << (n.empty() ? "" : n[0]) << (n.size() > 1 ? n[1] : "");
      met.insert(n.begin(), n.end());
    }
  }
  EXPECT_EQ(faults, 0);
  EXPECT_EQ(met.size(), 88u);
}

TEST(TonightConstellations, TheBundledMessierObjects) {
  // All 110, numbered in order, named "M<n>" and a short name within the record's 12
  // characters, each in a constellation; a few whose constellations every atlas gives.
  std::ifstream in(std::string(PUNTAMOV_SOURCE_DIR) + "/data/messier.csv");
  std::vector<CsvStar> messier;
  const auto error = read_star_csv(in, [&](const CsvStar& s) { messier.push_back(s); });
  ASSERT_FALSE(error) << error->line << ": " << error->message;
  ASSERT_EQ(messier.size(), 110u);
  const Constellations b = bundled_bounds();
  std::map<int, std::string> constellation;
  for (std::size_t i = 0; i < messier.size(); ++i) {
    const CsvStar& m = messier[i];
    const std::string prefix = "M" + std::to_string(i + 1);
    EXPECT_EQ(m.number, static_cast<int>(i + 1));
    EXPECT_TRUE(m.name == prefix || m.name.rfind(prefix + " ", 0) == 0) << m.name;
    EXPECT_LE(m.name.size(), 12u) << m.name;
    EXPECT_TRUE(m.magnitude) << m.name;
    constellation[static_cast<int>(i + 1)] = b.of(m.place);
  }
  const std::map<int, std::string> known = {{1, "Tau"},  {13, "Her"}, {31, "And"}, {42, "Ori"},
                                            {44, "Cnc"}, {45, "Tau"}, {51, "CVn"}, {57, "Lyr"},
                                            {81, "UMa"}, {104, "Vir"}};
  for (const auto& [n, c] : known) EXPECT_EQ(constellation[n], c) << "M" << n;
  EXPECT_EQ(messier[41].name, "M42 Orione");
}

TEST(TonightConstellations, AFaultyTableIsRefusedWithItsLine) {
  const std::string header = "constellation,part,ra_deg,dec\n";
  const std::string ring = "Ori,1,80,0\nOri,1,90,0\nOri,1,90,10\nOri,1,80,0\n";
  struct Case {
    std::string table;
    long line;  // 0: good
  } cases[] = {
      {header + ring, 0},
      {"name,ra,dec\n" + ring, 1},
      {header, 1},
      {header + "Ori,1,80\n", 2},
      {header + "Ori,1,360,0\n", 2},
      {header + "Ori,1,80,91\n", 2},
      {header + "Ori,1,x,0\n", 2},
      {header + "Orion,1,80,0\n", 2},
      {header + "Ori,1,80,0\nOri,1,90,0\n", 3},                           // a ring of two corners
      {header + "Ori,1,80,0\nOri,1,90,0\nOri,1,90,10\nOri,1,80,1\n", 5},  // not closed
  };
  for (const Case& c : cases) {
    std::istringstream in(c.table);
    Constellations b;
    const auto error = Constellations::read(in, b);
    EXPECT_EQ(error ? error->line : 0, c.line) << c.table;
    if (!error) {
      EXPECT_EQ(b.of({87 / 15.0, 3}), "Ori");
      EXPECT_EQ(b.of({85 / 15.0, 15}), "");
    }
  }
}

// Hand-worked sky: a site at 45N on the Greenwich meridian on 2000 Jan 1 at 21:00 UT,
// where the Sun has set and reaches -6 degrees again near 07:05 next morning (10 hours
// on). Mean sidereal time 18.697374558 + 24.06570982441908 (JD - 2451545) hours gives
// 3.72201 h. At J2000 the apparent places differ from these catalogue places by under
// 30", which moves no altitude here by more than 0.01 degree.
constexpr double kLst = 3.72201;

CsvStar star(const char* name, double ra_hours, double dec, double mag) {
  CsvStar s;
  s.name = name;
  s.constellation = "Tst";
  s.place = {std::fmod(ra_hours + 24, 24), dec};
  s.magnitude = mag;
  return s;
}

// Altitude and setting at 15 degrees, worked out with the formulas of spherical
// astronomy: sin h = sin phi sin dec + cos phi cos dec cos H, and
// cos H0 = (sin 15 - sin phi sin dec) / (cos phi cos dec), hours = (H0 - H) / 1.0027379.
const std::vector<CsvStar> kHandSky = {
    star("Meridian20", kLst, -25, 4.0),       // H 0: altitude 20; H0 1.969 h: sets in 1.96 h
    star("Meridian10", kLst, -35, 4.0),       // H 0: altitude 10
    star("West", kLst - 4, 0, 4.0),           // H +4 h: altitude 20.7; H0 4.569 h: 0.57 h
    star("East", kLst + 4, 0, 4.0),           // H -4 h: altitude 20.7; sets in 8.55 h
    star("Late", kLst + 6, 40, 2.0),          // H -6 h: altitude 27.0; H0 7.412 h: 13.37 h
    star("Circumpolar", kLst + 12, 80, 3.0),  // lowest altitude 35: never sets
    star("South", kLst, -60, 1.0),            // never rises
};

TonightOptions hand_options() {
  TonightOptions o;
  o.site = {45, 0, 0};
  o.at = moment_of_unix(946760400);  // 2000-01-01 21:00 UTC
  o.messier = o.planets = o.moon = false;
  return o;
}

std::vector<std::string> names(const Tonight& t) {
  std::vector<std::string> n;
  for (const TonightObject& o : t.up) n.push_back(o.name);
  return n;
}

TEST(TonightSelection, AltitudeFilterAndSettingOrderWorkedByHand) {
  const Constellations none;
  struct Case {
    const char* what;
    double min_altitude;
    std::optional<double> max_magnitude;
    std::vector<std::string> up;
    long below;
  } cases[] = {
      {"at 15 degrees: soonest setting first, then what stays up until dawn, brightest first",
       15,
       std::nullopt,
       {"West", "Meridian20", "East", "Late", "Circumpolar"},
       2},
      // Setting at 5 degrees: West in 1.52 h, Meridian10 2.11 h, Meridian20 3.52 h, East
      // 9.51 h; Late in 14.8 h, after dawn.
      {"at 5 degrees the star 10 degrees up on the meridian is in",
       5,
       std::nullopt,
       {"West", "Meridian10", "Meridian20", "East", "Late", "Circumpolar"},
       1},
      {"at 25 degrees only the high ones", 25, std::nullopt, {"Late", "Circumpolar"}, 5},
      {"fainter than 3.5 left out, and not counted below", 15, 3.5, {"Late", "Circumpolar"}, 1},
  };
  for (const Case& c : cases) {
    TonightOptions o = hand_options();
    o.min_altitude = c.min_altitude;
    o.max_magnitude = c.max_magnitude;
    const Tonight t = tonight_sky(kHandSky, {}, none, o);
    EXPECT_EQ(names(t), c.up) << c.what;
    EXPECT_EQ(t.below, c.below) << c.what;
  }

  const Tonight t = tonight_sky(kHandSky, {}, none, hand_options());
  EXPECT_NEAR(t.hours_to_dawn, 10.1, 0.2);
  EXPECT_LT(t.sun_altitude, -6);
  struct Expected {
    const char* name;
    double altitude, hours_to_set;
  } expected[] = {{"West", 20.70, 0.567},
                  {"Meridian20", 20.0, 1.964},
                  {"East", 20.70, 8.546},
                  {"Late", 27.04, 13.37}};
  for (const Expected& e : expected) {
    const auto o = std::find_if(t.up.begin(), t.up.end(),
                                [&](const TonightObject& x) { return x.name == e.name; });
    ASSERT_NE(o, t.up.end()) << e.name;
    EXPECT_NEAR(o->altitude, e.altitude, 0.02) << e.name;
    ASSERT_TRUE(o->hours_to_set) << e.name;
    EXPECT_NEAR(*o->hours_to_set, e.hours_to_set, 0.01) << e.name;
  }
  EXPECT_FALSE(t.up.back().hours_to_set);  // Circumpolar
  // Records in that order, numbered from 1.
  ASSERT_EQ(t.records.size(), 5 * 40u);
  EXPECT_EQ(t.records.substr(0, 16), "West        001 ");
  EXPECT_EQ(t.records.substr(4 * 40, 16), "Circumpolar 005 ");
}

TEST(TonightSelection, VenusSetsWhenTheWorkedExampleSaysSo) {
  // Meeus Example 15.a: Venus from Boston (42.3333 N, 71.0833 W) on 1988 March 20 sets
  // at 2h55m UT, taking h0 = -0.5667 degree (the standard refraction at the horizon).
  // A body moves among the stars while it sinks: its setting is looked up again where it
  // stands then. Meeus' figure is rounded to the minute.
  const Constellations none;
  TonightOptions o;
  o.site = {42.3333, -71.0833, 0};
  o.at = moment_of_unix(574819200);  // 1988-03-20 00:00 UTC
  o.min_altitude = -0.5667;
  o.sun_distance = 0;
  o.stars = o.messier = o.moon = false;
  const Tonight t = tonight_sky({}, {}, none, o);
  const auto venus = std::find_if(t.up.begin(), t.up.end(),
                                  [](const TonightObject& x) { return x.name == "Venere"; });
  ASSERT_NE(venus, t.up.end());
  ASSERT_TRUE(venus->hours_to_set);
  EXPECT_NEAR(*venus->hours_to_set * 60, 2 * 60 + 55, 1.0);
}

TEST(TonightSelection, NothingNearTheSun) {
  // Noon at Greenwich on the solstice of 2000: the Sun is on the meridian at RA 6h,
  // DEC +23.44, 68.4 degrees up from 45N. A star a degree from it is always left out,
  // one 28 degrees away only when the distance asked for is larger.
  const Constellations none;
  const std::vector<CsvStar> sky = {star("NearSun", 6.0, 22.5, 1.0),
                                    star("FarFromSun", 6.0, -5.0, 1.0)};
  struct Case {
    double sun_distance;
    std::vector<std::string> up;
    long near_sun;
  } cases[] = {{15, {"FarFromSun"}, 1}, {30, {}, 2}, {0.5, {"FarFromSun", "NearSun"}, 0}};
  for (const Case& c : cases) {
    TonightOptions o = hand_options();
    o.at = moment_of_unix(961588800);  // 2000-06-21 12:00 UTC
    o.sun_distance = c.sun_distance;
    const Tonight t = tonight_sky(sky, {}, none, o);
    EXPECT_EQ(names(t), c.up) << c.sun_distance;
    EXPECT_EQ(t.near_sun, c.near_sun) << c.sun_distance;
    EXPECT_NEAR(t.sun_altitude, 68.4, 0.2);
    EXPECT_NE(summary_line(t, o, 961588800).find("; the Sun is at 68.4°, the sky is not dark"),
              std::string::npos);
  }
}

TEST(TonightValues, SitesAsTheCommandLineGivesThem) {
  struct Case {
    const char* text;
    std::optional<Site> site;
  } cases[] = {
      {"45.07,7.69", Site{45.07, 7.69, 0}},
      {"45.07,7.69,240", Site{45.07, 7.69, 240}},
      {"-33.9,-70.7,+500", Site{-33.9, -70.7, 500}},
      {"90,180", Site{90, 180, 0}},
      {"90.5,7", std::nullopt},
      {"45,181", std::nullopt},
      {"45,7,20000", std::nullopt},
      {"45", std::nullopt},
      {"45,7,1,2", std::nullopt},
      {"45N,7E", std::nullopt},
      {"", std::nullopt},
      {"45,,7", std::nullopt},
      {"nan,7", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto s = parse_site(c.text);
    ASSERT_EQ(s.has_value(), c.site.has_value()) << c.text;
    if (!s) continue;
    EXPECT_EQ(s->latitude, c.site->latitude) << c.text;
    EXPECT_EQ(s->longitude, c.site->longitude) << c.text;
    EXPECT_EQ(s->height, c.site->height) << c.text;
  }
  EXPECT_EQ(site_text({45.07, 7.69, 0}), "45.07N 7.69E");
  EXPECT_EQ(site_text({-33.9, -70.7, 0}), "33.90S 70.70W");
  EXPECT_EQ(site_file_text({45.07, 7.69, 240}), "45.0700,7.6900,240");
}

TEST(TonightValues, TimesAsTheCommandLineGivesThem) {
  // 2026-12-25 20:00 UTC is 1798228800 Unix seconds.
  constexpr double k = 1798228800;
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);  // Rome, without the zone database
  ::tzset();
  struct Case {
    const char* text;
    std::optional<double> seconds;
  } cases[] = {
      {"2026-12-25T21:00", k},  // local time, CET
      {"2026-12-25 21:00", k},
      {"2026-12-25T21:00:30", k + 30},
      {"2026-12-25T20:00Z", k},
      {"2026-12-25T21:00+01:00", k},
      {"2026-12-25T21:00+0100", k},
      {"2026-12-25T15:00-05", k},
      {"2026-07-25T21:00", k - 153 * 86400.0 - 3600},  // summer time, CEST
      {"2028-02-29T12:00Z", 1835438400},
      {"2026-02-29T12:00", std::nullopt},
      {"2026-13-01T00:00", std::nullopt},
      {"2026-12-25T24:00", std::nullopt},
      {"2026-12-25T21:60", std::nullopt},
      {"2026-12-25", std::nullopt},
      {"21:00", std::nullopt},
      {"2026-12-25T21:00+1", std::nullopt},
      {"2026-12-25T21:00 CET", std::nullopt},
      {"1899-12-31T23:00Z", std::nullopt},
      {"tomorrow", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto t = parse_civil_time(c.text);
    ASSERT_EQ(t.has_value(), c.seconds.has_value()) << c.text;
    if (t) {
      EXPECT_EQ(*t, *c.seconds) << c.text;
    }
  }

  // The summary line in its exact form, its time in the same local time.
  Tonight t;
  t.up.resize(142);
  t.below = 38;
  t.sun_altitude = -40;
  TonightOptions o;
  o.site = {45.07, 7.69, 240};
  EXPECT_EQ(summary_line(t, o, k),
            "142 objects above 15° at 2026-12-25 21:00 CET from 45.07N 7.69E, 38 left out below");
  ::unsetenv("TZ");
  ::tzset();
}

TEST(TonightValues, OnlySets) {
  struct Case {
    const char* text;
    bool ok, stars, messier, planets, moon;
  } cases[] = {
      {"stars", true, true, false, false, false},
      {"planets,moon", true, false, false, true, true},
      {"moon,messier,stars,planets", true, true, true, true, true},
      {"stars,comets", false, false, false, false, false},
      {"", false, false, false, false, false},
      {"stars,", false, false, false, false, false},
      {"Stars", false, false, false, false, false},
  };
  for (const Case& c : cases) {
    const auto o = parse_only(c.text, TonightOptions{});
    ASSERT_EQ(o.has_value(), c.ok) << c.text;
    if (!o) continue;
    EXPECT_EQ(o->stars, c.stars) << c.text;
    EXPECT_EQ(o->messier, c.messier) << c.text;
    EXPECT_EQ(o->planets, c.planets) << c.text;
    EXPECT_EQ(o->moon, c.moon) << c.text;
  }
}

}  // namespace
}  // namespace puntamov::catalogue

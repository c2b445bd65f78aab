// Which objects a site sees tonight and in which order they set, against a case worked
// by hand; the constellations of well-known places; the values the command line takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "almanac/constellations.h"
#include "almanac/site_file.h"
#include "almanac/tonight.h"
#include "almanac/when.h"
#include "catalogue/tonight_command.h"
#include "sky/bodies.h"
#include "sky/observer.h"

namespace puntamov::catalogue {

using namespace puntamov::almanac;  // NOLINT(google-build-using-namespace)
using namespace puntamov::sky;  // NOLINT(google-build-using-namespace)
namespace {

double hms(double h, double m, double s) { return h + m / 60 + s / 3600; }
double dms(double d, double m, double s) {
  return std::copysign(std::abs(d) + m / 60 + s / 3600, d);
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
      {"", 1},                                                            // an empty file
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
  // A corner that is not one is shown, but never an ESC that would drive the terminal.
  std::istringstream in(header + "Ori,1,8\x1b]2;x\a0,0\n");
  Constellations b;
  const auto error = Constellations::read(in, b);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->message.find('\x1b'), std::string::npos) << error->message;
  EXPECT_NE(error->message.find("Ori,1,8"), std::string::npos) << error->message;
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
      {"2026-12-25T21:00+1", std::nullopt},
      {"2026-12-25T21:00 CET", std::nullopt},
      {"1899-12-31T23:00Z", std::nullopt},
      {"tomorrow", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto t = parse_at(c.text, 0).seconds;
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

// The finder chart as the operator prints it: the object at the centre where PyEphem
// puts it at the hour, every star at its gnomonic place worked here from its place, the
// Telrad's rings and the finder's field at their radii, east on the left (on the right
// mirrored), the star to start from named and its distance right; the command's
// refusals; tonight --finders, one chart for each object of the plan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/catalogue/chart_checks.h"
#include "tests/catalogue/tool_run.h"

namespace puntamov::catalogue::tool_test {
namespace {

class FinderCli : public ToolTest {
 protected:
  FinderCli() : ToolTest("finder") {}

  // PyEphem's apparent place of date (topocentric), degrees, of a J2000 place or of the
  // Moon, from Turin at 2027-01-01 20:00 UTC.
  std::pair<double, double> pyephem(const std::string& body) {
    const std::string script =
        "import ephem, math\n"
        "o = ephem.Observer(); o.lat = '45.07'; o.lon = '7.69'; o.elevation = 240\n"
        "o.date = '2027/1/1 20:00:00'; o.pressure = 0\n"
        "b = " +
        body +
        "\n"
        "b.compute(o)\n"
        "print('%.7f %.7f' % (math.degrees(b.ra), math.degrees(b.dec)))\n";
    const ToolRun r = spawn({"/usr/bin/python3", "-c", script});
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    double ra = 0, dec = 0;
    in >> ra >> dec;
    return {ra, dec};
  }
};

// Every tag of the chart with its attributes, by the first attribute's value it holds.
std::vector<std::map<std::string, std::string>> tags(const std::string& svg,
                                                     const std::string& with) {
  std::vector<std::map<std::string, std::string>> out;
  for (std::size_t at = 0; (at = svg.find('<', at)) != std::string::npos; ++at) {
    const std::string tag = svg.substr(at, svg.find('>', at) - at + 1);
    if (tag.find(with) != std::string::npos) out.push_back(attributes(tag));
  }
  return out;
}

double angle_apart(double ra1, double dec1, double ra2, double dec2) {
  const double c =
      std::sin(dec1 * kDegree) * std::sin(dec2 * kDegree) +
      std::cos(dec1 * kDegree) * std::cos(dec2 * kDegree) * std::cos((ra1 - ra2) * kDegree);
  return std::acos(std::clamp(c, -1.0, 1.0)) / kDegree;
}

// The gnomonic projection (Calabretta and Greisen's TAN): standard coordinates of a place
// about a centre, xi east and eta north, in tangents.
std::pair<double, double> tangent_plane(double ra0, double dec0, double ra, double dec) {
  const double d0 = dec0 * kDegree, d = dec * kDegree, h = (ra - ra0) * kDegree;
  const double c = std::sin(d0) * std::sin(d) + std::cos(d0) * std::cos(d) * std::cos(h);
  return {std::cos(d) * std::sin(h) / c,
          (std::cos(d0) * std::sin(d) - std::sin(d0) * std::cos(d) * std::cos(h)) / c};
}

struct Finder {
  double cx = 0, cy = 0, scale = 0;
  bool mirror = false;
  std::map<std::string, std::string> target, start;
  std::vector<std::map<std::string, std::string>> stars, rings, field;
};

Finder read_finder(const std::string& svg) {
  Finder f;
  const auto root = tags(svg, "<svg ");
  if (root.empty()) return f;
  f.cx = std::stod(root[0].at("data-cx")), f.cy = std::stod(root[0].at("data-cy"));
  f.scale = std::stod(root[0].at("data-scale"));
  f.mirror = root[0].at("data-mirror") == "1";
  if (const auto t = tags(svg, "id=\"target\""); !t.empty()) f.target = t[0];
  if (const auto s = tags(svg, "id=\"start\""); !s.empty()) f.start = s[0];
  f.stars = tags(svg, "<circle class=\"star\"");
  f.rings = tags(svg, "class=\"telrad\"");
  f.field = tags(svg, "class=\"field\"");
  return f;
}

TEST_F(FinderCli, EveryStarWhereTheGnomonicProjectionPutsIt) {
  const struct {
    std::vector<std::string> options;
    double field;
    bool mirror;
  } cases[] = {{{}, 5, false}, {{"--field=10"}, 10, false}, {{"--field=10", "--mirror"}, 10, true}};
  // M42's J2000 place as the Messier table holds it.
  const auto [ra0, dec0] = pyephem(
      "ephem.FixedBody(); b._ra = ephem.hours('5:35:16.48'); b._dec = ephem.degrees('-5:23:22.8'); "
      "b._epoch = ephem.J2000");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    std::vector<std::string> args = {"finder",           "M42", "--site", "45.07,7.69,240", "--at",
                                     "2027-01-01T21:00", "-o",  "m42.svg"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ToolRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const Finder f = read_finder(slurp(dir_ / "m42.svg"));
    ASSERT_GT(f.scale, 0);
    EXPECT_EQ(f.mirror, c.mirror);
    // The object at the centre, where PyEphem puts it at the hour.
    ASSERT_FALSE(f.target.empty());
    const double tra = std::stod(f.target.at("data-ra")), tdec = std::stod(f.target.at("data-dec"));
    EXPECT_LT(angle_apart(tra, tdec, ra0, dec0), 0.01);
    EXPECT_LT(std::hypot(std::stod(f.target.at("data-x")) - f.cx,
                         std::stod(f.target.at("data-y")) - f.cy) /
                  f.scale,
              std::tan(0.01 * kDegree));
    // Every star at its place on the tangent plane: east (xi > 0) on the left, unless
    // mirrored; within 0.01° of sky.
    ASSERT_GT(f.stars.size(), 30u);
    int east = 0, west = 0;
    for (const auto& s : f.stars) {
      const auto [xi, eta] =
          tangent_plane(tra, tdec, std::stod(s.at("data-ra")), std::stod(s.at("data-dec")));
      const double x = f.cx - (c.mirror ? -1 : 1) * f.scale * xi, y = f.cy - f.scale * eta;
      const double off = std::hypot(std::stod(s.at("cx")) - x, std::stod(s.at("cy")) - y) / f.scale;
      EXPECT_LT(std::atan(off) / kDegree, 0.01) << s.at("data-ra") << ' ' << s.at("data-dec");
      const bool left = std::stod(s.at("cx")) < f.cx;
      if (std::abs(xi) > 0.01) ++(((xi > 0) == left) != c.mirror ? east : west);
      EXPECT_LE(std::stod(s.at("data-mag")), 8);
    }
    EXPECT_EQ(west, 0) << "stars on the wrong side";
    EXPECT_GT(east, 20);
    // The field reaches past 4° when it is 10° across: a projection that is not gnomonic
    // shows there.
    const auto farthest =
        std::max_element(f.stars.begin(), f.stars.end(), [&](const auto& a, const auto& b) {
          return angle_apart(tra, tdec, std::stod(a.at("data-ra")), std::stod(a.at("data-dec"))) <
                 angle_apart(tra, tdec, std::stod(b.at("data-ra")), std::stod(b.at("data-dec")));
        });
    EXPECT_GT(angle_apart(tra, tdec, std::stod(farthest->at("data-ra")),
                          std::stod(farthest->at("data-dec"))),
              c.field > 5 ? 5 : 2.5);
    // The Telrad's rings and the finder's field at their radii.
    std::map<std::string, double> rings;
    for (const auto& ring : f.rings) rings[ring.at("data-degrees")] = std::stod(ring.at("r"));
    ASSERT_EQ(rings.size(), 3u);
    for (const auto& [d, across] : std::map<std::string, double>{{"0.5", 0.5}, {"2", 2}, {"4", 4}})
      EXPECT_NEAR(std::atan(rings.at(d) / f.scale) / kDegree, across / 2, 0.01) << d;
    ASSERT_EQ(f.field.size(), 1u);
    EXPECT_NEAR(std::atan(std::stod(f.field[0].at("r")) / f.scale) / kDegree, c.field / 2, 0.01);
    // The star to start from: Rigel, the brightest named star within 15°, at its
    // distance from M42 (SIMBAD's J2000 places; the distance barely moves with the date).
    ASSERT_FALSE(f.start.empty());
    EXPECT_EQ(f.start.at("data-name"), "Rigel");
    EXPECT_NEAR(std::stod(f.start.at("data-degrees")),
                angle_apart(78.634467, -8.201638, 83.822083, -5.391111), 0.1);
  }
}

TEST_F(FinderCli, TheMoonAtTheCentreSeenFromTheSite) {
  const ToolRun r = run(
      {"finder", "Luna", "--site", "45.07,7.69,240", "--at", "2027-01-01T21:00", "-o", "moon.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  const Finder f = read_finder(slurp(dir_ / "moon.svg"));
  ASSERT_FALSE(f.target.empty());
  EXPECT_EQ(f.target.at("data-kind"), "moon");
  const auto [ra, dec] = pyephem("ephem.Moon()");
  EXPECT_LT(
      angle_apart(std::stod(f.target.at("data-ra")), std::stod(f.target.at("data-dec")), ra, dec),
      0.01);
}

TEST_F(FinderCli, RefusalsAreOneLine) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // after "puntamov-catalogue: "
  } cases[] = {
      {{"finder", "M42", "--field=0.1"},
       2,
       "finder: option '--field' takes a field from 0.5 to 30 degrees across, not '0.1' (see "
       "'puntamov-catalogue finder --help')"},
      {{"finder", "M42", "--mag=9"},
       2,
       "finder: option '--mag' takes a magnitude from 0 to 8, not '9' (see "
       "'puntamov-catalogue finder --help')"},
      {{"finder", "M42"},
       2,
       "finder: no site: give --site=LAT,LON, or keep one with tonight --site (see "
       "'puntamov-catalogue finder --help')"},
      {{"finder", "Betelgeus", "--site", "45,7"},
       1,
       "'Betelgeus' names no object; the nearest: Betelgeuse"},
      {{"finder", "Omicron Cyg", "--site", "45,7"},
       1,
       "'Omicron Cyg' names more than one object: Omi1 Cyg, Omi2 Cyg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ToolRun r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "puntamov-catalogue: " + c.err + "\n");
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(FinderCli, TonightDrawsOneForEachObjectOfThePlan) {
  std::ofstream(dir_ / "plan.txt") << "M42\nBetelgeuse\nM31\n";
  fs::create_directory(dir_ / "finders");
  const ToolRun r = run({"tonight", "--site", "45.07,7.69,240", "--at", "2027-01-01T21:00",
                         "--plan", "plan.txt", "--finders", "finders"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir_ / "finders"))
    files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"1-M42-Orione.svg", "2-Betelgeuse.svg", "3-M31.svg"}));
  const Finder f = read_finder(slurp(dir_ / "finders" / "1-M42-Orione.svg"));
  ASSERT_FALSE(f.target.empty());
  EXPECT_NE(slurp(dir_ / "finders" / "1-M42-Orione.svg").find(">1 M42 Orione</text>"),
            std::string::npos);
  // Without a plan there is nothing to draw them for.
  const ToolRun alone = run({"tonight", "--site", "45.07,7.69,240", "--finders", "finders"});
  EXPECT_EQ(alone.status, 2);
}

}  // namespace
}  // namespace puntamov::catalogue::tool_test

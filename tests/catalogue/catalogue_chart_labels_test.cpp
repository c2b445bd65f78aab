// The chart as a reader sees it, measured on the chart a browser lays out (Debian's
// chromium, headless, the text boxes by getBBox in the face the chart names): no label
// over another label, a symbol or a constellation's name, at two sites and two hours,
// Orion and the Pleiades among them; every object of a plan labelled, however crowded;
// the figures' lines through the stars of a few known figures, where the test's own
// astronomy puts them; the stars sized strictly by magnitude.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/catalogue/chart_checks.h"
#include "tests/catalogue/tool_run.h"

namespace puntamov::catalogue::tool_test {
namespace {

class ChartLabels : public ToolTest {
 protected:
  ChartLabels() : ToolTest("chart-labels") {}

  // The chart's text and symbols as the browser lays them out.
  nlohmann::json measured(const std::string& svg_file) {
    const std::string svg = slurp(dir_ / svg_file);
    std::ofstream(dir_ / "measure.html")
        << "<!DOCTYPE html><html><body>" << svg.substr(svg.find("<svg"))
        << "<pre id=\"out\"></pre><script>\n"
           "const box = (e) => { const b = e.getBBox(); return [b.x, b.y, b.x + b.width, b.y + "
           "b.height]; };\n"
           "const all = (q) => [...document.querySelectorAll(q)];\n"
           "document.getElementById('out').textContent = JSON.stringify({\n"
           "  labels: all('text.label').map((e) => ({record: e.dataset.record, text: "
           "e.textContent, box: box(e)})),\n"
           "  names: all('text.constellation-name').map((e) => ({text: e.textContent, box: "
           "box(e)})),\n"
           "  objects: all('.object').map((e) => ({record: e.dataset.record, box: box(e)})),\n"
           "  fonts: document.fonts.check('11px \"DejaVu Sans\"')});\n"
           "</script></body></html>\n";
    const ToolRun r = spawn({PUNTAMOV_CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu",
                             "--user-data-dir=" + (dir_ / "profile").string(), "--dump-dom",
                             "file://" + (dir_ / "measure.html").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // (std::regex would recurse once a character over the page's size.)
    const std::string open = "<pre id=\"out\">";
    const std::size_t start = r.out.find(open), end = r.out.find("</pre>", start);
    if (start == std::string::npos || end == std::string::npos) {
      ADD_FAILURE() << "no measures from the browser: " << r.err;
      return {};
    }
    std::string text = r.out.substr(start + open.size(), end - start - open.size());
    for (const auto& [entity, c] : {std::pair<std::string, std::string>{"&quot;", "\""},
                                    {"&lt;", "<"},
                                    {"&gt;", ">"},
                                    {"&amp;", "&"}}) {
      for (std::size_t at = 0; (at = text.find(entity, at)) != std::string::npos; at += c.size())
        text.replace(at, entity.size(), c);
    }
    return nlohmann::json::parse(text);
  }
};

struct Box {
  double x0, y0, x1, y1;
};
Box box_of(const nlohmann::json& j) { return {j[0], j[1], j[2], j[3]}; }
// Overlapping by more than a hundredth of a unit each way: touching is not covering.
bool overlap(const Box& a, const Box& b) {
  return std::min(a.x1, b.x1) - std::max(a.x0, b.x0) > 0.01 &&
         std::min(a.y1, b.y1) - std::max(a.y0, b.y0) > 0.01;
}

// Every label against every other label, every symbol but its own, every name.
void expect_nothing_covered(const nlohmann::json& m) {
  ASSERT_TRUE(m.contains("labels"));
  const auto& labels = m["labels"];
  ASSERT_GT(labels.size(), 50u);
  int faults = 0;
  for (std::size_t i = 0; i < labels.size() && faults < 10; ++i) {
    const Box a = box_of(labels[i]["box"]);
    EXPECT_GT(a.x1 - a.x0, 1) << labels[i]["text"];
    for (std::size_t j = i + 1; j < labels.size(); ++j)
      if (overlap(a, box_of(labels[j]["box"])))
        ADD_FAILURE() << labels[i]["text"] << " over " << labels[j]["text"], ++faults;
    for (const auto& o : m["objects"])
      if (overlap(a, box_of(o["box"])))
        ADD_FAILURE() << labels[i]["text"] << " over the symbol of record " << o["record"],
            ++faults;
    for (const auto& n : m["names"])
      if (overlap(a, box_of(n["box"])))
        ADD_FAILURE() << labels[i]["text"] << " over " << n["text"], ++faults;
  }
  for (std::size_t i = 0; i < m["names"].size(); ++i)
    for (std::size_t j = i + 1; j < m["names"].size(); ++j)
      EXPECT_FALSE(overlap(box_of(m["names"][i]["box"]), box_of(m["names"][j]["box"])))
          << m["names"][i]["text"] << " over " << m["names"][j]["text"];
}

TEST_F(ChartLabels, NoLabelCoversAnotherASymbolOrAName) {
  const struct {
    const char* site;
    const char* at;
  } cases[] = {
      {"45.07,7.69,240", "2027-01-01T21:00"},  // Orion and the Pleiades high in the south
      {"45.07,7.69,240", "2027-05-01T23:30"},
      {"-33.87,151.21,40", "2027-01-01T12:00Z"},  // Orion high in the north, upside down
      {"-33.87,151.21,40", "2027-07-01T10:00Z"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.site) + " " + c.at);
    const ToolRun r = run({"tonight", "--site", c.site, "--at", c.at, "--chart", "sky.svg"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json m = measured("sky.svg");
    EXPECT_TRUE(m.value("fonts", false)) << "the browser lacks DejaVu Sans";
    expect_nothing_covered(m);
  }
}

TEST_F(ChartLabels, EveryObjectOfACrowdedPlanIsLabelled) {
  // The Pleiades, the Hyades, Orion's belt and sword: labels with nowhere near to go.
  const std::vector<std::string> plan = {
      "Alcyone", "Maia",    "Electra", "Merope",     "Taygeta",  "Atlas",     "M45",   "Aldebaran",
      "Ain",     "gam Tau", "del Tau", "tet1 Tau",   "tet2 Tau", "M42",       "M43",   "iot Ori",
      "Alnitak", "Alnilam", "Mintaka", "Betelgeuse", "Rigel",    "Bellatrix", "Saiph", "M1"};
  std::ofstream p(dir_ / "plan.txt");
  for (const std::string& n : plan) p << n << '\n';
  p.close();
  const ToolRun r = run({"tonight", "--site", "45.07,7.69,240", "--at", "2027-01-01T21:00",
                         "--plan", "plan.txt", "--chart", "sky.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json m = measured("sky.svg");
  ASSERT_TRUE(m.contains("labels"));
  std::map<long, std::string> labelled;
  for (const auto& l : m["labels"]) labelled[std::stol(l["record"].get<std::string>())] = l["text"];
  const std::string records = slurp(dir_ / "celest" / "Stelle.txt");
  ASSERT_EQ(records.size(), plan.size() * 40);
  for (long k = 1; k <= static_cast<long>(plan.size()); ++k) {
    std::string name = records.substr((k - 1) * 40, 12);
    name.erase(name.find_last_not_of(' ') + 1);
    EXPECT_EQ(labelled[k], std::to_string(k) + " " + name) << plan[k - 1];
  }
  // Nothing covered, the leaders' labels included.
  for (std::size_t i = 0; i < m["labels"].size(); ++i)
    for (std::size_t j = i + 1; j < m["labels"].size(); ++j)
      EXPECT_FALSE(overlap(box_of(m["labels"][i]["box"]), box_of(m["labels"][j]["box"])))
          << m["labels"][i]["text"] << " over " << m["labels"][j]["text"];
  for (const auto& l : m["labels"])
    for (const auto& o : m["objects"])
      EXPECT_FALSE(overlap(box_of(l["box"]), box_of(o["box"])))
          << l["text"] << " over the symbol of record " << o["record"];
}

// ---------------------------------------------------------------------------------
// The figures' lines
// ---------------------------------------------------------------------------------

// The mean place of date of a J2000 place (Meeus 21.3, IAU 1976 precession), then its
// altitude and azimuth (`alt_az`). Nutation and aberration (under 0.01°) are left out.
AltAz alt_az_of_j2000(double ra_deg, double dec_deg, double latitude, double longitude,
                      double unix_seconds) {
  const double jd = 2440587.5 + unix_seconds / 86400, t = (jd - 2451545) / 36525;
  const double as = kDegree / 3600;
  const double zeta = (2306.2181 * t + 0.30188 * t * t + 0.017998 * t * t * t) * as;
  const double z = (2306.2181 * t + 1.09468 * t * t + 0.018203 * t * t * t) * as;
  const double theta = (2004.3109 * t - 0.42665 * t * t - 0.041833 * t * t * t) * as;
  const double a0 = ra_deg * kDegree, d0 = dec_deg * kDegree;
  const double A = std::cos(d0) * std::sin(a0 + zeta);
  const double B =
      std::cos(theta) * std::cos(d0) * std::cos(a0 + zeta) - std::sin(theta) * std::sin(d0);
  const double C =
      std::sin(theta) * std::cos(d0) * std::cos(a0 + zeta) + std::cos(theta) * std::sin(d0);
  const double ra = std::atan2(A, B) + z, dec = std::asin(C);
  return alt_az(ra / kDegree / 15, dec / kDegree, latitude, longitude, unix_seconds);
}

TEST_F(ChartLabels, TheFiguresJoinTheirStarsWhereTheyStand) {
  // J2000 places (SIMBAD, Hipparcos new reduction) of the stars of two figures everyone
  // knows, in the order the figure joins them.
  const struct Star {
    const char* name;
    double ra_deg, dec_deg;
  } belt[] = {{"Alnitak", 85.18969, -1.94257},
              {"Alnilam", 84.05339, -1.20192},
              {"Mintaka", 83.00167, -0.29909}},
    bowl[] = {{"Dubhe", 165.93195, 61.75103},
              {"Merak", 165.46033, 56.38243},
              {"Phecda", 178.45770, 53.69476},
              {"Megrez", 183.85650, 57.03262}};
  const double latitude = 45.07, longitude = 7.69,
               unix_seconds = 1798833600;  // 2027-01-01 21:00 CET
  const ToolRun r = run(
      {"tonight", "--site", "45.07,7.69,240", "--at", "2027-01-01T21:00", "--chart", "sky.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = slurp(dir_ / "sky.svg");
  // The horizon gives the projection: its centre the zenith, its radius 90°.
  static const std::regex horizon(
      "<circle id=\"horizon\" cx=\"([-0-9.]+)\" cy=\"([-0-9.]+)\" r=\"([-0-9.]+)\"");
  std::smatch hm;
  ASSERT_TRUE(std::regex_search(svg, hm, horizon));
  const double cx = std::stod(hm[1]), cy = std::stod(hm[2]), per_degree = std::stod(hm[3]) / 90;
  std::vector<std::vector<AltAz>> lines;
  static const std::regex polyline("<polyline class=\"constellation-line\" points=\"([^\"]*)\"");
  for (std::sregex_iterator i(svg.begin(), svg.end(), polyline), end; i != end; ++i) {
    std::istringstream points((*i)[1]);
    std::vector<AltAz>& line = lines.emplace_back();
    double x = 0, y = 0;
    char comma = 0;
    while (points >> x >> comma >> y) {
      const double dx = x - cx, dy = y - cy;
      line.push_back({90 - std::hypot(dx, dy) / per_degree,
                      std::fmod(std::atan2(-dx, -dy) / kDegree + 360, 360)});
    }
  }
  ASSERT_GT(lines.size(), 30u);
  // Each pair of neighbours in the figure is a segment of one of the chart's lines, both
  // ends within 0.1° of the stars.
  for (const auto& figure : {std::vector<Star>(std::begin(belt), std::end(belt)),
                             std::vector<Star>(std::begin(bowl), std::end(bowl))}) {
    for (std::size_t k = 0; k + 1 < figure.size(); ++k) {
      const AltAz a =
          alt_az_of_j2000(figure[k].ra_deg, figure[k].dec_deg, latitude, longitude, unix_seconds);
      const AltAz b = alt_az_of_j2000(figure[k + 1].ra_deg, figure[k + 1].dec_deg, latitude,
                                      longitude, unix_seconds);
      ASSERT_GT(a.altitude, 5) << figure[k].name;
      bool joined = false;
      for (const auto& line : lines)
        for (std::size_t v = 0; v + 1 < line.size(); ++v)
          joined |= (degrees_apart(line[v], a) < 0.1 && degrees_apart(line[v + 1], b) < 0.1) ||
                    (degrees_apart(line[v], b) < 0.1 && degrees_apart(line[v + 1], a) < 0.1);
      EXPECT_TRUE(joined) << figure[k].name << " to " << figure[k + 1].name;
    }
  }
}

// ---------------------------------------------------------------------------------
// The stars' sizes
// ---------------------------------------------------------------------------------

// The (magnitude, radius) of every star drawn: brighter is larger, strictly.
void expect_sizes_by_magnitude(const std::string& svg) {
  static const std::regex star("<circle class=\"[^\"]*\\bstar\\b[^\"]*\"[^>]*>");
  static const std::regex mag("data-mag=\"([-0-9.]+)\""), radius(" r=\"([-0-9.]+)\"");
  std::map<double, std::set<double>> radii;  // by magnitude
  for (std::sregex_iterator i(svg.begin(), svg.end(), star), end; i != end; ++i) {
    const std::string tag = i->str();
    std::smatch m, r;
    if (!std::regex_search(tag, m, mag)) continue;  // a star whose magnitude is not known
    ASSERT_TRUE(std::regex_search(tag, r, radius)) << tag;
    radii[std::stod(m[1])].insert(std::stod(r[1]));
  }
  ASSERT_GT(radii.size(), 20u);
  double fainter = 0;
  for (auto it = radii.rbegin(); it != radii.rend(); ++it) {
    EXPECT_EQ(it->second.size(), 1u) << "magnitude " << it->first << " drawn at several sizes";
    EXPECT_GT(*it->second.begin(), fainter) << "magnitude " << it->first;
    fainter = *it->second.rbegin();
  }
}

TEST_F(ChartLabels, StarsAreSizedStrictlyByMagnitude) {
  ASSERT_EQ(
      run({"tonight", "--site", "45.07,7.69,240", "--at", "2027-01-01T21:00", "--chart", "sky.svg"})
          .status,
      0);
  expect_sizes_by_magnitude(slurp(dir_ / "sky.svg"));
  ASSERT_EQ(run({"finder", "M45", "--site", "45.07,7.69,240", "--at", "2027-01-01T21:00",
                 "--field=10", "-o", "m45.svg"})
                .status,
            0);
  expect_sizes_by_magnitude(slurp(dir_ / "m45.svg"));
}

}  // namespace
}  // namespace puntamov::catalogue::tool_test

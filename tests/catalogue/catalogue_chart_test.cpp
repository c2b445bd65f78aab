// `tonight --chart` and `--at` as a user runs them: the chart read back finds every
// record's dot where the test's own spherical astronomy puts the object, the chart
// never replaces another file, and the times and zones --at and TZ refuse.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "almanac/fields.h"
#include "tests/catalogue/chart_checks.h"
#include "tests/catalogue/tool_run.h"

namespace puntamov::catalogue::tool_test {
using namespace puntamov::almanac;  // NOLINT(google-build-using-namespace)
namespace {

class ChartCli : public ToolTest {
 protected:
  ChartCli() : ToolTest("chart") {}
};

// ---------------------------------------------------------------------------------
// The chart read back
// ---------------------------------------------------------------------------------

struct Dot {
  double x = 0, y = 0;
  std::string title, label;
};

struct ReadChart {
  double cx = 0, cy = 0, horizon = 0, min_alt = 0;
  bool dashed = false;
  std::map<std::string, std::pair<double, double>> cardinals;  // letter: x, y
  std::map<long, Dot> dots;
  long dot_count = 0;
};

ReadChart read_chart(const std::string& svg) {
  ReadChart c;
  static const std::regex circle("<circle[^>]*>");
  for (std::sregex_iterator i(svg.begin(), svg.end(), circle), end; i != end; ++i) {
    auto a = attributes(i->str());
    if (a["id"] == "horizon") {
      c.cx = std::stod(a["cx"]), c.cy = std::stod(a["cy"]), c.horizon = std::stod(a["r"]);
    } else if (a["id"] == "min-alt") {
      c.min_alt = std::stod(a["r"]);
      c.dashed = !a["stroke-dasharray"].empty();
    }
  }
  // Each object: its symbol with its centre and its <title>; its label apart.
  static const std::regex object("<(circle|g) class=\"object[^\"]*\"[^>]*>(<title>([^<]*)</title>)?");
  for (std::sregex_iterator i(svg.begin(), svg.end(), object), end; i != end; ++i) {
    auto a = attributes((*i)[0]);
    Dot& d = c.dots[std::stol(a["data-record"])];
    d.x = std::stod(a["data-x"]), d.y = std::stod(a["data-y"]), d.title = (*i)[3];
    ++c.dot_count;
  }
  static const std::regex label("<text class=\"label\" data-record=\"([0-9]+)\"[^>]*>([^<]*)</text>");
  for (std::sregex_iterator i(svg.begin(), svg.end(), label), end; i != end; ++i)
    c.dots[std::stol((*i)[1])].label = (*i)[2];
  static const std::regex cardinal("<text class=\"cardinal\"([^>]*)>([NESW])</text>");
  for (std::sregex_iterator i(svg.begin(), svg.end(), cardinal), end; i != end; ++i) {
    auto a = attributes((*i)[1]);
    c.cardinals[(*i)[2]] = {std::stod(a["x"]), std::stod(a["y"])};
  }
  return c;
}

TEST_F(ChartCli, EveryRecordIsADotWhereItStands) {
  const std::set<std::string> bodies = {"Luna",  "Mercurio", "Venere", "Marte",
                                        "Giove", "Saturno",  "Urano",  "Nettuno"};
  const struct {
    const char* site;
    double latitude, longitude;
    const char* at;
    double unix_seconds;
    double min_alt;
  } cases[] = {
      {"45.07,7.69,240", 45.07, 7.69, "2027-01-01T21:00", 1798833600, 10},
      {"-33.87,151.21,40", -33.87, 151.21, "2027-01-01T12:00Z", 1798804800, -5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.site);
    const ToolRun r = run({"tonight", "--site", c.site, "--at", c.at, "--min-alt",
                           std::to_string(c.min_alt), "--chart", "celest/sky.svg"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string records = slurp(dir_ / "celest" / "Stelle.txt");
    const ReadChart chart = read_chart(slurp(dir_ / "celest" / "sky.svg"));
    ASSERT_GT(chart.horizon, 0);
    EXPECT_NEAR(chart.min_alt, chart.horizon * (90 - c.min_alt) / 90, 0.01);
    EXPECT_TRUE(chart.dashed);
    // North at the top, east on the left, as the sky is seen from below.
    EXPECT_LT(chart.cardinals.at("N").second, chart.cy - chart.horizon);
    EXPECT_GT(chart.cardinals.at("S").second, chart.cy + chart.horizon);
    EXPECT_LT(chart.cardinals.at("E").first, chart.cx - chart.horizon);
    EXPECT_GT(chart.cardinals.at("W").first, chart.cx + chart.horizon);

    const long n = static_cast<long>(records.size() / 40);
    ASSERT_GT(n, 100);
    EXPECT_EQ(chart.dot_count, n);
    ASSERT_EQ(static_cast<long>(chart.dots.size()), n);
    const double per_degree = chart.horizon / 90;
    int labelled = 0;
    for (long k = 1; k <= n; ++k) {
      const std::string rec = records.substr((k - 1) * 40, 40);
      const auto dot = chart.dots.find(k);
      ASSERT_NE(dot, chart.dots.end()) << k;
      std::string name = rec.substr(0, 12);
      name.erase(name.find_last_not_of(' ') + 1);
      EXPECT_EQ(dot->second.title, utf8_of_cp437(name)) << k;
      // Its number and name, or its number alone where the whole finds no room.
      const std::string label = dot->second.label;
      EXPECT_TRUE(label.empty() || label == std::to_string(k) ||
                  label == std::to_string(k) + " " + utf8_of_cp437(name))
          << k << ": " << label;
      labelled += label == std::to_string(k) + " " + utf8_of_cp437(name);
      if (bodies.count(name)) {
        EXPECT_EQ(label, std::to_string(k) + " " + name);
      }

      // The record's place: RA hhmmsst, DEC sdd mm ss.
      const double ra = std::stoi(rec.substr(20, 2)) + std::stoi(rec.substr(22, 2)) / 60.0 +
                        (std::stoi(rec.substr(24, 2)) + std::stoi(rec.substr(26, 1)) / 10.0) / 3600;
      const double dec_abs = std::abs(std::stoi(rec.substr(27, 3))) +
                             std::stoi(rec.substr(30, 2)) / 60.0 +
                             std::stoi(rec.substr(33, 2)) / 3600.0;
      const double dec = rec[27] == '-' ? -dec_abs : dec_abs;
      const AltAz expected = alt_az(ra, dec, c.latitude, c.longitude, c.unix_seconds);
      EXPECT_GT(expected.altitude, c.min_alt - 0.5) << name;

      // The dot's place, back through the projection: the radius is the zenith
      // distance, the azimuth turns from the top towards the left.
      const double dx = dot->second.x - chart.cx, dy = dot->second.y - chart.cy;
      const AltAz drawn{90 - std::hypot(dx, dy) / per_degree,
                        std::fmod(std::atan2(-dx, -dy) / kDegree + 360, 360)};
      EXPECT_NEAR(drawn.altitude, expected.altitude, 0.5) << name;
      EXPECT_LT(degrees_apart(drawn, expected), 0.5)
          << name << " drawn at " << drawn.altitude << ' ' << drawn.azimuth << ", stands at "
          << expected.altitude << ' ' << expected.azimuth;
    }
    EXPECT_GT(labelled, n / 3);
  }
}

TEST_F(ChartCli, ThePlansObjectsAreLabelledByName) {
  std::ofstream(dir_ / "plan.txt") << "Betelgeuse\nM42\nSaturno\nAlpha Cyg\n";
  const ToolRun r = run({"tonight", "--site", "45.07,7.69,240", "--at", "2027-01-01T21:00",
                         "--plan", "plan.txt", "--chart", "celest/sky.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  const ReadChart chart = read_chart(slurp(dir_ / "celest" / "sky.svg"));
  const std::map<long, std::string> expected = {
      {1, "1 Betelgeuse"}, {2, "2 M42 Orione"}, {3, "3 Saturno"}, {4, "4 Deneb"}};
  ASSERT_EQ(chart.dots.size(), expected.size());
  for (const auto& [record, label] : expected) EXPECT_EQ(chart.dots.at(record).label, label);
}

TEST_F(ChartCli, TheChartOpensAndPrintsOnOnePage) {
  const ToolRun r =
      run({"tonight", "--site", "45.07,7.69,240", "--at", "2027-01-01T21:00", "--chart", "c.svg"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string svg = slurp(dir_ / "c.svg");
  // 180 x 243 mm: inside A4 (210 x 297) and Letter (216 x 279) with their margins.
  EXPECT_NE(svg.find("width=\"180mm\" height=\"243mm\""), std::string::npos);
  // A renderer reads it whole: a picture of the page's size at 96 dots an inch.
  const ToolRun render = spawn({PUNTAMOV_RSVG_CONVERT, "-o", "c.png", "c.svg"});
  EXPECT_EQ(render.status, 0) << render.err;
  const std::string png = slurp(dir_ / "c.png");
  ASSERT_GT(png.size(), 24u);
  const auto be32 = [&](std::size_t at) {
    return (static_cast<unsigned char>(png[at]) << 24) |
           (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_NEAR(be32(16), 180 / 25.4 * 96, 1);  // width
  EXPECT_NEAR(be32(20), 243 / 25.4 * 96, 1);  // height
}

TEST_F(ChartCli, TheChartNeverReplacesAnotherFile) {
  fs::create_directory(dir_ / "data");
  for (const char* t : {"bright-stars.csv", "messier.csv", "constellation-bounds.csv"})
    fs::copy_file(fs::path(PUNTAMOV_SOURCE_DIR) / "data" / t, dir_ / "data" / t);
  std::ofstream(dir_ / "celest" / "Sito.txt") << "45.0700,7.6900,240\n";
  std::ofstream(dir_ / "celest" / "Stelle.txt") << "old catalogue\n";
  fs::create_symlink("Stelle.txt", dir_ / "celest" / "link.svg");
  fs::create_directory(dir_ / "celest" / "folder.svg");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // after "puntamov-catalogue: "
  } cases[] = {
      {{"--chart", "celest/Stelle.txt"}, 1,
       "cannot write 'celest/Stelle.txt': it is where the catalogue goes"},
      {{"--chart", "celest/./Stelle.txt"}, 1,
       "cannot write 'celest/./Stelle.txt': it is where the catalogue goes"},
      {{"--chart", "celest/link.svg"}, 1,
       "cannot write 'celest/link.svg': it is where the catalogue goes"},
      {{"--chart", "celest/Sito.txt"}, 1,
       "cannot write 'celest/Sito.txt': it is where the site is kept"},
      {{"--chart", "data/messier.csv", "--data", "data"}, 1,
       "cannot write 'data/messier.csv': it is the file being read"},
      {{"--chart", "celest/folder.svg"}, 1, "cannot write 'celest/folder.svg': Is a directory"},
      {{"--chart", "no-such-dir/c.svg"}, 1,
       "cannot write 'no-such-dir/c.svg': No such file or directory"},
      {{"--chart", "-", "-o", "-"}, 2,
       "tonight: the catalogue and the chart cannot both go to standard output (see "
       "'puntamov-catalogue tonight --help')"},
  };
  const std::vector<std::string> before = listing();
  for (const auto& c : cases) {
    std::vector<std::string> args = {"tonight", "--at", "2027-01-01T21:00"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = run(args);
    EXPECT_EQ(r.status, c.status) << c.args[1];
    EXPECT_EQ(r.err, "puntamov-catalogue: " + c.err + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(listing(), before) << c.args[1];  // the old catalogue too
  }
  // Beside a catalogue on standard output the chart goes to its file.
  const ToolRun r = run({"tonight", "--at", "2027-01-01T21:00", "-o", "-", "--chart", "c.svg"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.size() % 40, 0u);
  EXPECT_EQ(read_chart(slurp(dir_ / "c.svg")).dot_count, static_cast<long>(r.out.size() / 40));
}

// ---------------------------------------------------------------------------------
// When tonight is
// ---------------------------------------------------------------------------------

TEST_F(ChartCli, ZonesAndLocalTimesThatCannotBeAreOneLineAndWriteNothing) {
  const std::string rome = std::string("TZ '") + kRomeTz + "'";
  const struct {
    const char* tz;
    const char* at;  // nullptr: now
    std::string err;
  } cases[] = {
      {"Europe/Rme", nullptr, "TZ 'Europe/Rme' names no time zone"},
      {"Europe/Rme", "2027-01-01T21:00Z", "TZ 'Europe/Rme' names no time zone"},
      {"CET-1CEST,M3.5.0", "2027-01-01T21:00", "TZ 'CET-1CEST,M3.5.0' names no time zone"},
      {"Foo\x1b[2J", nullptr, "TZ 'Foo\\033[2J' names no time zone"},
      {kRomeTz, "2027-03-28T02:30", "2027-03-28 02:30 is no time in " + rome},
      {kRomeTz, "2027-10-31 02:30",
       "2027-10-31 02:30 comes twice in " + rome +
           " (at +02:00, then at +01:00): give an offset, such as 2027-10-31T02:30+02:00"},
      {kRomeTz, "stasera", "option '--at' takes a time such as"},
  };
  const std::vector<std::string> before = listing();
  for (const auto& c : cases) {
    std::vector<std::string> args = {"tonight", "--site", "45,7", "--chart", "c.svg"};
    if (c.at) args.insert(args.end(), {"--at", c.at});
    const ToolRun r = run(args, c.tz);
    EXPECT_EQ(r.status, 2) << c.err;
    EXPECT_EQ(r.err.find("puntamov-catalogue: tonight: " + c.err), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(listing(), before) << c.err;
  }
}

// The local time of a summary line, "at 2027-01-02 18:09 CET from".
std::tm summary_time(const std::string& summary) {
  std::smatch m;
  std::tm tm{};
  static const std::regex at(" at ([0-9]{4})-([0-9]{2})-([0-9]{2}) ([0-9]{2}):([0-9]{2}) ");
  if (std::regex_search(summary, m, at)) {
    tm.tm_year = std::stoi(m[1]) - 1900, tm.tm_mon = std::stoi(m[2]) - 1;
    tm.tm_mday = std::stoi(m[3]), tm.tm_hour = std::stoi(m[4]), tm.tm_min = std::stoi(m[5]);
  }
  return tm;
}

TEST_F(ChartCli, AtAClockTimeAndAtDusk) {
  // The next 21:00 in Rome is today's or tomorrow's, whichever is to come.
  const std::time_t before = std::time(nullptr);
  const ToolRun nine = run({"tonight", "--site", "45.07,7.69", "--at", "21:00"});
  ASSERT_EQ(nine.status, 0) << nine.err;
  std::tm when = summary_time(nine.err);
  EXPECT_EQ(when.tm_hour, 21) << nine.err;
  EXPECT_EQ(when.tm_min, 0) << nine.err;
  // Rome's offset at 21:00 is +01:00 or +02:00: the moment is within a day ahead.
  const double at = static_cast<double>(::timegm(&when)) - 3600;  // or an hour earlier
  EXPECT_GT(at, static_cast<double>(before) - 60) << nine.err;
  EXPECT_LT(at, static_cast<double>(before) + 86400 + 3600 + 60) << nine.err;

  // Nautical dusk in Turin comes between 17:30 in December and 22:30 in June, within a
  // day and a half; the sky is dark enough for the summary to say nothing of the Sun.
  const ToolRun dusk = run({"tonight", "--site", "45.07,7.69", "--at", "dusk"});
  ASSERT_EQ(dusk.status, 0) << dusk.err;
  when = summary_time(dusk.err);
  EXPECT_GE(when.tm_hour * 60 + when.tm_min, 17 * 60 + 30) << dusk.err;
  EXPECT_LE(when.tm_hour * 60 + when.tm_min, 22 * 60 + 30) << dusk.err;
  EXPECT_EQ(dusk.err.find("the Sun"), std::string::npos) << dusk.err;

  // At noon it says the Sun is up.
  const ToolRun noon = run({"tonight", "--site", "45.07,7.69", "--at", "2027-01-01T12:00",
                            "--sun-distance", "0"});
  ASSERT_EQ(noon.status, 0) << noon.err;
  EXPECT_NE(noon.err.find("; the Sun is at 2"), std::string::npos) << noon.err;
  EXPECT_NE(noon.err.find("°, the sky is not dark"), std::string::npos) << noon.err;

  // At the south pole the Sun sinks through -12 once a year, as the season turns: that
  // dusk is months ahead, and found.
  const ToolRun polar = run({"tonight", "--site", "-90,0", "--at", "dusk", "--min-alt", "-5"});
  EXPECT_EQ(polar.status, 0) << polar.err;
}

}  // namespace
}  // namespace puntamov::catalogue::tool_test

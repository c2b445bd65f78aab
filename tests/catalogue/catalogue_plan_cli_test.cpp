// Tonight's plan and `find` as the operator runs them: the plan's objects up are records
// 1..n in its order (or in the default's setting order), each one not up told on its own
// line, names that mean nothing or more than one object refused with nothing written;
// `find` tells the record `show` shows; every catalogue's names fit in 11 characters,
// once each, and pass the check.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/catalogue/tool_run.h"

namespace puntamov::catalogue::tool_test {
namespace {

class PlanCli : public ToolTest {
 protected:
  PlanCli() : ToolTest("tonight") {}
};

const std::string kAt = "2026-12-25T21:00";
const std::string kTurin = "45.07,7.69,240";

// The names of a catalogue's records, blanks cut.
std::vector<std::string> record_names(const std::string& catalogue) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at + 40 <= catalogue.size(); at += 40) {
    std::string name = catalogue.substr(at, 12);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Minutes after midnight, local time (CET, UTC+1), when Spica next climbs through
// `altitude` from Turin after 2026-12-25 20:00 UTC, worked here: its J2000 place carried
// to the date by the annual precession in RA and DEC (Meeus 21.1), the mean sidereal
// time (Meeus 12.4), and the hour angle of the altitude. Nutation and aberration, left
// out, move it by seconds.
double spica_climb_minutes(double altitude) {
  constexpr double kDegree = 3.14159265358979323846 / 180;
  const double years = 26.98;
  double ra = (13 + 25 / 60.0 + 11.579 / 3600) * 15;  // degrees
  double dec = -(11 + 9 / 60.0 + 40.75 / 3600);
  ra += years * (3.075 + 1.336 * std::sin(ra * kDegree) * std::tan(dec * kDegree)) * 15 / 3600;
  dec += years * 20.04 * std::cos(ra * kDegree) / 3600;
  const double jd = 1798228800 / 86400.0 + 2440587.5;
  const double d = jd - 2451545.0;
  const double lst = std::fmod(280.46061837 + 360.98564736629 * d + 7.69, 360);
  const double phi = 45.07 * kDegree;
  const double h0 =
      std::acos((std::sin(altitude * kDegree) - std::sin(phi) * std::sin(dec * kDegree)) /
                (std::cos(phi) * std::cos(dec * kDegree))) /
      kDegree;
  const double wait = std::fmod(std::fmod(ra - h0 - lst, 360) + 360, 360) / 15 / 1.00273790935;
  return std::fmod((21 + wait) * 60, 24 * 60);  // from 21:00 local
}

TEST_F(PlanCli, ThePlansObjectsUpAreRecordsOneToNInItsOrder) {
  std::ofstream(dir_ / "plan.txt") << "# Christmas night at the club\n"
                                      "Saturno\n"
                                      "M42       # the Orion Nebula\n"
                                      "\n"
                                      "Messier 45\n"
                                      "Spica\n"
                                      "betelgeuse\n"
                                      "Alpha Cyg\n"
                                      "Canopus\n"
                                      "58 Ori\n"
                                      "α Aurigae\n"
                                      "Kaffaljidhma\n";
  const ToolRun r = run({"tonight", "--site", kTurin, "--at", kAt, "--plan", "plan.txt"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string catalogue = slurp(dir_ / "celest" / "Stelle.txt");
  EXPECT_EQ(record_names(catalogue),
            (std::vector<std::string>{"Saturno", "M42 Orione", "M45 Pleiadi", "Betelgeuse", "Deneb",
                                      "Capella", "Gam Cet"}));
  for (std::size_t n = 1; n <= catalogue.size() / 40; ++n) {
    char number[24];
    std::snprintf(number, sizeof number, "%03zu", n);
    EXPECT_EQ(catalogue.substr((n - 1) * 40 + 12, 3), number);
  }
  const std::vector<std::string> err = lines_of(r.err);
  ASSERT_EQ(err.size(), 4u) << r.err;
  EXPECT_EQ(err[0], "plan.txt:10: note: '58 Ori' names the object of line 7 again: kept there");
  std::smatch rise;
  ASSERT_TRUE(std::regex_match(
      err[1], rise,
      std::regex("plan\\.txt:6: 'Spica' is below 15° at 21:00 \\(it rises above 15° at "
                 "([0-9][0-9]):([0-9][0-9])\\)")))
      << err[1];
  EXPECT_NEAR(std::stoi(rise[1]) * 60 + std::stoi(rise[2]), spica_climb_minutes(15), 2) << err[1];
  EXPECT_EQ(err[2], "plan.txt:9: 'Canopus' is never above 15° from 45.07N");
  EXPECT_TRUE(std::regex_match(err[3], std::regex("7 objects above 15° at 2026-12-25 21:00 CET "
                                                  "from 45.07N 7.69E, 2 left out below")))
      << err[3];
  EXPECT_EQ(run({"check", "celest/Stelle.txt"}).status, 0);
}

TEST_F(PlanCli, NotUpForTheSunOrBeforeDawn) {
  // Far from the Sun only at 180 degrees: everything up is too near it.
  std::ofstream(dir_ / "plan.txt") << "Betelgeuse\nAntares\n";
  const ToolRun near = run({"tonight", "--site", kTurin, "--at", kAt, "--plan", "plan.txt",
                            "--sun-distance", "180", "-o", "celest/N.txt"});
  EXPECT_EQ(near.status, 1);
  const std::vector<std::string> err = lines_of(near.err);
  ASSERT_GE(err.size(), 2u) << near.err;
  EXPECT_TRUE(std::regex_match(err[0], std::regex("plan\\.txt:1: 'Betelgeuse' is 1[0-7][0-9]° "
                                                  "from the Sun")))
      << err[0];
  // Antares climbs through 15 degrees in the morning light, after dawn (at 09:00 or so).
  EXPECT_TRUE(
      std::regex_match(err[1], std::regex("plan\\.txt:2: 'Antares' is below 15° at 21:00 "
                                          "\\(it rises above 15° at (0[8-9]|1[0-2]):[0-5][0-9], "
                                          "after dawn\\)")))
      << near.err;
  EXPECT_FALSE(fs::exists(dir_ / "celest" / "N.txt"));
}

TEST_F(PlanCli, OrderSettingIsTheDefaultsOrder) {
  ASSERT_EQ(run({"tonight", "--site", kTurin, "--at", kAt, "-o", "celest/All.txt"}).status, 0);
  const std::vector<std::string> all = record_names(slurp(dir_ / "celest" / "All.txt"));
  ASSERT_GT(all.size(), 300u);
  // Every 23rd record, the plan in the opposite order.
  std::vector<std::string> wanted;
  for (std::size_t i = 0; i < all.size(); i += 23) wanted.push_back(all[i]);
  {
    std::ofstream plan(dir_ / "plan.txt");
    for (auto it = wanted.rbegin(); it != wanted.rend(); ++it) plan << *it << '\n';
  }
  const ToolRun in_order =
      run({"tonight", "--site", kTurin, "--at", kAt, "--plan", "plan.txt", "-o", "celest/P.txt"});
  ASSERT_EQ(in_order.status, 0) << in_order.err;
  EXPECT_EQ(record_names(slurp(dir_ / "celest" / "P.txt")),
            std::vector<std::string>(wanted.rbegin(), wanted.rend()));
  const ToolRun setting = run({"tonight", "--site", kTurin, "--at", kAt, "--plan", "plan.txt",
                               "--order=setting", "-o", "celest/S.txt"});
  ASSERT_EQ(setting.status, 0) << setting.err;
  EXPECT_EQ(record_names(slurp(dir_ / "celest" / "S.txt")), wanted);
  EXPECT_EQ(run({"tonight", "--site", kTurin, "--order=rising"}).status, 2);
}

TEST_F(PlanCli, NamesOfNothingOrOfMoreThanOneWriteNothing) {
  std::ofstream(dir_ / "plan.txt") << "Vega\nAlnair Cen\nOmicron Cyg\nBetelgeuze\nM42\n";
  const std::vector<std::string> before = listing();
  const ToolRun r = run({"tonight", "--site", kTurin, "--at", kAt, "--plan", "plan.txt"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "plan.txt:2: 'Alnair Cen' names no object\n"
            "plan.txt:3: 'Omicron Cyg' names more than one object: Omi1 Cyg, Omi2 Cyg\n"
            "plan.txt:4: 'Betelgeuze' names no object (the nearest: Betelgeuse)\n");
  EXPECT_EQ(listing(), before) << "no catalogue, no site";
  // A plan that cannot be read, or names nothing at all.
  EXPECT_EQ(run({"tonight", "--site", kTurin, "--plan", "no-such-plan.txt"}).status, 1);
  std::ofstream(dir_ / "empty.txt") << "# nothing yet\n";
  EXPECT_EQ(run({"tonight", "--site", kTurin, "--plan", "empty.txt"}).status, 1);
  EXPECT_EQ(listing().size(), before.size() + 1);
}

TEST_F(PlanCli, FindTellsTheRecordShowShows) {
  ASSERT_EQ(run({"tonight", "--site", kTurin, "--at", kAt}).status, 0);
  const std::vector<std::string> names = record_names(slurp(dir_ / "celest" / "Stelle.txt"));
  for (const std::string name : {"M42", "Messier 42", "Betelgeuse", "alpha ori", "Saturn", "Moon",
                                 "Omicron1 Cyg", "HIP 102453"}) {
    SCOPED_TRACE(name);
    const ToolRun f = run({"find", name});
    ASSERT_EQ(f.status, 0) << f.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(f.out, m, std::regex("([0-9]+)  (.*)  \\(F1 x([0-9]+)\\)\n")))
        << f.out;
    EXPECT_EQ(m[1], m[3]);
    const ToolRun show = run({"show", "celest/Stelle.txt", m[1]});
    ASSERT_EQ(show.status, 0);
    std::string line = lines_of(show.out).at(0);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    EXPECT_EQ(m[2].str(), line);
  }
  // Every record of a name of several, in a file named.
  const ToolRun both = run({"find", "Omicron Cyg", "celest/Stelle.txt"});
  EXPECT_EQ(both.status, 0);
  EXPECT_EQ(lines_of(both.out).size(), 2u) << both.out;
  const ToolRun slip = run({"find", "Betelgeuze"});
  EXPECT_EQ(slip.status, 1);
  EXPECT_EQ(slip.out, "");
  EXPECT_EQ(slip.err,
            "puntamov-catalogue: 'Betelgeuze' names no object: neither the tables nor "
            "'celest/Stelle.txt' know it; the nearest: Betelgeuse\n");
  // An object the tables know, never up from Turin, is told by its record name: not a
  // name of no object.
  const ToolRun canopus = run({"find", "Canopus"});
  EXPECT_EQ(canopus.status, 1);
  EXPECT_EQ(canopus.err,
            "puntamov-catalogue: 'Canopus' (Canopo) is not in 'celest/Stelle.txt': tonight "
            "holds what is up when it is made, a plan what it names\n");
  const ToolRun veil = run({"find", "Veil Nebula"});
  EXPECT_EQ(veil.status, 1);
  EXPECT_NE(veil.err.find("'Veil Nebula' (NGC 6960, NGC 6992) is not in"), std::string::npos)
      << veil.err;
  // A catalogue of the table's own names, shortened to their field.
  const ToolRun csv = run({"from-csv", std::string(PUNTAMOV_SOURCE_DIR) + "/data/bright-stars.csv",
                           "-o", "celest/Csv.txt"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  const ToolRun long_name = run({"find", "β Librae", "celest/Csv.txt"});
  EXPECT_EQ(long_name.status, 0) << long_name.err;
  EXPECT_NE(long_name.out.find("  Zubenescha. "), std::string::npos) << long_name.out;
  EXPECT_EQ(run({"find", "M42", "no-such-file"}).status, 1);
  EXPECT_EQ(run({"find"}).status, 2);
  EXPECT_EQ(run({"find", "M42", "celest/Stelle.txt", "more"}).status, 2);
}

TEST_F(PlanCli, EveryNameFitsAndIsOnceInEveryCatalogue) {
  const struct {
    std::vector<std::string> args;
  } cases[] = {
      {{"--site", kTurin, "--at", kAt}},
      {{"--site", kTurin, "--at", kAt, "--all"}},
      {{"--site", "0,0", "--at", "2027-03-20T00:00Z", "--min-alt", "-5", "--all"}},
      {{"--site", "-33.87,151.21,40", "--at", "2026-12-25T10:00Z", "--all"}},
      {{"--site", "90,0", "--at", kAt, "--min-alt", "-5", "--all"}},
      {{"--site", "-90,0", "--at", "2026-06-21T00:00Z", "--min-alt", "-5", "--all"}},
  };
  std::size_t with_all = 0, without = 0;
  for (const auto& c : cases) {
    std::vector<std::string> args = {"tonight", "-o", "celest/T.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string catalogue = slurp(dir_ / "celest" / "T.txt");
    std::set<std::string> seen;
    for (std::size_t at = 0; at + 40 <= catalogue.size(); at += 40) {
      const std::string name = catalogue.substr(at, 12);
      EXPECT_EQ(name[11], ' ') << name << " leaves no blank before its number";
      EXPECT_NE(name[0], ' ');
      EXPECT_TRUE(seen.insert(name).second) << name << " twice";
    }
    (c.args.back() == "--all" ? with_all : without) += catalogue.size() / 40;
    const ToolRun check = run({"check", "celest/T.txt"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }
  // --all adds the stars known only by their number.
  const ToolRun all =
      run({"tonight", "--site", kTurin, "--at", kAt, "--all", "-o", "celest/A.txt"});
  ASSERT_EQ(all.status, 0);
  const std::string every = slurp(dir_ / "celest" / "A.txt");
  EXPECT_NE(every.find("HIP "), std::string::npos);
  EXPECT_GT(with_all, without);
}

}  // namespace

}  // namespace puntamov::catalogue::tool_test

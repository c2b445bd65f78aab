// The bundled table of bright stars (data/bright-stars.csv) as the operator relies on it:
// one name per star by a fixed rule, the names that once went wrong put right, and the
// space motions of the fast stars as Hipparcos publishes them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Row = std::map<std::string, std::string>;

// A CSV without quoted fields (the test fails on a quote), as rows of column -> text.
std::vector<Row> read_table(const std::string& rel) {
  std::ifstream in(std::string(PUNTAMOV_SOURCE_DIR) + "/data/" + rel, std::ios::binary);
  EXPECT_TRUE(in) << rel;
  std::vector<Row> rows;
  std::vector<std::string> header;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    EXPECT_EQ(line.find('"'), std::string::npos) << rel << ": " << line;
    std::vector<std::string> fields;
    std::stringstream split(line);
    for (std::string f; std::getline(split, f, ',');) fields.push_back(f);
    if (line.back() == ',') fields.emplace_back();
    if (header.empty()) {
      header = fields;
      continue;
    }
    EXPECT_EQ(fields.size(), header.size()) << rel << ": " << line;
    Row row;
    for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i) row[header[i]] = fields[i];
    rows.push_back(row);
  }
  return rows;
}

std::map<std::string, std::string> names_by_hip(const std::string& rel) {
  std::map<std::string, std::string> names;
  std::set<std::string> seen;
  for (const Row& r : read_table(rel)) {
    EXPECT_TRUE(names.emplace(r.at("hip"), r.at("name")).second) << rel << ": HIP " << r.at("hip");
    EXPECT_TRUE(seen.insert(r.at("name")).second) << rel << ": " << r.at("name") << " twice";
  }
  return names;
}

TEST(BrightStars, OneNamePerStarByTheRule) {
  const std::vector<Row> stars = read_table("bright-stars.csv");
  const auto italian = names_by_hip("italian-names.csv");
  const auto iau = names_by_hip("iau-names.csv");
  ASSERT_GT(stars.size(), 900u);
  ASSERT_GT(iau.size(), 250u);

  // Greek letters spelt out, or a Latin letter, an optional component digit, then the
  // star's own constellation.
  const std::regex bayer(
      "(Alfa|Beta|Gamma|Delta|Epsilon|Zeta|Eta|Theta|Iota|Kappa|Lambda|Mu|Nu|Xi|Omicron|Pi|"
      "Rho|Sigma|Tau|Upsilon|Phi|Chi|Psi|Omega|[A-Za-z])[0-9]? ([A-Z][A-Za-z]{2})");
  std::map<std::string, std::string> star_of_name;
  std::set<std::string> hips;
  for (const Row& s : stars) {
    const std::string& hip = s.at("hip");
    const std::string& name = s.at("name");
    SCOPED_TRACE("HIP " + hip + " " + name);
    EXPECT_TRUE(hips.insert(hip).second) << "a star twice";
    const auto [it, fresh] = star_of_name.emplace(name, hip);
    EXPECT_TRUE(fresh) << "the name is also on HIP " << it->second;
    if (italian.count(hip)) {
      EXPECT_EQ(name, italian.at(hip));
    } else if (iau.count(hip)) {
      EXPECT_EQ(name, iau.at(hip)) << "the IAU name";
    } else {
      std::smatch m;
      const bool is_bayer = std::regex_match(name, m, bayer) && m[2] == s.at("constellation");
      EXPECT_TRUE(is_bayer || name == "HIP " + hip) << "neither a Bayer designation nor HIP n";
    }
  }
  // Every name of the two tables is on its star: none is lost to a faint magnitude.
  for (const auto* table : {&italian, &iau}) {
    for (const auto& [hip, name] : *table) EXPECT_TRUE(hips.count(hip)) << name;
  }
}

TEST(BrightStars, NamesThatWentWrongArePutRight) {
  const std::vector<Row> stars = read_table("bright-stars.csv");
  std::map<std::string, std::string> name_of;
  for (const Row& s : stars) name_of[s.at("hip")] = s.at("name");
  // The IAU's names (its Working Group on Star Names) for these stars, and the
  // designations of the stars that had one of them by mistake.
  const std::map<std::string, std::string> expected = {
      {"86670", "Girtab"},     // kappa Sco, once "Mula"
      {"87073", "Iota1 Sco"},  // once "Girtab"
      {"109268", "Alnair"},    // alpha Gru
      {"68002", "Zeta Cen"},   // once a second "Alnair"
      {"71860", "Uridim"},     // alpha Lup, once "Men" like the constellation Mensa
      {"73273", "Beta Lup"},   // once "KeKouan"
      {"73334", "Kappa Cen"},  // once "Ke Kwan", the same name spelt another way
      {"3179", "Schedar"},     // alpha Cas, once "Shedar"
      {"24436", "Rigel"},     {"32349", "Sirio"},  // the Italian name first
  };
  for (const auto& [hip, name] : expected) EXPECT_EQ(name_of[hip], name) << "HIP " << hip;
  for (const char* gone : {"Men", "KeKouan", "Ke Kwan", "Shedar", "Mula"}) {
    for (const Row& s : stars) EXPECT_NE(s.at("name"), gone);
  }
}

TEST(BrightStars, FastStarsCarryTheirPublishedMotions) {
  // Hipparcos proper motions and parallaxes (the new reduction, van Leeuwen 2007),
  // radial velocities as SIMBAD gives them: the stars that a catalogue without motions
  // puts furthest off. The tolerances allow for the later measurements SIMBAD took.
  const struct {
    const char* hip;
    double pmra, pmdec, parallax, rv;
  } published[] = {
      {"32349", -546.01, -1223.07, 379.21, -5.5},   // Sirius
      {"69673", -1093.39, -2000.06, 88.83, -5.19},  // Arcturus
      {"37279", -714.59, -1036.80, 284.56, -3.2},   // Procyon
      {"2021", 2220.12, 324.37, 134.07, 23.0},      // beta Hyi
      {"8102", -1721.05, 854.16, 273.96, -16.7},    // tau Cet
      {"24608", 75.25, -426.89, 76.20, 29.19},      // Capella
  };
  std::map<std::string, Row> by_hip;
  for (const Row& s : read_table("bright-stars.csv")) by_hip[s.at("hip")] = s;
  for (const auto& p : published) {
    SCOPED_TRACE(std::string("HIP ") + p.hip);
    ASSERT_TRUE(by_hip.count(p.hip));
    const Row& s = by_hip[p.hip];
    EXPECT_NEAR(std::stod(s.at("pmra")), p.pmra, 2.0);
    EXPECT_NEAR(std::stod(s.at("pmdec")), p.pmdec, 2.0);
    EXPECT_NEAR(std::stod(s.at("parallax")), p.parallax, 1.0);
    EXPECT_NEAR(std::stod(s.at("rv")), p.rv, 1.0);
  }
}

}  // namespace

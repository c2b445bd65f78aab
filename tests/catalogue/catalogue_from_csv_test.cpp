// Catalogues made from CSV, read back through the program's own record parsing: the
// bundled stars against their CSV places and against published J2000 places, the
// carries of the rounding, the magnitude form, names, and the place at an epoch against
// the worked example of a textbook.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "almanac/fields.h"
#include "catalogue/check.h"
#include "catalogue/epoch.h"
#include "catalogue/from_csv.h"
#include "catalogue/show.h"
#include "console/console.h"
#include "sky/place.h"

namespace puntamov::catalogue {

using namespace puntamov::almanac;  // NOLINT(google-build-using-namespace)
using namespace puntamov::sky;  // NOLINT(google-build-using-namespace)
namespace {

// The program's target in seconds of time and of arc, as the move report adds them up.
double ra_seconds(const SkyPosition& t) { return t.ar_h * 3600.0 + t.ar_m * 60.0 + t.ar_s; }
double dec_seconds(const SkyPosition& t) { return t.dec_d * 3600.0 + t.dec_m * 60.0 + t.dec_s; }

// Record n of a catalogue as the program shows it.
ShownRecord shown(const std::string& records, long long n) {
  std::istringstream in(records);
  return show_record(in, n);
}

struct Made {
  std::vector<CsvStar> stars;
  Catalogue catalogue;
};

Made make(const std::string& csv_text, std::optional<double> epoch = std::nullopt) {
  Made m;
  std::istringstream in(csv_text);
  read_star_csv(in, [&](const CsvStar& s) { m.stars.push_back(s); });
  std::istringstream again(csv_text);
  m.catalogue = catalogue_from_csv(again, epoch);
  return m;
}

std::string bundled_csv() {
  std::ifstream in(PUNTAMOV_SOURCE_DIR "/data/bright-stars.csv", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(CatalogueFromCsv, EveryBundledStarReadsBackWithinTheRounding) {
  const Made m = make(bundled_csv());
  ASSERT_FALSE(m.catalogue.error) << m.catalogue.error->message;
  ASSERT_GT(m.stars.size(), 900u);
  ASSERT_EQ(m.catalogue.records.size(), 40 * m.stars.size());
  double last_magnitude = -2;
  for (std::size_t i = 0; i < m.stars.size(); ++i) {
    const CsvStar& s = m.stars[i];
    SCOPED_TRACE(s.name);
    const ShownRecord r = shown(m.catalogue.records, static_cast<long long>(i + 1));
    ASSERT_EQ(r.error, 0);
    // Tenths of a second and whole seconds of arc, plus the single precision of ar_s.
    EXPECT_NEAR(ra_seconds(r.target), s.place.ra_hours * 3600, 0.05 + 1e-5);
    EXPECT_NEAR(dec_seconds(r.target), s.place.dec_degrees * 3600, 0.5 + 1e-9);
    EXPECT_EQ(r.star_line.substr(12, 3),
              std::string(3 - std::to_string(i + 1).size(), '0') + std::to_string(i + 1));
    EXPECT_GE(*s.magnitude, last_magnitude) << "brightest first";
    EXPECT_LE(*s.magnitude, 4.5);
    last_magnitude = *s.magnitude;
  }
}

// Showing a record parses it with variables and a screen of its own: the program's are
// left as they were.
TEST(CatalogueFromCsv, ShowingARecordLeavesTheProgramAlone) {
  program().target.ar_h = 7;
  screen().clear();
  screen().put("the program's screen");
  const std::string sirio = "Sirio       001 CMa 0645089-1642 58 -1\r\n";
  const std::string vega = "Vega        003 Lyr 1836561+3847 01  0\r\n";
  const ShownRecord second = shown(sirio + vega, 2);
  EXPECT_EQ(second.error, 0);
  EXPECT_EQ(second.target.ar_h, 18);
  EXPECT_EQ(second.star_line.substr(0, 4), "Vega");
  EXPECT_EQ(program().target.ar_h, 7);
  EXPECT_EQ(screen().row_text(1).substr(0, 20), "the program's screen");
}

TEST(CatalogueFromCsv, NamedStarsAgreeWithTheirPublishedJ2000Places) {
  // ICRS places at J2000 as SIMBAD publishes them (from the Hipparcos new reduction).
  const struct {
    std::string name;
    int ra_h, ra_m;
    double ra_s;
    int sign, dec_d, dec_m;
    double dec_s;
  } published[] = {
      {"Sirio", 6, 45, 8.917, -1, 16, 42, 58.02},  {"Polare", 2, 31, 49.09, +1, 89, 15, 50.79},
      {"Vega", 18, 36, 56.336, +1, 38, 47, 1.28},  {"Rigel", 5, 14, 32.272, -1, 8, 12, 5.90},
      {"Mintaka", 5, 32, 0.400, -1, 0, 17, 56.74},  // just south of the equator
  };
  const Made m = make(bundled_csv());
  ASSERT_FALSE(m.catalogue.error);
  for (const auto& p : published) {
    SCOPED_TRACE(p.name);
    std::size_t i = 0;
    while (i < m.stars.size() && m.stars[i].name != p.name) ++i;
    ASSERT_LT(i, m.stars.size());
    const ShownRecord r = shown(m.catalogue.records, static_cast<long long>(i + 1));
    EXPECT_EQ(r.star_line.substr(0, p.name.size()), p.name);
    EXPECT_NEAR(ra_seconds(r.target), p.ra_h * 3600 + p.ra_m * 60 + p.ra_s, 0.1);
    EXPECT_NEAR(dec_seconds(r.target), p.sign * (p.dec_d * 3600 + p.dec_m * 60 + p.dec_s), 1.0);
  }
  // The minus of a star between 0 and -1 degree survives in the record and the target.
  std::size_t mintaka = 0;
  while (mintaka < m.stars.size() && m.stars[mintaka].name != "Mintaka") ++mintaka;
  ASSERT_LT(mintaka, m.stars.size());
  EXPECT_EQ(m.catalogue.records.substr(mintaka * 40 + 20, 15), "0532004-0017 57");
  const SkyPosition t = shown(m.catalogue.records, static_cast<long long>(mintaka + 1)).target;
  EXPECT_EQ(t.dec_d, 0);
  EXPECT_EQ(t.dec_m, -17);
  EXPECT_EQ(t.dec_s, -57);
}

TEST(CatalogueFromCsv, RoundingCarriesIntoMinutesHoursAndDegrees) {
  const struct {
    std::string ra, dec;
    std::string record;  // bytes 21-35 of the record
  } cases[] = {
      {"1:59:59.96", "+10:00:00", "0200000+1000 00"},   // 59.96 s is the next minute
      {"23:59:59.96", "+10:00:00", "0000000+1000 00"},  // and the next day wraps to 0 h
      {"23:59:59.94", "+10:00:00", "2359599+1000 00"},
      {"0:00:00.04", "+10:59:59.6", "0000000+1100 00"},  // 59.6" is the next minute, degree
      {"6.7524", "-16.7161", "0645086-1642 58"},         // decimal hours and degrees
      {"12:00:00", "-0:17:57", "1200000-0017 57"},       // -0 degrees stay south
      {"12:00:00", "-0.5", "1200000-0030 00"},
      {"12:00:00", "-0:59:59.7", "1200000-0100 00"},
      {"12:00:00", "-0:00:00.6", "1200000-0000 01"},
      {"12:00:00", "-0:00:00.4", "1200000+0000 00"},  // rounds to the equator itself
      {"12:00:00", "+89:59:59.7", "1200000+9000 00"},
      {"12:00:00", "-90", "1200000-9000 00"},
  };
  std::string csv = "name,ra,dec,mag\r\n";
  for (const auto& c : cases) csv += "S," + c.ra + "," + c.dec + ",1\r\n";
  const Made m = make(csv);
  ASSERT_FALSE(m.catalogue.error) << m.catalogue.error->message;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].ra + " " + cases[i].dec);
    EXPECT_EQ(m.catalogue.records.substr(i * 40 + 20, 15), cases[i].record);
  }
}

TEST(CatalogueFromCsv, MagnitudesInThreeCharacters) {
  const std::map<double, std::string> cases = {
      {-26.74, "-27"}, {-1.44, " -1"}, {-0.96, " -1"}, {-0.62, "-.6"}, {-0.05, "-.1"},
      {-0.04, "0.0"},  {0.03, "0.0"},  {1.25, "1.3"},  {3.5, "3.5"},   {9.94, "9.9"},
      {9.96, " 10"},   {12.4, " 12"},  {999, "999"},
  };
  for (const auto& [magnitude, text] : cases) {
    SCOPED_TRACE(magnitude);
    EXPECT_EQ(magnitude_text(magnitude), text);
  }
  EXPECT_FALSE(magnitude_text(-99.6));
  EXPECT_FALSE(magnitude_text(999.6));
  EXPECT_FALSE(magnitude_text(std::nan("")));
}

TEST(CatalogueFromCsv, NamesInCodePage437ShortenedReadably) {
  const std::map<std::string, std::optional<std::string>> texts = {
      {"Procione", "Procione"},
      {"Rigil Kentaurus", "Rigil Kentaurus"},
      {"Achernar é ü ñ", "Achernar \x82 \x81 \xA4"},  // letters the code page has
      {"Łódź",
       "L\xA2"
       "dz"},  // others as plain Latin letters
      {"α Cen ζ", "\xE0 Cen z"},
      {"中", "?"},
      {"\xE2\x98\xBA", "?"},  // ☺ is a glyph of a control byte: never written
      {"tab\there", std::nullopt},
      {"\xFF", std::nullopt},  // not UTF-8
      {"\xC3", std::nullopt},
  };
  for (const auto& [utf8, cp437] : texts) {
    SCOPED_TRACE(utf8);
    EXPECT_EQ(to_cp437(utf8), cp437);
  }
  EXPECT_EQ(shorten("Rigil Kentaurus"), "Rigil Kent.");
  EXPECT_EQ(shorten("Gorgonea Tertia"), "Gorgonea T.");
  EXPECT_EQ(shorten("Kaus Aust Borealis"), "Kaus Aust.");  // no blank before the stop
  EXPECT_EQ(shorten("Omicron2 CMa"), "Omicron2 CMa");      // 12 fit as they are

  const Made m = make("name,ra,dec,mag\nRigil Kentaurus,14:39:36.5,-60:50:02,-0.01\n");
  ASSERT_EQ(m.catalogue.notes.size(), 1u);
  EXPECT_EQ(m.catalogue.notes[0].line, 2);
  EXPECT_EQ(m.catalogue.notes[0].message, "name 'Rigil Kentaurus' shortened to 'Rigil Kent.'");
  EXPECT_EQ(m.catalogue.records, "Rigil Kent. 001     1439365-6050 020.0\r\n");
}

TEST(CatalogueFromCsv, ThetaPerseiAtTheEpochOfTheWorkedExample) {
  // Meeus, Astronomical Algorithms, Example 21.b: theta Persei from J2000 to
  // 2028 Nov 13.19 TD, Julian year 2028.8670. His proper motion in RA is the rate of RA
  // itself, 0.03425 s a year; the CSV takes mu-alpha times cos delta in mas a year.
  const double dec = 49 + 13 / 60.0 + 42.48 / 3600;
  const double pmra = 0.03425 * 15 * 1000 * std::cos(dec * std::numbers::pi / 180);
  const Place j2000{2 + 44 / 60.0 + 11.986 / 3600, dec};
  // Meeus precesses with the IAU 1976 angles on FK5, ERFA with IAU 2006 and the frame
  // bias: they agree within 0.01 s and 0.1". His motion is linear; the star's parallax
  // (89.87 mas) and radial velocity (+24.32 km/s, Hipparcos and SIMBAD) carried through
  // the space motion move it by far less than that over 29 years.
  const double meeus_ra = 2 * 3600 + 46 * 60 + 11.331, meeus_dec = 49 * 3600 + 20 * 60 + 54.54;
  for (const Motion& motion : {Motion{pmra, -89.5, 0, 0}, Motion{pmra, -89.5, 89.87, 24.32}}) {
    SCOPED_TRACE(motion.parallax);
    const Place p = mean_place(j2000, motion, 2028.8670);
    EXPECT_NEAR(p.ra_hours * 3600, meeus_ra, 0.01);
    EXPECT_NEAR(p.dec_degrees * 3600, meeus_dec, 0.1);
  }

  // The bundled row of theta Persei (Hipparcos place and motions, parallax and radial
  // velocity), carried the same way, lands on the worked example's place too: its proper
  // motion differs from Meeus's by under 1 mas a year, its J2000 place by 0.07".
  const Made bundled = make(bundled_csv());
  ASSERT_FALSE(bundled.catalogue.error);
  std::size_t theta = 0;
  while (theta < bundled.stars.size() && bundled.stars[theta].name != "Theta Per") ++theta;
  ASSERT_LT(theta, bundled.stars.size());
  const CsvStar& t = bundled.stars[theta];
  EXPECT_GT(t.parallax, 80);
  EXPECT_GT(t.rv, 20);
  const Place b = mean_place(t.place, {t.pmra, t.pmdec, t.parallax, t.rv}, 2028.8670);
  EXPECT_NEAR(b.ra_hours * 3600, meeus_ra, 0.01);
  EXPECT_NEAR(b.dec_degrees * 3600, meeus_dec, 0.15);
  EXPECT_EQ(star_record_of(t, 2028.8670).substr(20, 15), "0246113+4920 54");

  // The record is written from the computed place.
  std::ostringstream csv;
  csv.precision(17);
  csv << "name,ra,dec,mag,constellation,pmra,pmdec\n"
      << "Theta Per,2:44:11.986,+49:13:42.48,4.1,Per," << pmra << ",-89.5\n";
  const Made m = make(csv.str(), 2028.8670);
  ASSERT_FALSE(m.catalogue.error) << m.catalogue.error->message;
  EXPECT_EQ(m.catalogue.records, "Theta Per   001 Per 0246113+4920 544.1\r\n");
  // Without an epoch the place stays the CSV's own.
  EXPECT_EQ(make(csv.str()).catalogue.records, "Theta Per   001 Per 0244120+4913 424.1\r\n");
}

TEST(CatalogueFromCsv, ParallaxAndRadialVelocityGiveThePerspectiveAcceleration) {
  // Barnard's star (Hipparcos, van Leeuwen 2007: 17h57m48.498s +4°41'36.21", proper
  // motion -798.58 and +10328.12 mas a year, parallax 548.31 mas; radial velocity
  // -110.51 km/s) comes nearer, so its proper motion grows by the published 1.3 mas a
  // year each year: after a century its place is 1/2 x 1.3 mas x 100^2 = 6.5" further
  // along its path than a straight motion on the sky puts it.
  const Place j2000{17 + 57 / 60.0 + 48.498 / 3600, 4 + 41 / 60.0 + 36.21 / 3600};
  const Motion flat{-798.58, 10328.12, 0, 0};
  const Motion spatial{-798.58, 10328.12, 548.31, -110.51};
  const Place a = mean_place(j2000, flat, 2100.0);
  const Place b = mean_place(j2000, spatial, 2100.0);
  // Nearly all of the motion is northwards: the difference is in declination.
  EXPECT_NEAR((b.dec_degrees - a.dec_degrees) * 3600, 6.5, 0.3);
  EXPECT_NEAR(
      (b.ra_hours - a.ra_hours) * 3600 * 15 * std::cos(b.dec_degrees * std::numbers::pi / 180),
      -6.5 * 798.58 / 10328.12, 0.1);

  // The CSV's parallax and rv columns reach the record: without them the star is 6"
  // short of where it is in 2100.
  const std::string header = "name,ra,dec,mag,pmra,pmdec,parallax,rv\n";
  const std::string row = "Barnard,17:57:48.498,+4:41:36.21,9.5,-798.58,10328.12";
  const Made with = make(header + row + ",548.31,-110.51\n", 2100.0);
  const Made without = make(header + row + ",,\n", 2100.0);
  ASSERT_FALSE(with.catalogue.error);
  ASSERT_FALSE(without.catalogue.error);
  const double gained = dec_seconds(shown(with.catalogue.records, 1).target) -
                        dec_seconds(shown(without.catalogue.records, 1).target);
  EXPECT_NEAR(gained, 6.5, 1.0);
}

TEST(CatalogueFromCsv, PastRecord999TheNumberIsLeftBlank) {
  // The record's number has 3 digits: rows without a number of their own are numbered
  // 1 to 999 and the rest left blank, and the catalogue still checks clean.
  std::string csv = "name,ra,dec,mag\n";
  for (int i = 0; i < 1001; ++i) csv += "S,1:00:00,+10:00:00,4\n";
  const Made m = make(csv);
  ASSERT_FALSE(m.catalogue.error);
  ASSERT_EQ(m.catalogue.records.size(), 1001u * 40);
  EXPECT_EQ(m.catalogue.records.substr(998 * 40, 16), "S           999 ");
  EXPECT_EQ(m.catalogue.records.substr(999 * 40, 16), "S               ");
  EXPECT_EQ(m.catalogue.records.substr(1000 * 40, 16), "S               ");
  std::istringstream in(m.catalogue.records);
  std::ostringstream report;
  EXPECT_EQ(check_catalogue(in, "Stelle.txt", report).faults, 0) << report.str();
}

TEST(CatalogueFromCsv, EpochsAsTheCommandLineGivesThem) {
  EXPECT_EQ(parse_epoch("2027.0"), 2027.0);
  EXPECT_EQ(parse_epoch("J2000"), 2000.0);
  EXPECT_EQ(parse_epoch("2028.867"), 2028.867);
  const std::optional<double> now = parse_epoch("now");
  ASSERT_TRUE(now);
  EXPECT_GT(*now, 2024.0);
  EXPECT_LT(*now, 2200.0);
  for (const char* bad : {"", "J", "2027,0", "2027.0x", "999", "3001", "nan", "inf", "tomorrow"})
    EXPECT_FALSE(parse_epoch(bad)) << bad;
}

}  // namespace
}  // namespace puntamov::catalogue

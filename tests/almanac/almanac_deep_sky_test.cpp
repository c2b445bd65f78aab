// The bundled deep-sky objects: their places against published catalogue places, and
// the names an amateur calls them by (designations, common names in English and
// Italian, a name two objects share, a nebula named after its star).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "almanac/fields.h"
#include "almanac/names.h"
#include "almanac/report.h"
#include "almanac/star_csv.h"
#include "almanac/tables.h"

namespace puntamov::almanac {
namespace {

constexpr double kDegree = std::numbers::pi / 180;

// The tables as the tool reads them, once.
struct Tables {
  std::vector<CsvStar> stars, deep_sky;
  NameTable iau, italian;
  std::string errors;
  Tables() {
    std::ostringstream err;
    Report report(false, err);
    const std::string data = std::string(PUNTAMOV_SOURCE_DIR) + "/data";
    read_objects(data + "/bright-stars.csv", stars, report);
    read_deep_sky(data, deep_sky, report);
    read_names(data + "/iau-names.csv", iau, report);
    read_names(data + "/italian-names.csv", italian, report);
    errors = err.str();
  }
};
const Tables& tables() {
  static const Tables t;
  return t;
}
const KnownObjects& known() {
  static const KnownObjects k(tables().stars, tables().deep_sky,
                              {&tables().iau, &tables().italian});
  return k;
}

std::vector<std::string> meant(std::string_view name) {
  std::vector<std::string> names;
  for (const ObjectRef& r : known().find(name))
    names.push_back(utf8_of_cp437(known().record_name(r)));
  return names;
}

double hms(double h, double m, double s) { return h + m / 60 + s / 3600; }
double dms(double d, double m, double s) {
  return std::copysign(std::abs(d) + m / 60 + s / 3600, d);
}

double arcseconds_apart(sky::Place a, sky::Place b) {
  const double ra1 = a.ra_hours * 15 * kDegree, ra2 = b.ra_hours * 15 * kDegree;
  const double d1 = a.dec_degrees * kDegree, d2 = b.dec_degrees * kDegree;
  const double c = std::sin(d1) * std::sin(d2) + std::cos(d1) * std::cos(d2) * std::cos(ra1 - ra2);
  return std::acos(std::min(1.0, c)) / kDegree * 3600;
}

TEST(DeepSky, TheTablesRead) {
  EXPECT_EQ(tables().errors, "");
  long messier = 0;
  for (const CsvStar& o : tables().deep_sky) messier += o.number.has_value();
  EXPECT_EQ(messier, 110);
  EXPECT_GT(tables().deep_sky.size(), 110u + 350u);  // the NGC and IC objects to magnitude 10
}

TEST(DeepSky, PlacesAgainstPublishedCatalogues) {
  // J2000 places as published: SIMBAD for the nebulae and M13's cluster centre from
  // Harris' catalogue of globular clusters (2010 edition), NED for the galaxies, WEBDA
  // for the Double Cluster. Compact objects within 10"; extended ones, whose centre each
  // catalogue puts in its own place (OpenNGC's M42 is 13" from SIMBAD's), within 30";
  // the clusters of the Double Cluster, half a degree across, within 2'.
  const struct {
    const char* name;
    sky::Place published;
    double within;  // arcseconds
  } cases[] = {
      {"M13", {hms(16, 41, 41.24), dms(36, 27, 35.5)}, 10},
      {"M92", {hms(17, 17, 7.39), dms(43, 8, 9.4)}, 10},
      {"M57", {hms(18, 53, 35.08), dms(33, 1, 45.0)}, 10},
      {"M51", {hms(13, 29, 52.7), dms(47, 11, 43)}, 10},
      {"M81", {hms(9, 55, 33.2), dms(69, 3, 55)}, 10},
      {"M104", {hms(12, 39, 59.4), dms(-11, 37, 23)}, 10},
      {"M42", {hms(5, 35, 17.3), dms(-5, 23, 28)}, 30},
      {"M31", {hms(0, 42, 44.3), dms(41, 16, 9)}, 30},
      {"M1", {hms(5, 34, 31.94), dms(22, 0, 52.2)}, 30},
      {"M27", {hms(19, 59, 36.34), dms(22, 43, 16.1)}, 30},
      {"NGC 869", {hms(2, 19, 0), dms(57, 7, 42)}, 120},
      {"NGC 884", {hms(2, 22, 18), dms(57, 8, 12)}, 120},
  };
  for (const auto& c : cases) {
    const std::vector<ObjectRef> refs = known().find(c.name);
    ASSERT_EQ(refs.size(), 1u) << c.name;
    ASSERT_EQ(refs[0].kind, ObjectRef::Kind::Messier) << c.name;
    const CsvStar& o = tables().deep_sky.at(refs[0].index);
    EXPECT_LT(arcseconds_apart(o.place, c.published), c.within) << c.name;
  }
}

TEST(DeepSky, DesignationsAndCommonNames) {
  const struct {
    const char* written;
    const char* record;
  } cases[] = {
      // Designations: a Messier object's own NGC number, NGC and IC objects.
      {"NGC 1976", "M42 Orione"},
      {"ngc1976", "M42 Orione"},
      {"NGC 224", "M31"},
      {"NGC 869", "NGC 869"},
      {"IC 434", "IC 434"},
      {"NGC 7000", "NGC 7000"},
      // Common names in English (OpenNGC's and ours) and in Italian.
      {"Orion Nebula", "M42 Orione"},
      {"Great Orion Nebula", "M42 Orione"},
      {"Nebulosa di Orione", "M42 Orione"},
      {"Pleiades", "M45 Pleiadi"},
      {"Pleiadi", "M45 Pleiadi"},
      {"Andromeda Galaxy", "M31"},
      {"Galassia di Andromeda", "M31"},
      {"Ring Nebula", "M57 Anello"},
      {"Nebulosa Anello", "M57 Anello"},
      {"Crab Nebula", "M1 Granchio"},
      {"Whirlpool Galaxy", "M51 Vortice"},
      {"Beehive", "M44 Presepe"},
      {"North America Nebula", "NGC 7000"},
      {"Nebulosa Nord America", "NGC 7000"},
      {"Horsehead Nebula", "IC 434"},
      {"Omega Centauri", "NGC 5139"},
      {"Helix Nebula", "NGC 7293"},
      // A star keeps its name from the nebula round it (OpenNGC calls NGC 1990 Alnilam).
      {"Alnilam", "Alnilam"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(meant(c.written), std::vector<std::string>{c.record}) << c.written;
}

TEST(DeepSky, ANameTwoObjectsShareGivesBoth) {
  EXPECT_EQ(meant("Double Cluster"), (std::vector<std::string>{"NGC 869", "NGC 884"}));
  EXPECT_EQ(meant("Doppio Ammasso del Perseo"), (std::vector<std::string>{"NGC 869", "NGC 884"}));
  EXPECT_EQ(meant("Veil Nebula"), (std::vector<std::string>{"NGC 6960", "NGC 6992"}));
  // A designation's number alone names nothing.
  EXPECT_TRUE(meant("869").empty());
  EXPECT_TRUE(meant("Orion Nebul").empty());
  EXPECT_EQ(known().nearest("Orion Nebul").at(0), "Orion Nebula");
}

}  // namespace
}  // namespace puntamov::almanac

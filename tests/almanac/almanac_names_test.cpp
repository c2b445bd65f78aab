// Objects by the names an amateur writes, over the bundled tables: every form a plan may
// hold, names that mean nothing or more than one object, the plan file's lines, and the
// names records take (at most 11 characters, never the same for two objects).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "almanac/fields.h"
#include "almanac/names.h"
#include "almanac/plan.h"
#include "almanac/star_csv.h"

namespace puntamov::almanac {
namespace {

std::vector<CsvStar> read_objects(const std::string& rel) {
  std::ifstream in(std::string(PUNTAMOV_SOURCE_DIR) + "/data/" + rel, std::ios::binary);
  std::vector<CsvStar> out;
  const auto error = read_star_csv(in, [&](const CsvStar& s) { out.push_back(s); });
  EXPECT_FALSE(error) << rel << ':' << error->line << ": " << error->message;
  return out;
}

NameTable read_names(const std::string& rel) {
  std::ifstream in(std::string(PUNTAMOV_SOURCE_DIR) + "/data/" + rel, std::ios::binary);
  NameTable t;
  const auto error = read_name_table(in, t);
  EXPECT_FALSE(error) << rel << ':' << error->line << ": " << error->message;
  return t;
}

// The bundled tables, read once.
struct Tables {
  std::vector<CsvStar> stars = read_objects("bright-stars.csv");
  std::vector<CsvStar> messier = read_objects("messier.csv");
  NameTable iau = read_names("iau-names.csv");
  NameTable italian = read_names("italian-names.csv");
  KnownObjects known{stars, messier, {&iau, &italian}};
};
const Tables& tables() {
  static const Tables t;
  return t;
}

// The record names (UTF-8) of what a name means.
std::vector<std::string> meant(std::string_view name) {
  std::vector<std::string> names;
  for (const ObjectRef& r : tables().known.find(name))
    names.push_back(utf8_of_cp437(tables().known.record_name(r)));
  return names;
}

TEST(ObjectNames, EveryFormAPlanMayHold) {
  const struct {
    const char* written;
    const char* record;  // the record name of the one object it means
  } cases[] = {
      // The catalogue's own names, IAU names, the Italian names of the tables.
      {"Betelgeuse", "Betelgeuse"},
      {"  betelgeuse ", "Betelgeuse"},
      {"VEGA", "Vega"},
      {"Sirio", "Sirio"},
      {"Sirius", "Sirio"},
      {"Polaris", "Polare"},
      {"Polare", "Polare"},
      {"Rigil Kentaurus", "Alf1 Cen"},
      {"rigilkentaurus", "Alf1 Cen"},
      // Bayer: the letter spelt out, in three letters, as a glyph; abbreviation or genitive.
      {"Alpha Ori", "Betelgeuse"},
      {"alf Ori", "Betelgeuse"},
      {"Alf. Ori", "Betelgeuse"},
      {"α Orionis", "Betelgeuse"},
      {"α Ori", "Betelgeuse"},
      {"Alfa Orionis", "Betelgeuse"},
      {"Alpha Cyg", "Deneb"},
      {"α Cygni", "Deneb"},
      {"alpha ursae minoris", "Polare"},
      {"α UMi", "Polare"},
      {"Alpha Canis Majoris", "Sirio"},
      {"β Per", "Algol"},
      {"Gamma Cet", "Gam Cet"},
      {"γ Ceti", "Gam Cet"},
      {"Zeta Cet", "Zet Cet"},
      {"θ Car", "Theta Car"},
      {"Theta Carinae", "Theta Car"},
      {"tet car", "Theta Car"},
      {"Omicron1 Cyg", "Omi1 Cyg"},
      {"ο¹ Cyg", "Omi1 Cyg"},
      {"omi2 Cygni", "Omi2 Cyg"},
      {"Omicron 2 Cyg", "Omi2 Cyg"},
      {"Alpha Cen", "Alf1 Cen"},  // the one component of the table
      {"Alfa Mus", "Alfa Mus"},
      {"alpha muscae", "Alfa Mus"},
      {"ε Sgr", "Eps Sgr"},
      {"Kaus Australis", "Eps Sgr"},
      {"Mu Cep", "Mu Cep"},
      {"c Pup", "c Pup"},
      {"a Car", "a Car"},  // a Latin letter keeps its case
      {"A Car", "A Car"},
      // Flamsteed.
      {"58 Ori", "Betelgeuse"},
      {"58 Orionis", "Betelgeuse"},
      {"50 Cyg", "Deneb"},
      {"52 Cyg", "52 Cyg"},
      {"86 Cet", "Gam Cet"},
      // Long proper names, replaced on the record, still known.
      {"Kaffaljidhma", "Gam Cet"},
      {"Baten Kaitos", "Zet Cet"},
      {"Prima Hyadum", "Gam Tau"},
      // Hipparcos.
      {"HIP 27989", "Betelgeuse"},
      {"hip027989", "Betelgeuse"},
      {"HIP 102453", "52 Cyg"},
      // Messier.
      {"M42", "M42 Orione"},
      {"M 42", "M42 Orione"},
      {"m42", "M42 Orione"},
      {"Messier 42", "M42 Orione"},
      {"M 042", "M42 Orione"},
      {"M42 Orione", "M42 Orione"},
      {"M27", "M27"},
      {"M31", "M31"},
      // The Moon and the planets in English and Italian.
      {"Moon", "Luna"},
      {"Luna", "Luna"},
      {"Venus", "Venere"},
      {"venere", "Venere"},
      {"Mars", "Marte"},
      {"Marte", "Marte"},
      {"Jupiter", "Giove"},
      {"Giove", "Giove"},
      {"Saturn", "Saturno"},
      {"Saturno", "Saturno"},
      {"Mercury", "Mercurio"},
      {"Mercurio", "Mercurio"},
      {"Uranus", "Urano"},
      {"Urano", "Urano"},
      {"Neptune", "Nettuno"},
      {"Nettuno", "Nettuno"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(meant(c.written), std::vector<std::string>{c.record});
  }
}

TEST(ObjectNames, NamesOfNothingAndOfMoreThanOneObject) {
  EXPECT_EQ(meant("Alnair Cen"), std::vector<std::string>{});
  EXPECT_EQ(meant("Zeta Xyz"), std::vector<std::string>{});
  EXPECT_EQ(meant("M 111"), std::vector<std::string>{});
  EXPECT_EQ(meant("Omicron Cyg"), (std::vector<std::string>{"Omi1 Cyg", "Omi2 Cyg"}));
  EXPECT_EQ(meant("ο CMa"), (std::vector<std::string>{"Omi2 CMa", "Omi1 CMa"}));
  // A slip gives the names it was near.
  const std::vector<std::string> near = tables().known.nearest("Betelgeuze");
  ASSERT_FALSE(near.empty());
  EXPECT_EQ(near.front(), "Betelgeuse");
  EXPECT_TRUE(tables().known.nearest("Qwertyuiop").empty());
}

TEST(ObjectNames, RecordNamesFitAndAreNeverTheSameTwice) {
  const Tables& t = tables();
  std::set<std::string> keys;
  std::size_t objects = 0;
  const auto check = [&](ObjectRef ref) {
    const std::string& name = t.known.record_name(ref);
    ++objects;
    EXPECT_LE(name.size(), kRecordName) << name;
    EXPECT_FALSE(name.empty());
    EXPECT_NE(name.back(), ' ') << name;
    EXPECT_TRUE(keys.insert(name_key(utf8_of_cp437(name))).second) << name << " twice";
    // Each record name finds its own object again.
    EXPECT_EQ(t.known.find(utf8_of_cp437(name)), std::vector<ObjectRef>{ref}) << name;
  };
  for (std::size_t i = 0; i < t.stars.size(); ++i) check({ObjectRef::Kind::Star, i});
  for (std::size_t i = 0; i < t.messier.size(); ++i) check({ObjectRef::Kind::Messier, i});
  for (std::size_t i = 0; i < std::size(sky::kBodies); ++i) check({ObjectRef::Kind::Body, i});
  EXPECT_EQ(objects, t.stars.size() + t.messier.size() + 8);
  // Only stars with neither a name nor a designation are anonymous.
  std::size_t anonymous = 0;
  for (std::size_t i = 0; i < t.stars.size(); ++i) {
    if (!t.known.anonymous(i)) continue;
    ++anonymous;
    EXPECT_EQ(t.known.record_name({ObjectRef::Kind::Star, i}).rfind("HIP ", 0), 0u);
    EXPECT_EQ(t.stars[i].flamsteed, 0);
  }
  EXPECT_GT(anonymous, 0u);
  EXPECT_LT(anonymous, 60u);
}

TEST(ObjectNames, KeysOfDesignations) {
  const struct {
    const char* written;
    const char* key;
  } cases[] = {
      {"Alpha Ori", "alf ori"},   {"α. Ori", "alf ori"},
      {"ALF ORI", "alf ori"},     {"ο² Canis Majoris", "omi2 cma"},
      {"58 Orionis", "58 ori"},   {"HIP 00042", "hip 42"},
      {"Messier 1", "m 1"},       {"Vega", "vega"},
      {"Theta1 Ori", "tet1 ori"}, {"Mu Cep", "mu cep"},
      {"μ Cephei", "mu cep"},     {"pi3 ori", "pi3 ori"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_key(c.written), c.key) << c.written;
  EXPECT_EQ(genitive("ori"), "Orionis");
  EXPECT_EQ(genitive("CMa"), "Canis Majoris");
  EXPECT_EQ(genitive("Xyz"), "");
}

TEST(PlanFile, LinesCommentsFaultsAndNamesTwice) {
  std::istringstream in(
      "\xEF\xBB\xBF# tonight at the club\n"
      "Luna\n"
      "\n"
      "  M42   # the Orion Nebula\r\n"
      "Alnair Cen\n"
      "Omicron Cyg\n"
      "luna\n"
      "Betelgeuse\n");
  const std::vector<PlanLine> lines = read_plan(in);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].line, 2);
  EXPECT_EQ(lines[1].line, 4);
  EXPECT_EQ(lines[1].text, "M42");
  const ResolvedPlan plan = resolve_plan(lines, tables().known, "plan.txt");
  ASSERT_EQ(plan.objects.size(), 3u);
  EXPECT_EQ(plan.objects[0].ref, (ObjectRef{ObjectRef::Kind::Body, 7}));
  EXPECT_EQ(plan.objects[1].line, 4);
  EXPECT_EQ(tables().known.record_name(plan.objects[2].ref), "Betelgeuse");
  EXPECT_EQ(plan.faults, (std::vector<std::string>{
                             "plan.txt:5: 'Alnair Cen' names no object",
                             "plan.txt:6: 'Omicron Cyg' names more than one object: Omi1 Cyg, "
                             "Omi2 Cyg"}));
  ASSERT_EQ(plan.notes.size(), 1u);
  EXPECT_EQ(plan.notes[0].first, 7);
  EXPECT_EQ(plan.notes[0].second, "'luna' names the object of line 2 again: kept there");
}

}  // namespace
}  // namespace puntamov::almanac

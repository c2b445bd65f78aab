// The tables the charts draw from: the bundled ones read whole (the 88 constellations in
// 89 figures, Serpens in two; the 41,411 stars to magnitude 8; every Messier object's
// kind), and each fault of a table told with its line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "almanac/chart_tables.h"

namespace puntamov::almanac {
namespace {

// Reads the chart tables through their four readers, first from the bundled data files and then
// from short faulty texts held in memory. Each reader fills a shared ChartTables and returns an
// error that tests false on success and otherwise carries a line and a message. The figure lines
// must be read before the figure names, because a name row is matched to a figure already in the
// tables.
std::ifstream data_file(const std::string& name) {
  return std::ifstream(std::string(PUNTAMOV_SOURCE_DIR) + "/data/" + name);
}

TEST(ChartTables, TheBundledTablesReadWhole) {
  ChartTables t;
  auto lines = data_file("constellation-lines.csv");
  auto names = data_file("constellation-names.csv");
  auto kinds = data_file("messier-kinds.csv");
  auto stars = data_file("stars-8.csv");
  ASSERT_FALSE(read_figure_lines(lines, t));
  ASSERT_FALSE(read_figure_names(names, t));
  ASSERT_FALSE(read_messier_kinds(kinds, t));
  ASSERT_FALSE(read_faint_stars(stars, t));
  // Fatal on a mismatch, since the fixed index 59 below relies on the size.
  ASSERT_EQ(t.figures.size(), 89u);
  int serpens = 0;
  for (const Figure& f : t.figures) {
    EXPECT_FALSE(f.name.empty()) << f.constellation;
    // The comparison adds 1 or 0, so the two Serpens figures, which share one code, bring the sum
    // to 2.
    serpens += f.constellation == "Ser";
  }
  EXPECT_EQ(serpens, 2);
  // Figures are numbered from 1 in file order, so index 59 holds figure 60.
  EXPECT_EQ(t.figures[59].constellation, "Ori");
  EXPECT_EQ(t.figures[59].name, "Orion");
  EXPECT_EQ(t.stars.size(), 41411u);
  EXPECT_EQ(t.messier_kinds.size(), 110u);
  // A few kinds as every atlas draws them.
  EXPECT_EQ(messier_symbol(t, 13), chart::Symbol::GlobularCluster);
  EXPECT_EQ(messier_symbol(t, 31), chart::Symbol::Galaxy);
  EXPECT_EQ(messier_symbol(t, 42), chart::Symbol::Nebula);
  EXPECT_EQ(messier_symbol(t, 45), chart::Symbol::OpenCluster);
  EXPECT_EQ(messier_symbol(t, 57), chart::Symbol::PlanetaryNebula);
  EXPECT_EQ(messier_symbol(t, std::nullopt), chart::Symbol::DeepSky);
}

TEST(ChartTables, EachFaultWithItsLine) {
  const struct {
    const char* table;  // "lines", "names", "kinds", "stars"
    std::string text;
    long line;
    std::string message;
  } cases[] = {
      {"lines", "", 1, "empty: no header figure,constellation,line,ra,dec"},
      {"lines", "figure,ra\n", 1, "not the header figure,constellation,line,ra,dec"},
      {"lines", "figure,constellation,line,ra,dec\n2,Ori,1,5,0\n", 2,
       "not the next figure's number: '2'"},
      {"lines", "figure,constellation,line,ra,dec\n1,Ori,1,24,0\n", 2, "not an RA in hours: '24'"},
      {"lines", "figure,constellation,line,ra,dec\n1,Ori,1,5,91\n", 2, "not a declination: '91'"},
      {"lines", "figure,constellation,line,ra,dec\n1,Ori,1,5\n", 2, "4 fields, not 5"},
      {"names", "figure,constellation,name\n1,Ori,Orion\n", 2, "no figure '1' in the lines"},
      {"kinds", "number,kind\n42,comet\n", 2, "not a kind: 'comet'"},
      {"kinds", "number,kind\nM42,nebula\n", 2, "not a Messier number: 'M42'"},
      {"stars", "hip,ra,dec,mag\n0,1,2,3\n", 2, "not a Hipparcos number: '0'"},
      {"stars", "hip,ra,dec,mag\n7,1,2,bright\n", 2, "not a magnitude: 'bright'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + ": " + c.text);
    // Fresh for every case: the names case expects figure 1 to be unknown, which holds only while
    // no lines have been read into it.
    ChartTables t;
    std::istringstream in(c.text);
    // A std::string, so that the comparisons below compare text and not pointers.
    const std::string table = c.table;
    const auto error = table == "lines"   ? read_figure_lines(in, t)
                       : table == "names" ? read_figure_names(in, t)
                       : table == "kinds" ? read_messier_kinds(in, t)
                                          : read_faint_stars(in, t);
    // Stops the whole test if the fault went unnoticed, because the next lines dereference the
    // error.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->line, c.line);
    EXPECT_EQ(error->message, c.message);
  }
}

}  // namespace
}  // namespace puntamov::almanac

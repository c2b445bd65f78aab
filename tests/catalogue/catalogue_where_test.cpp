// `where` as a user runs it: the numbers to type for a name or an atlas place, against
// the apparent places of date of Debian's PyEphem 4.1.4 (python3-ephem), made with:
//   d = ephem.Date('2027/1/5 20:00')
//   s = ephem.star('Sirius'); s.compute(d, epoch=d); s.g_ra, s.g_dec
//   f = ephem.FixedBody(); f._ra, f._dec = ephem.hours(RA), ephem.degrees(DEC)
//   f._epoch = ephem.J2000; f.compute(d, epoch=d); f.g_ra, f.g_dec
// and the refusals of a name that means no object or more than one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/catalogue/tool_run.h"

namespace puntamov::catalogue::tool_test {
namespace {

class WhereCli : public ToolTest {
 protected:
  WhereCli() : ToolTest("where") {}
};

TEST_F(WhereCli, TheNumbersToTypeAgainstPyEphem) {
  const struct {
    std::vector<std::string> what;
    const char* ar;   // PyEphem's place, rounded as a record rounds it
    const char* dec;  // each number with the sign of the degrees
  } cases[] = {
      // Sirius: PyEphem 6:46:22.30 -16:45:15.0, from its own star catalogue.
      {{"Sirius"}, "AR 6 46 22.3\n", "DEC -16 -45 -15\n"},
      {{"Alpha CMa"}, "AR 6 46 22.3\n", "DEC -16 -45 -15\n"},
      // Sirius' J2000 place typed from an atlas (the README's old example): 6:46:23.31
      // -16:44:42.0 of date, 74 seconds of RA from what was typed.
      {{"6:45:08.9", "-16:42:58"}, "AR 6 46 23.3\n", "DEC -16 -44 -42\n"},
      {{"6.7524722", "-16.7161111"}, "AR 6 46 23.3\n", "DEC -16 -44 -42\n"},
      // Just south of the equator: 0:31:23.56 -0:21:00.5.
      {{"0:30:00", "-0:30:00"}, "AR 0 31 23.6\n", "DEC 0 -21 -1\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"where"};
    args.insert(args.end(), c.what.begin(), c.what.end());
    args.insert(args.end(), {"--at", "2027-01-05T20:00Z"});
    const ToolRun r = run(args);
    SCOPED_TRACE(c.what[0]);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t first_line = r.out.find('\n');
    ASSERT_NE(first_line, std::string::npos);
    EXPECT_NE(r.out.find("apparent place of date at 2027-01-05 21:00 CET"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.substr(first_line + 1), std::string(c.ar) + c.dec);
  }
}

TEST_F(WhereCli, NamesOfNoObjectOrOfSeveral) {
  const ToolRun several = run({"where", "Double Cluster"});
  EXPECT_EQ(several.status, 1);
  EXPECT_EQ(several.err,
            "puntamov-catalogue: 'Double Cluster' names more than one object: NGC 869, NGC 884\n");
  const ToolRun none = run({"where", "Betelgeuze"});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err,
            "puntamov-catalogue: 'Betelgeuze' names no object of the tables; the nearest: "
            "Betelgeuse\n");
  // The Moon's place depends on the site: none given and none kept is refused.
  EXPECT_EQ(run({"where", "Luna"}).status, 1);
  EXPECT_EQ(run({"where", "Luna", "--site", "45.07,7.69,240"}).status, 0);
  EXPECT_EQ(run({"where", "25", "0"}).status, 2);
  EXPECT_EQ(run({"where", "6", "91"}).status, 2);
}

}  // namespace
}  // namespace puntamov::catalogue::tool_test

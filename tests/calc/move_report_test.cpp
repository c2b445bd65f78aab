// The move report on the screen model: the exact lines, digits and conditions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calc/program.h"
#include "console/console.h"
#include "errors/ending.h"
#include "errors/run_error.h"
#include "tests/files/files_fixture.h"

namespace puntamov {
namespace {

// The report stores the target at the end: each test has a drive C of its own.
class MoveReport : public testing_files::DriveCTest {
 protected:
  void SetUp() override {
    DriveCTest::SetUp();
    put("celest/UltPos", " 0 0 0 0 0 0\r\n");
  }
};

std::string trimmed(int row) {
  std::string r(screen().row_text(row));
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased and the result is empty.
  r.erase(r.find_last_not_of(' ') + 1);
  return r;
}

// Runs the report from row 1 and returns the rows it printed.
std::vector<std::string> report(SkyPosition current, SkyPosition target) {
  program() = Program{};
  program().current = current;
  program().target = target;
  screen().clear();
  try {
    move_report();
  } catch (const RunEnd& e) {
    EXPECT_EQ(e.how(), Ending::Orderly);
  }
  std::vector<std::string> rows;
  // The cursor rests on the row below the last line, so the rows above it are the report, blank
  // ones included. This needs a start on row 1 and no scrolling.
  for (int r = 1; r < screen().row(); ++r) rows.push_back(trimmed(r));
  return rows;
}

void expect_rows(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  // A failed count leaves this helper at once, which keeps the loop from indexing past the end of
  // `got`.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "line " << i + 1;
}

// Start AR is 5 * 3600 + 30 * 60 = 19800 and final AR 6 * 3600 + 45 * 60 + 30 = 24330, so the move
// is 4530 seconds, or 1 h 15 min 30 s. The steps are cut, not rounded: 8147 * 4530 / 3600 =
// 10251.6 gives 10251.
TEST_F(MoveReport, WorkedExample) {
  expect_rows(report({5, 30, 0, 45, 10, 20}, {6, 45, 30, 20, 0, 0}),
              {
                  "",
                  "P.Iniziale Exp. in Secondi AR:  19800",
                  "P.Iniziale Exp. in Secondi DEC: 162620",
                  "P.Finale   Exp. in Secondi AR : 24330",
                  "P.Finale   Exp. in Secondi DEC: 72000",
                  "",
                  "Sposta in Avanti   Telescopio in AR  di :  4530  Secondi",
                  "Sposta in Indietro Telescopio in DEC di :  90620  Secondi",
                  "Pari a: Ore:  1  Minuti:  15  Secondi:  30",
                  "Pari a: Ore:  25  Minuti:  10  Secondi:  20",
                  "",
                  "Cio\x8a :  10251  Passi in AR",
                  "Cio\x8a :  205078  Passi in DEC",
                  "Fine",
              });
  // Every number carries its trailing blank on the screen.
  EXPECT_EQ(std::string(screen().row_text(2)).substr(31, 8), " 19800  ");
}

// With no difference on either axis both direction lines are left out, not printed as blanks, so
// the report has 12 lines instead of 14.
TEST_F(MoveReport, EqualAxesPrintNoDirection) {
  expect_rows(report({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}),
              {
                  "",
                  "P.Iniziale Exp. in Secondi AR:  3723",
                  "P.Iniziale Exp. in Secondi DEC: 14706",
                  "P.Finale   Exp. in Secondi AR : 3723",
                  "P.Finale   Exp. in Secondi DEC: 14706",
                  "",
                  "Pari a: Ore:  0  Minuti:  0  Secondi:  0",
                  "Pari a: Ore:  0  Minuti:  0  Secondi:  0",
                  "",
                  "Cio\x8a :  0  Passi in AR",
                  "Cio\x8a :  0  Passi in DEC",
                  "Fine",
              });
}

// The 90 minutes count as 5400 seconds and come back as 1 hour 30 minutes. The half second stays
// in the seconds through the split, and 8147 * 90.5 / 3600 = 204.8 is cut to 204 steps.
TEST_F(MoveReport, FractionalSecondsAndMinutesOverSixty) {
  expect_rows(report({0, 0, 0, 0, 0, 0}, {0, 90, 0, 0, 1, 30.5f}),
              {
                  "",
                  "P.Iniziale Exp. in Secondi AR:  0",
                  "P.Iniziale Exp. in Secondi DEC: 0",
                  "P.Finale   Exp. in Secondi AR : 5400",
                  "P.Finale   Exp. in Secondi DEC: 90.5",
                  "",
                  "Sposta in Avanti   Telescopio in AR  di :  5400  Secondi",
                  "Sposta in Avanti   Telescopio in DEC di :  90.5  Secondi",
                  "Pari a: Ore:  1  Minuti:  30  Secondi:  0",
                  "Pari a: Ore:  0  Minuti:  1  Secondi:  30.5",
                  "",
                  "Cio\x8a :  12220  Passi in AR",
                  "Cio\x8a :  204  Passi in DEC",
                  "Fine",
              });
}

// The minus takes the sign place after the colon. The direction line carries the sign of the move
// in words, so distance, split and steps are all printed as positive numbers.
TEST_F(MoveReport, NegativeTargetMovesBack) {
  auto rows = report({0, 0, 0, 0, 0, 0}, {-1, 0, 0, 0, 0, 0});
  ASSERT_GE(rows.size(), 10u);
  EXPECT_EQ(rows[3], "P.Finale   Exp. in Secondi AR :-3600");
  EXPECT_EQ(rows[6], "Sposta in Indietro Telescopio in AR  di :  3600  Secondi");
  EXPECT_EQ(rows[7], "Pari a: Ore:  1  Minuti:  0  Secondi:  0");
  EXPECT_EQ(rows[10], "Cio\x8a :  8147  Passi in AR");
}

// The step count is formed in extended precision: 8147 * 39600 / 3600 is exactly 89617,
// while a product rounded to single first would give 89616.
TEST_F(MoveReport, MotorSteps) {
  struct Case {
    float move_seconds;
    const char* steps_line;
  };
  // For 39600 the product is 322621200. Singles of that size are 32 apart, so rounding first would
  // give 322621184, and a 3600th of that is 89616.996, cut to 89616. The other products stay clear
  // of a whole-number edge or divide exactly at a smaller size.
  const Case cases[] = {
      {39600, "Cio\x8a :  89617  Passi in AR"},
      {4530, "Cio\x8a :  10251  Passi in AR"},
      {3600, "Cio\x8a :  8147  Passi in AR"},
      {1, "Cio\x8a :  2  Passi in AR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.move_seconds << " s");
    auto rows = report({0, 0, 0, 0, 0, 0}, {0, 0, c.move_seconds, 0, 0, 0});
    ASSERT_GE(rows.size(), 11u);
    EXPECT_EQ(rows[10], c.steps_line);
  }
}

// Eight digits do not fit the seven shown, hence the exponent form. The split still uses the full
// value: 3429 * 3600 = 12344400 leaves 1278 seconds, or 21 minutes 18; the rounded 12345680 would
// end in 20.
TEST_F(MoveReport, LargeMoveInExponentForm) {
  auto rows = report({0, 0, 0, 0, 0, 0}, {0, 0, 12345678, 0, 0, 0});
  ASSERT_GE(rows.size(), 7u);
  EXPECT_EQ(rows[6], "Sposta in Avanti   Telescopio in AR  di :  1.234568E+07  Secondi");
  EXPECT_EQ(rows[7], "Pari a: Ore:  3429  Minuti:  21  Secondi:  18");
}

TEST_F(MoveReport, OverflowRaisesSixBeforeAnyLine) {
  program() = Program{};
  // 1e35 hours times 3600 is 3.6e38, just above the largest single, about 3.4e38.
  program().target.ar_h = 1e35f;
  screen().clear();
  try {
    move_report();
    ADD_FAILURE() << "the report ended";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), 6);
  } catch (const RunEnd&) {
    ADD_FAILURE() << "the report ended without an error";
  }
  // Not even the report's leading empty line was printed, so the cursor has not left row 1.
  EXPECT_EQ(screen().row(), 1);
  EXPECT_EQ(trimmed(1), "");
}

}  // namespace
}  // namespace puntamov

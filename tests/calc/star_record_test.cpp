// A star catalogue record: the star line on row 12 and the target position taken from
// the record in channel 2's buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "calc/program.h"
#include "console/boundary.h"
#include "console/console.h"
#include "console/print.h"
#include "tests/files/files_fixture.h"

namespace puntamov {
namespace {

using testing_files::DriveCTest;

class StarRecordTest : public DriveCTest {
 protected:
  void SetUp() override {
    DriveCTest::SetUp();
    program() = Program{};
    screen().clear();
  }

  // Puts `records` in the catalogue, opens it as the browser does and shows record n.
  void show(const std::string& records, int n) {
    put("celest/Stelle.txt", records);
    open_file(kCataloguePath, 2, 40, Mode::Random);
    map_record_field(2, 39, program().field_text);
    if (n > 0) read_record(2, n);
    move_cursor(12, 1);
    parse_star_record();
  }

  static std::string star_line() { return std::string(screen().row_text(12).substr(0, 40)); }
};

// A catalogue line of 38 characters from its fields (bytes 16 and 20 unused).
std::string record(const std::string& name, const std::string& number, char b16,
                   const std::string& constellation, char b20, const std::string& ra,
                   const std::string& dec, const std::string& magnitude) {
  return name + number + b16 + constellation + b20 + ra + dec + magnitude;
}

struct RecordCase {
  std::string line;  // the 38 characters of a catalogue line
  std::string shown;
  SkyPosition target;
};

TEST_F(StarRecordTest, LinesAndTargetsOfRecords) {
  const RecordCase cases[] = {
      // The worked record: a star south of the equator.
      {record("Prova       ", "001", ' ', "Ori", ' ', "0530155", "-1020 00", "2.5"),
       "Prova       001 Ori 0530155 -1020 00 2.5",
       {5, 30, 15.5f, -10, -20, 0}},
      {record("Prova       ", "001", ' ', "Ori", ' ', "053015 ", "-1020 00", "2.5"),
       "Prova       001 Ori 053015  -1020 00 2.5",
       {5, 30, 15, -10, -20, 0}},  // no tenths
      {record("Nord        ", "002", ' ', "UMa", ' ', "2359599", "+0724x25", "1.0"),
       "Nord        002 UMa 2359599 +0724x25 1.0",
       {23, 59, 59.9f, 7, 24, 25}},  // byte 33 shown, never converted
      {record("Vicina      ", "003", ' ', "Vir", ' ', "1200000", "-0017 57", " .5"),
       "Vicina      003 Vir 1200000 -0017 57  .5",
       {12, 0, 0, 0, -17, -57}},  // -00 degrees keep the south in minutes and seconds
      {record("Fitta       ", "004", 'X', "Ori", '#', " 5 3 15", " 5 1x  3", "2.0"),
       "Fitta       004 Ori  5 3 15  5 1x  3 2.0",
       {5, 3, 1.5f, 5, 1, 3}},  // bytes 16 and 20 shown as blanks; blanks before digits
      {record("Nomi        ", "005", ' ', "Cas", ' ', "abcdefg", "-xx1 y2 ", "zzz"),
       "Nomi        005 Cas abcdefg -xx1 y2  zzz",
       {0, 0, 0, 0, -1, -2}},  // no digits: 0
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE("record '" + c.line + "'");
    ASSERT_EQ(c.line.size(), 38u);
    show(c.line + "\r\n", 1);
    EXPECT_EQ(star_line(), c.shown);
    EXPECT_EQ(screen().row(), 13);
    EXPECT_EQ(screen().column(), 1);
    const SkyPosition& t = program().target;
    EXPECT_EQ(t.ar_h, c.target.ar_h);
    EXPECT_EQ(t.ar_m, c.target.ar_m);
    EXPECT_EQ(t.ar_s, c.target.ar_s);
    EXPECT_EQ(t.dec_d, c.target.dec_d);
    EXPECT_EQ(t.dec_m, c.target.dec_m);
    EXPECT_EQ(t.dec_s, c.target.dec_s);
    EXPECT_FALSE(std::signbit(t.dec_s) && t.dec_s == 0) << "no negative zero";
    close_all();
  }
}

TEST_F(StarRecordTest, TheMendedSouthernDeclinationInSeconds) {
  // '-1020 00' lies 10 degrees 20 minutes south: -37200 seconds of arc, not -34800.
  show("Prova       001 Ori 0530155-1020 002.5\r\n", 1);
  const SkyPosition& t = program().target;
  EXPECT_EQ(t.dec_d * 3600 + t.dec_m * 60 + t.dec_s, -37200);
}

TEST_F(StarRecordTest, TheTextsAreCopiesOfTheField) {
  show("Prova       001 Ori 0530155-1020 002.5\r\nAltra       002 Cyg 2041254+4516 491.3\r\n", 1);
  read_record(2, 2);  // a read changes the field but not the texts already taken
  const Program& g = program();
  EXPECT_EQ(g.name_text, "Prova       ");
  EXPECT_EQ(g.dec_text, "-1020 00");
  EXPECT_EQ(g.field_text.substr(0, 5), "Altra");
}

// A key handler at every statement boundary: counts them, and reads record 2 at the
// boundary numbered `read_at` as F1 would.
int g_boundaries = 0;
int g_read_at = 0;
void handler_at_every_boundary(void*, unsigned) {
  ++g_boundaries;
  if (g_boundaries == g_read_at) read_record(2, 2);
  post_event(kEventKeyActivity);
}

TEST_F(StarRecordTest, EachStepIsAStatementAndAReadBetweenMixes) {
  const std::string first = "Prova       001 Ori 0530155-1020 002.5\r\n";
  const std::string second = "Altra       002 Cyg 2041254+4516 491.3\r\n";
  const struct {
    int read_at;  // the boundary before step read_at
    std::string shown;
    SkyPosition target;
  } cases[] = {
      {0, "Prova       001 Ori 0530155 -1020 00 2.5", {5, 30, 15.5f, -10, -20, 0}},
      {4, "Prova       001 Ori 2041254 +4516 49 1.3", {20, 41, 25.4f, 45, 16, 49}},
      {6, "Prova       001 Ori 0530155 -1020 00 1.3", {5, 30, 15.5f, -10, -20, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("record 2 read before step " + std::to_string(c.read_at));
    screen().clear();
    g_boundaries = 0;
    g_read_at = c.read_at;
    put("celest/Stelle.txt", first + second);
    open_file(kCataloguePath, 2, 40, Mode::Random);
    map_record_field(2, 39, program().field_text);
    read_record(2, 1);
    move_cursor(12, 1);
    set_event_service(handler_at_every_boundary, nullptr);
    post_event(kEventKeyActivity);
    const int error = error_of([] { parse_star_record(); });
    set_event_service(nullptr, nullptr);
    take_events();
    EXPECT_EQ(error, 0);
    EXPECT_EQ(g_boundaries, 15);
    EXPECT_EQ(star_line(), c.shown);
    const SkyPosition& t = program().target;
    EXPECT_EQ(t.ar_h, c.target.ar_h);
    EXPECT_EQ(t.ar_m, c.target.ar_m);
    EXPECT_EQ(t.ar_s, c.target.ar_s);
    EXPECT_EQ(t.dec_d, c.target.dec_d);
    EXPECT_EQ(t.dec_m, c.target.dec_m);
    EXPECT_EQ(t.dec_s, c.target.dec_s);
    close_all();
  }
}

TEST_F(StarRecordTest, TheZeroRecordGivesTheZeroTarget) {
  program().target = {1, 2, 3, 4, 5, 6};
  show("", 0);  // a catalogue created empty, nothing read yet
  EXPECT_EQ(program().ra_text, std::string(7, '\0'));
  EXPECT_EQ(program().magnitude_text, std::string(3, '\0'));
  const SkyPosition& t = program().target;
  EXPECT_EQ(t.ar_h + t.ar_m + t.ar_s + t.dec_d + t.dec_m + t.dec_s, 0);
  EXPECT_EQ(screen().row(), 13);
}

TEST_F(StarRecordTest, ARecordCutShortGivesZerosForItsMissingBytes) {
  show("Corta       006 Lyr 18365", 1);
  const SkyPosition& t = program().target;
  EXPECT_EQ(t.ar_h, 18);
  EXPECT_EQ(t.ar_m, 36);
  EXPECT_EQ(t.ar_s, 5);
  EXPECT_EQ(t.dec_d, 0);
}

TEST_F(StarRecordTest, AClosedCatalogueLeavesAnEmptyField) {
  show("Prova       001 Ori 0530155-1020 002.5\r\n", 1);
  close_all();
  screen().clear();
  move_cursor(12, 1);
  parse_star_record();
  EXPECT_EQ(star_line(), std::string(40, ' '));
  EXPECT_EQ(program().target.ar_h, 0);
}

TEST_F(StarRecordTest, FractionWithSuffixInTheDegreesIsAMismatch) {
  EXPECT_EQ(error_of([this] { show("Prova       001 Ori 0530155.5%20 002.5\r\n", 1); }), 13);
}

}  // namespace
}  // namespace puntamov

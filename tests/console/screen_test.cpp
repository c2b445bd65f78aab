// The screen model and the print items on it.
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/print.h"
#include "errors/run_error.h"

namespace puntamov {
namespace {

std::string trimmed(const Screen& s, int row) {
  std::string r(s.row_text(row));
  r.erase(r.find_last_not_of(' ') + 1);
  return r;
}

class ScreenTest : public testing::Test {
 protected:
  void SetUp() override { screen().clear(); }
  Screen& s = screen();
};

TEST_F(ScreenTest, ItemThatDoesNotFitStartsANewRow) {
  s.set_cursor(1, 79);  // p = 78: ' 5 ' needs 3 columns, 2 are left
  print_number(5, ItemEnd::Adjacent);
  EXPECT_EQ(trimmed(s, 2), " 5");
  EXPECT_EQ(s.row(), 2);
  EXPECT_EQ(s.column(), 4);

  s.clear();
  s.set_cursor(1, 78);  // p = 77: fits exactly
  print_number(5, ItemEnd::Adjacent);
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.column(), 81);
  EXPECT_EQ(s.row_text(1).substr(77), " 5 ");
}

TEST_F(ScreenTest, EightyCharactersAndNewLineTakeOneRow) {
  print_text(std::string(80, 'x'), ItemEnd::NewLine);
  EXPECT_EQ(s.row(), 2);
  EXPECT_EQ(s.column(), 1);
  EXPECT_EQ(trimmed(s, 2), "");
}

TEST_F(ScreenTest, LongTextWrapsByteByByte) {
  s.set_cursor(1, 11);
  print_text(std::string(100, 'a'), ItemEnd::NewLine);  // does not fit: new row first
  EXPECT_EQ(trimmed(s, 1), "");
  EXPECT_EQ(trimmed(s, 2), std::string(80, 'a'));
  EXPECT_EQ(trimmed(s, 3), std::string(20, 'a'));
  EXPECT_EQ(s.row(), 4);
}

TEST_F(ScreenTest, NextZone) {
  struct Case {
    int end_p;       // position after the item
    int next_col;    // column of the next item, 0 when the line ends
  };
  const Case cases[] = {{0, 15}, {37, 43}, {14, 29}, {42, 57}, {55, 57}, {56, 0}, {59, 0}, {3, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "p = " << c.end_p);
    s.clear();
    s.set_cursor(5, c.end_p + 1);
    print_text("", ItemEnd::NextZone);
    if (c.next_col == 0) {
      EXPECT_EQ(s.row(), 6);
      EXPECT_EQ(s.column(), 1);
    } else {
      EXPECT_EQ(s.row(), 5);
      EXPECT_EQ(s.column(), c.next_col);
    }
  }
}

TEST_F(ScreenTest, ScrollingMovesRowsOneTo24AndKeepsRow25) {
  s.set_cursor(25, 1);
  s.put("fixed");
  for (int r = 1; r <= 24; ++r) {
    s.set_cursor(r, 1);
    s.put(std::string("row ") + std::to_string(r));
  }
  s.set_cursor(24, 1);
  print_text("last", ItemEnd::NewLine);
  EXPECT_EQ(trimmed(s, 1), "row 2");
  EXPECT_EQ(trimmed(s, 22), "row 23");
  EXPECT_EQ(trimmed(s, 23), "last24");
  EXPECT_EQ(trimmed(s, 24), "");
  EXPECT_EQ(trimmed(s, 25), "fixed");
  EXPECT_EQ(s.row(), 24);

  // A line end on row 25 scrolls too and lands on row 24.
  s.set_cursor(25, 6);
  s.line_end();
  EXPECT_EQ(s.row(), 24);
  EXPECT_EQ(trimmed(s, 25), "fixed");
  EXPECT_EQ(trimmed(s, 22), "last24");
}

TEST_F(ScreenTest, ControlBytes) {
  s.put(std::string("a\0b", 3));
  EXPECT_EQ(s.cell(1, 2).ch, 0);  // an empty cell, not a control
  EXPECT_EQ(s.column(), 4);

  s.put("c\rd");  // 0x0D breaks the line
  EXPECT_EQ(trimmed(s, 2), "d");

  const unsigned before = s.total_beeps();
  s.put('\a');
  EXPECT_EQ(s.total_beeps(), before + 1);
  EXPECT_EQ(s.column(), 2);

  s.set_cursor(3, 4);
  s.put('\t');  // 0-based column 3 -> 8
  EXPECT_EQ(s.column(), 9);
  s.put('\t');  // at a multiple of 8, a tab still writes at least one blank
  EXPECT_EQ(s.column(), 17);

  s.set_cursor(3, 80);
  s.put(0x1C);  // right from column 80: next row, column 1
  EXPECT_EQ(s.row(), 4);
  EXPECT_EQ(s.column(), 1);
  s.put(0x1D);  // left from column 1: row above, column 80
  EXPECT_EQ(s.row(), 3);
  EXPECT_EQ(s.column(), 80);
  s.set_cursor(24, 80);
  s.put(0x1C);  // row 25 is outside the scroll region: no move
  EXPECT_EQ(s.row(), 24);
  s.put(0x1F);
  EXPECT_EQ(s.row(), 24);
  s.set_cursor(1, 5);
  s.put(0x1E);
  EXPECT_EQ(s.row(), 1);
  s.set_cursor(25, 5);
  s.put(0x1E);
  EXPECT_EQ(s.row(), 25);

  s.set_cursor(25, 1);
  s.put("keep");
  s.set_cursor(10, 10);
  s.put(0x0C);  // clears rows 1..24 only
  EXPECT_EQ(trimmed(s, 1), "");
  EXPECT_EQ(trimmed(s, 25), "keep");
  EXPECT_EQ(s.row(), 1);
  s.set_cursor(10, 10);
  s.put(0x0B);
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.column(), 1);
}

TEST_F(ScreenTest, MoveCursorChecksBounds) {
  s.set_cursor(3, 3);
  const int bad[][2] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}, {-1, -1}};
  for (const auto& b : bad) {
    try {
      move_cursor(b[0], b[1]);
      ADD_FAILURE() << "no error for " << b[0] << "," << b[1];
    } catch (const RunError& e) {
      EXPECT_EQ(e.number(), 5);
    }
    EXPECT_EQ(s.row(), 3);
  }
  move_cursor(25, 80);
  EXPECT_EQ(s.row(), 25);
  EXPECT_EQ(s.column(), 80);
}

TEST_F(ScreenTest, ChangeTracking) {
  s.take_dirty_rows();
  const auto v = s.version();
  EXPECT_EQ(s.take_dirty_rows(), 0u);
  s.set_cursor(7, 1);
  s.put('x');
  EXPECT_GT(s.version(), v);
  EXPECT_EQ(s.take_dirty_rows(), 1u << 6);
}

}  // namespace
}  // namespace puntamov

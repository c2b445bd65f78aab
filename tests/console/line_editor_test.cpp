// The line editor driven key by key on a screen model: the edit line, the cells of the
// screen and the cursor after each script.
#include "console/line_editor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/console/key_script.h"

namespace puntamov {
namespace {

using testing::key_script;

// Feeds a script; returns the outcome of the last key.
EditOutcome feed(LineEditor& editor, std::string_view script) {
  EditOutcome last = EditOutcome::Continue;
  for (const Key& k : key_script(script)) last = editor.feed(k);
  return last;
}

std::string cells(const Screen& s, int row, int col, int count) {
  return std::string(s.row_text(row).substr(col - 1, count));
}

// ---------------------------------------------------------------------------------------
// The edit line

struct EditCase {
  const char* script;
  std::string text;
  std::size_t cursor;
  bool insert;
};

TEST(LineEditor, KeysEditTheLine) {
  const EditCase cases[] = {
      // Overwrite and insert.
      {"123<Home>9", "923", 1, false},
      {"123<Home><Ins>9", "9123", 1, true},
      {"123<Home><Ins><Ins>9", "923", 1, false},
      {"12345<Left><Left><Left><Ins>ab", "12ab345", 4, true},
      {"123<Home>\x12"
       "9",
       "9123", 1, true},  // Ctrl-R is Ins
      // Backspace and Del.
      {"abc<BS>", "ab", 2, false},
      {"abc<Left><BS>", "ac", 1, false},
      {"abc<Home><BS>", "bc", 0, false},
      {"<BS>", "", 0, false},
      {"abc<Del>", "abc", 3, false},
      {"abc<Home><Del>", "bc", 0, false},
      {"abc<Left><Left>\x08", "bc", 0, false},  // Ctrl-H is Backspace
      // Cursor motion.
      {"12<Right>", "12 ", 3, false},
      {"12<Ins><Right>", "12 ", 3, false},  // a blank at the end, and insert mode ends
      {"ab<Home><Ins><BS>", "b", 0, true},  // at the start, in insert mode
      {"12<Left><Right>", "12", 2, false},
      {"12<Left><Left><Left>", "12", 0, false},
      {"12<Home><End>", "12", 2, false},
      {"12\x1d\x1d\x1c", "12", 1, false},  // Ctrl-] Left, Ctrl-\ Right
      {"12\x0b"
       "3\x0e"
       "4",
       "324", 3, false},  // Ctrl-K Home, Ctrl-N End
      // Tab: blanks up to the next multiple of 8, as typed characters.
      {"abc<Tab>", "abc     ", 8, false},
      {"abcdefgh<Tab>", "abcdefgh        ", 16, false},
      {"<Tab>x", "        x", 9, false},
      {"abcdefghij<Home><Tab>", "        ij", 8, false},
      {"abc<Home><Ins><Tab>", "        abc", 8, true},
      // Word motions.
      {"12, 30<C-Left>", "12, 30", 4, false},
      {"12, 30<C-Left><C-Left>", "12, 30", 0, false},
      {"12, 30<C-Left><C-Left><C-Left>", "12, 30", 0, false},
      {"12, 30<Home><C-Right>", "12, 30", 4, false},
      {"12, 30<Home><C-Right><C-Right>", "12, 30", 6, false},
      {"12, 30<Left><C-Left>", "12, 30", 4, false},  // inside a word: its start
      {"12, 30\x02\x02", "12, 30", 0, false},        // Ctrl-B
      {"12, 30<Home>\x06", "12, 30", 4, false},      // Ctrl-F
      {"  ,;<C-Left>", "  ,;", 0, false},
      {",;  <Home><C-Right>", ",;  ", 4, false},
      {"ab\xe8"
       "cd<Home><C-Right>",
       "ab\xe8"
       "cd",
       3, false},  // only ASCII letters are words
      // Deleting to the end, erasing the line.
      {"abcdef<Home><Right><Right><C-End>", "ab", 2, false},
      {"abcdef<Home><Right><Right>\x05", "ab", 2, false},
      {"abc<C-End>", "abc", 3, false},
      {"abc<Esc>", "", 0, false},
      {"abc\x15"
       "d",
       "d", 1, false},
      // Keys with no effect on the text.
      {"1\n2", "12", 2, false},
      {"1\x14"
       "2",
       "12", 2, false},
      {"1<F1><F10><F12>2", "12", 2, false},
      // Control letters without an editing meaning are characters.
      {"a\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a",
       "a\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a", 12, false},
      {"\x7f\x80\xff", "\x7f\x80\xff", 3, false},
      // Shift does not change an editing key; Ctrl+Left is a word motion.
      {"123<S-Left>9", "129", 3, false},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "keys: " << ::testing::PrintToString(std::string(c.script)));
    Screen s;
    LineEditor editor(s);
    EXPECT_EQ(feed(editor, c.script), EditOutcome::Continue);
    EXPECT_EQ(editor.text(), c.text);
    EXPECT_EQ(editor.cursor(), c.cursor);
    EXPECT_EQ(editor.insert_mode(), c.insert);
    EXPECT_EQ(s.cursor_shape(), c.insert ? CursorShape::Insert : CursorShape::Overwrite);
    EXPECT_EQ(s.total_beeps(), 0u);
  }
}

TEST(LineEditor, InsertModeEndsWithMotionAndErasingKeys) {
  struct Case {
    const char* key;
    bool stays_on;
  };
  const Case cases[] = {
      {"<Left>", false},   {"<Right>", false},   {"<Home>", false},  {"<End>", false},
      {"<C-Left>", false}, {"<C-Right>", false}, {"<C-End>", false}, {"<Esc>", false},
      {"\n", false},       {"<BS>", true},       {"<Del>", true},    {"<Tab>", true},
      {"\x14", true},      {"x", true},          {"<F1>", true},     {"<Up>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "key: " << ::testing::PrintToString(std::string(c.key)));
    Screen s;
    LineEditor editor(s);
    feed(editor, "abcd<Left><Left><Ins>");
    ASSERT_TRUE(editor.insert_mode());
    feed(editor, c.key);
    EXPECT_EQ(editor.insert_mode(), c.stays_on);
    EXPECT_EQ(s.cursor_shape(), c.stays_on ? CursorShape::Insert : CursorShape::Overwrite);
  }
  for (const char* ending : {"<Enter>", "<Break>"}) {
    Screen s;
    LineEditor editor(s);
    feed(editor, "ab<Left><Ins>");
    feed(editor, ending);
    EXPECT_FALSE(editor.insert_mode()) << ending;
    EXPECT_EQ(s.cursor_shape(), CursorShape::Overwrite) << ending;
  }
}

TEST(LineEditor, EveryLineStartsInOverwriteMode) {
  Screen s;
  s.set_cursor_shape(CursorShape::Insert);  // whatever the cursor looked like before
  LineEditor editor(s);
  EXPECT_FALSE(editor.insert_mode());
  EXPECT_EQ(s.cursor_shape(), CursorShape::Overwrite);
}

TEST(LineEditor, RefusedKeysBeepAndLeaveTheLine) {
  const char* refused[] = {"<Up>",     "<Down>",  "<PgUp>",  "<PgDn>", "<C-Home>", "<C-PgUp>",
                           "<C-PgDn>", "<S-Tab>", "\x07",    "\x0c",   "<A-x>",    "<A-1>",
                           "<S-F1>",   "<C-F5>",  "<A-F10>", "\x1e",   "\x1f",     "<A-Left>"};
  for (const char* key : refused) {
    SCOPED_TRACE(::testing::Message() << "key: " << ::testing::PrintToString(std::string(key)));
    Screen s;
    s.set_cursor(3, 10);
    LineEditor editor(s);
    feed(editor, "12<Left><Ins>");
    EXPECT_EQ(feed(editor, key), EditOutcome::Continue);
    EXPECT_EQ(s.total_beeps(), 1u);
    EXPECT_EQ(editor.text(), "12");
    EXPECT_EQ(editor.cursor(), 1u);
    EXPECT_TRUE(editor.insert_mode());
    EXPECT_EQ(cells(s, 3, 10, 3), "12 ");
  }
}

TEST(LineEditor, EnterAndBreakPutTheCursorAtTheEndOfTheText) {
  for (auto [ending, outcome] :
       {std::pair{"<Enter>", EditOutcome::Done}, std::pair{"\r", EditOutcome::Done},
        std::pair{"<Break>", EditOutcome::Break}, std::pair{"\x03", EditOutcome::Break}}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(ending)));
    Screen s;
    s.set_cursor(7, 20);
    LineEditor editor(s);
    feed(editor, "12345<Home><Right>");
    EXPECT_EQ(feed(editor, ending), outcome);
    EXPECT_EQ(editor.cursor(), 5u);
    EXPECT_EQ(editor.text(), "12345");
    EXPECT_EQ(s.row(), 7);
    EXPECT_EQ(s.column(), 25);
  }
}

// ---------------------------------------------------------------------------------------
// The line on the screen

// A line on the screen, as a script: what the screen holds first, where the line starts,
// then steps of keys, each followed by the cells and the cursor it must leave.
struct Cells {
  int row, col;
  std::string text;
};
struct ScreenStep {
  std::string keys;
  std::vector<Cells> cells;
  int row, col;       // the cursor after the keys
  int start_row = 0;  // the line's first row after the keys (0: not checked)
  bool done = false;  // whether the last key ends the line
};
struct ScreenCase {
  const char* what;
  std::vector<Cells> before;  // put on the screen before the line starts
  int row, col;               // where the line starts
  std::vector<ScreenStep> steps;
};

TEST(LineEditor, TheLineOnTheScreen) {
  const std::string dashes(80, '-');
  const ScreenCase cases[] = {
      {"shown from where editing started",
       {{1, 1, "Prompt? "}},
       1,
       9,
       {{"hello", {{1, 1, "Prompt? hello "}}, 1, 14},
        {"<Home><Right><Ins>XY", {{1, 1, "Prompt? hXYello "}}, 1, 12},
        // Del twice takes "el", Backspace the "Y".
        {"<Del><Del><BS>", {{1, 1, "Prompt? hXlo    "}}, 1, 11}}},
      {"Esc clears the text and returns to the start",
       {{4, 1, "Posizione? "}},
       4,
       12,
       {{"12,30,0<Left><Left><Esc>", {{4, 1, "Posizione?          "}}, 4, 12},
        {"7", {{4, 1, "Posizione? 7  "}}, 4, 13}}},
      // Through the screen's control table 0x1A..0x01 would move or clear; here they are cells.
      {"control characters show as their symbols",
       {},
       2,
       5,
       {{"\x01\x1a\x10"
         "a",
         {{2, 5,
           "\x01\x1a\x10"
           "a"}},
         2,
         9}}},
      {"a line ending at column 80 puts the cursor on the next row",
       {},
       10,
       71,
       {{"1234567890", {{10, 71, "1234567890"}}, 11, 1},
        {"<Enter>", {{11, 1, std::string(80, ' ')}}, 11, 1, 0, true}}},
      {"a long line wraps at column 80",
       {},
       10,
       71,
       {{"ABCDEFGHIJKLMNO", {{10, 71, "ABCDEFGHIJ"}, {11, 1, "KLMNO "}}, 11, 6},
        // Inserting at the start moves the rest across the row boundary.
        {"<Home><Ins>@", {{10, 71, "@ABCDEFGHI"}, {11, 1, "JKLMNO "}}, 10, 72},
        // Deleting pulls it back and blanks the cell that is no longer used.
        {"<Del><Del>", {{10, 71, "@CDEFGHIJK"}, {11, 1, "LMNO  "}}, 10, 72},
        // Left from the first column of a row goes to column 80 of the row above.
        {"<End><Left><Left><Left><Left><Left>", {}, 10, 80}}},
      {"a long line at the bottom scrolls the screen",
       {{1, 1, "top"}, {23, 1, "above"}, {25, 1, "status"}},
       24,
       60,
       // One scroll: the line's first row is now 23, the old row 23 is on 22.
       {{std::string(30, 'x'),
         {{22, 1, "above"},
          {23, 60, std::string(21, 'x')},
          {24, 1, std::string(9, 'x') + " "},
          {25, 1, "status"}},
         24,
         10,
         23},
        // Up to the longest line: 59 + 255 cells end on the fourth row, column 74.
        {std::string(225, 'y'),
         {{20, 1, "above"}, {24, 1, std::string(74, 'y') + " "}, {25, 1, "status"}},
         24,
         75,
         21},
        // Home goes back to the moved first row.
        {"<Home>", {}, 21, 60, 21}}},
      {"the cursor reaching column 81 on row 24 scrolls",
       {},
       24,
       79,
       {{"ab", {{23, 79, "ab"}}, 24, 1}, {"<Left>", {}, 23, 80}}},
      {"a line started on row 25 continues at the bottom of the scroll region",
       {{24, 1, "last"}},
       25,
       70,
       {{"0123456789ABCD", {{25, 70, "0123456789A"}, {24, 1, "BCD "}, {23, 1, "last"}}, 24, 4}}},
      {"a start in the pending-wrap column begins on the next row",
       {{3, 1, dashes}},
       3,
       81,
       {{"", {}, 4, 1}, {"ab", {{4, 1, "ab "}, {3, 1, dashes}}, 4, 3}}},
  };
  for (const ScreenCase& c : cases) {
    SCOPED_TRACE(c.what);
    Screen s;
    for (const Cells& b : c.before) {
      s.set_cursor(b.row, b.col);
      s.put(b.text);
    }
    if (c.col <= Screen::kCols) s.set_cursor(c.row, c.col);
    ASSERT_EQ(s.row(), c.row);
    ASSERT_EQ(s.column(), c.col);
    LineEditor editor(s);
    for (const ScreenStep& step : c.steps) {
      SCOPED_TRACE("after \"" + step.keys.substr(0, 40) + "\"");
      EXPECT_EQ(feed(editor, step.keys) == EditOutcome::Done, step.done);
      for (const Cells& want : step.cells)
        EXPECT_EQ(cells(s, want.row, want.col, static_cast<int>(want.text.size())), want.text)
            << "row " << want.row << " column " << want.col;
      EXPECT_EQ(s.row(), step.row);
      EXPECT_EQ(s.column(), step.col);
      if (step.start_row != 0) {
        EXPECT_EQ(editor.start_row(), step.start_row);
      }
    }
    EXPECT_EQ(s.total_beeps(), 0u);
  }
}

// A character that came as text is entered whatever its byte: the heart (0x03) does not
// break, the note (0x0D) does not end the line, the arrow (0x1B) does not erase it.
TEST(LineEditor, TextIsEnteredEvenWhereItsByteIsAControlKey) {
  for (int b = 0x00; b < 0x20; ++b) {
    SCOPED_TRACE(::testing::Message() << "byte " << b);
    Screen s;
    s.set_cursor(2, 5);
    LineEditor editor(s);
    feed(editor, "ab<Left><Ins>");
    const Key k = Key::text(static_cast<std::uint8_t>(b));
    EXPECT_TRUE(LineEditor::is_character(k));
    EXPECT_EQ(editor.feed(k), EditOutcome::Continue);
    EXPECT_EQ(editor.text(), std::string("a") + static_cast<char>(b) + "b");
    EXPECT_EQ(editor.cursor(), 2u);
    EXPECT_TRUE(editor.insert_mode());
    EXPECT_EQ(s.total_beeps(), 0u);
    EXPECT_EQ(s.cell(2, 6).ch, b);
  }
}

// ---------------------------------------------------------------------------------------
// The 255-byte limit

TEST(LineEditor, The256thCharacterIsRefusedWithABeep) {
  Screen s;
  LineEditor editor(s);
  feed(editor, std::string(255, '7'));
  EXPECT_EQ(s.total_beeps(), 0u);
  feed(editor, "8");
  EXPECT_EQ(s.total_beeps(), 1u);
  EXPECT_EQ(editor.text(), std::string(255, '7'));
  // Right at the end would enter a blank; Tab's blanks; an insert in the middle.
  feed(editor, "<Right>");
  feed(editor, "<Tab>");
  feed(editor, "<Home><Ins>8");
  EXPECT_EQ(s.total_beeps(), 4u);
  EXPECT_EQ(editor.text(), std::string(255, '7'));
  // Overwriting does not lengthen the line.
  feed(editor, "<Ins>8");
  EXPECT_EQ(editor.text(), "8" + std::string(254, '7'));
  EXPECT_EQ(s.total_beeps(), 4u);
}

TEST(LineEditor, TabThatWouldPassTheLimitIsRefusedWhole) {
  Screen s;
  LineEditor editor(s);
  feed(editor, std::string(250, 'a'));  // index 250: a Tab needs 6 blanks
  feed(editor, "<Tab>");
  EXPECT_EQ(editor.text().size(), 250u);
  EXPECT_EQ(s.total_beeps(), 1u);
  feed(editor, "<Left><Left><Left><Left><Left><Left><Left><Left><Left><Left><Tab>");
  EXPECT_EQ(editor.text().size(), 250u);  // index 240, overwrite: 8 blanks up to 248
  EXPECT_EQ(editor.text().substr(240), "        aa");
}

TEST(LineEditor, GroupIsEnteredWholeOrNotAtAll) {
  Screen s;
  s.set_cursor(5, 1);
  LineEditor editor(s);
  feed(editor, std::string(250, 'a'));
  const std::string row8(s.row_text(8));
  EXPECT_FALSE(editor.feed_group("bcdefg"));
  EXPECT_EQ(s.total_beeps(), 1u);
  EXPECT_EQ(editor.text(), std::string(250, 'a'));
  EXPECT_EQ(s.row_text(8), row8);
  EXPECT_TRUE(editor.feed_group("bcdef"));
  EXPECT_EQ(editor.text(), std::string(250, 'a') + "bcdef");
  EXPECT_EQ(cells(s, 8, 10, 6), "abcdef");
  EXPECT_EQ(s.total_beeps(), 1u);
}

TEST(LineEditor, GroupFollowsTheMode) {
  Screen s;
  LineEditor editor(s);
  feed(editor, "12345<Home><Right>");
  EXPECT_TRUE(editor.feed_group("ab"));
  EXPECT_EQ(editor.text(), "1ab45");
  EXPECT_EQ(editor.cursor(), 3u);
  feed(editor, "<Ins>");
  EXPECT_TRUE(editor.feed_group("xyz"));
  EXPECT_EQ(editor.text(), "1abxyz45");
  EXPECT_EQ(cells(s, 1, 1, 9), "1abxyz45 ");
  EXPECT_EQ(s.column(), 7);
}

// ---------------------------------------------------------------------------------------
// Whatever is typed

// Where index i of a line that started at (row, col) stands on the screen.
std::pair<int, int> place(int row, int col, std::size_t i) {
  const int p = col - 1 + static_cast<int>(i);
  return {row + p / 80, p % 80 + 1};
}

TEST(LineEditor, AnyKeyStreamKeepsTheLineAndTheScreenConsistent) {
  std::mt19937 rng(20240517);
  const Key named[] = {
      Key::named(kKeyUp),
      Key::named(kKeyDown),
      Key::named(kKeyLeft),
      Key::named(kKeyRight),
      Key::named(kKeyHome),
      Key::named(kKeyEnd),
      Key::named(kKeyPgUp),
      Key::named(kKeyPgDn),
      Key::named(kKeyIns),
      Key::named(kKeyDel),
      Key::named(kKeyShiftTab),
      Key::named(kKeyBreak),
      Key::alt('q'),
      Key::fn(3),
      Key::fn(11, kModCtrl),
      Key::named(kKeyF12 + 1),  // a code no keyboard sends
  };
  Screen s;
  int full_lines = 0;  // the stream must reach the limit to test it
  for (int line = 0; line < 300; ++line) {
    // A screen full of marks, so that unblanked cells would show.
    for (int r = 1; r <= Screen::kScrollBottom; ++r)
      for (int c = 1; c <= Screen::kCols; ++c) s.poke(r, c, '#');
    const int start_row = 1 + static_cast<int>(rng() % 24);
    s.set_cursor(start_row, 1 + static_cast<int>(rng() % 80));
    if (rng() % 8 == 0) s.set_cursor(start_row, 81);
    LineEditor editor(s);
    std::size_t longest = 0;  // cells beyond the text up to here must be blank
    for (int n = 0; n < 2000; ++n) {
      Key k;
      const unsigned pick = rng() % 10;
      if (pick < 5) {
        k = Key::byte(static_cast<std::uint8_t>(rng() % 256));
        // Keep most lines going long enough to reach the limit.
        if ((k.code == 0x0D || k.code == 0x03) && rng() % 8 != 0) k = Key::byte('5');
      } else if (pick < 7) {
        k = Key::byte(static_cast<std::uint8_t>('0' + rng() % 10));
      } else if (pick < 8) {
        std::string group(1 + rng() % 16, 'g');
        editor.feed_group(group);
      } else {
        k = named[rng() % std::size(named)];
        k.mods = static_cast<std::uint8_t>(rng() % 8);
      }
      const EditOutcome outcome = pick == 7 ? EditOutcome::Continue : editor.feed(k);
      const std::string& text = editor.text();
      longest = std::max(longest, text.size());
      ASSERT_LE(text.size(), LineEditor::kMaxLength);
      ASSERT_LE(editor.cursor(), text.size());
      ASSERT_GE(s.row(), 1);
      ASSERT_LE(s.row(), Screen::kScrollBottom);
      ASSERT_GE(s.column(), 1);
      ASSERT_LE(s.column(), Screen::kCols);
      const int r0 = editor.start_row(), c0 = editor.start_column();
      ASSERT_EQ(place(r0, c0, editor.cursor()), std::pair(s.row(), s.column()));
      for (std::size_t i = 0; i < longest; ++i) {
        const auto [r, c] = place(r0, c0, i);
        ASSERT_LE(r, Screen::kScrollBottom);
        const std::uint8_t want = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
        ASSERT_EQ(s.cell(r, c).ch, want) << "line " << line << " key " << n << " index " << i;
      }
      if (outcome != EditOutcome::Continue) {
        ASSERT_EQ(editor.cursor(), text.size());
        break;
      }
    }
    if (longest == LineEditor::kMaxLength) ++full_lines;
  }
  EXPECT_GT(full_lines, 5);
}

}  // namespace
}  // namespace puntamov

// input_numbers with scripted keys: the values stored, the rows of the screen after each
// answer (the prompt, "Redo from start", the error texts) and the endings of line input.
#include "console/line_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"
#include "errors/ending.h"
#include "errors/run_error.h"
#include "tests/console/key_script.h"

namespace puntamov {
namespace {

using testing::ScriptedKeys;

// Runs input_numbers against the one global screen and console, with a key script in place of a
// keyboard. A test puts the cursor somewhere, fills a script, calls input_numbers with a prompt
// and pointers to floats, then compares the floats, the screen rows and the cursor. The console
// works through a pointer to the script, so a script can be given new keys after set_console and
// they still take effect. Table tests clear the screen and install a fresh script for each case,
// so no keys or rows carry over. Input that cannot finish leaves as an exception: RunError for an
// error number, RunEnd for a break.
constexpr std::string_view kChoice =
    "Vuoi Impostare una Coordinata a Mano o Scegliere una Stella? (1/2):";
// This prompt is 65 columns wide, so with "? " the typed text starts at column 68 and 13
// characters reach column 80.
constexpr std::string_view kTargetAr =
    "2 Posizione Finale  AR  - Coordinate -> Ore , Minuti , Secondi : ";

// A screen row without its trailing blanks.
std::string row(int r) {
  // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
  // erased and the result is "".
  std::string text(screen().row_text(r));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Expected rows need the same cut as row() makes: when nothing or only blanks are typed, even the
// blank after the "?" is gone from the row read back.
std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The end sequence on this console's screen, with no key prompt and no files.
class ScreenEnd final : public EndConsole {
 public:
  // Reports go to the screen at the current cursor, so a test can see where the end sequence
  // starts writing.
  void report(std::string_view text) override { screen().put(text); }
  void report_line_end() override { screen().line_end(); }
  void show(std::string_view text) override { screen().put(text); }
  void show_line_end() override { screen().line_end(); }
  void flush() override {}
  bool operator_present() const override { return false; }
  void discard_typed_ahead() override {}
  void wait_any_key() override {}
  void close_channels() override {}
};

class LineInput : public ::testing::Test {
 protected:
  void SetUp() override {
    screen().clear();
    screen().take_beeps();
    ConsoleSetup setup;
    // The address of the fixture member is installed once; tests then assign new scripts to keys_
    // without calling set_console again.
    setup.keys = &keys_;
    set_console(setup);
  }
  void TearDown() override {
    // A default setup replaces the one that points to keys_, which is destroyed with the fixture.
    // The cursor state is put back too, because the screen outlives each test.
    set_console(ConsoleSetup{});
    screen().clear();
    screen().set_cursor_visible(false);
    screen().set_cursor_shape(CursorShape::Overwrite);
  }

  ScriptedKeys keys_;
};

// ---------------------------------------------------------------------------------------
// Accepted lines

TEST_F(LineInput, ChoicePromptAcceptsTheseLines) {
  struct Case {
    const char* typed;
    float value;
  };
  // Empty and digitless texts count as 0 and are not refused. Blanks inside a number are dropped,
  // so "1 2" is 12, and a suffix or radix prefix is accepted as part of the number.
  const Case cases[] = {
      {"1", 1},  {"2", 2},      {"", 0},    {"   ", 0},          {"e", 0},  {".", 0},
      {"-", 0},  {"1.5", 1.5f}, {" 2 ", 2}, {"1 2", 12},         {"+1", 1}, {"1!", 1},
      {"1%", 1}, {"&H1", 1},    {"1E0", 1}, {"3.4E38", 3.4e38f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "typed: '" << c.typed << "'");
    screen().clear();
    screen().set_cursor(5, 1);
    ScriptedKeys keys{std::string(c.typed) + "\r"};
    ConsoleSetup setup;
    setup.keys = &keys;
    set_console(setup);
    // No case expects -99, so a variable that was never stored fails even where the answer is 0.
    float value = -99;
    input_numbers(kChoice, {&value});
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(row(5), trimmed(std::string(kChoice) + "? " + c.typed));
    EXPECT_EQ(row(6), "");
    // The longest line here is 67 + 2 + 6 = 75 columns, so Enter moves down exactly one row.
    EXPECT_EQ(screen().row(), 6);
    EXPECT_EQ(screen().column(), 1);
  }
}

TEST_F(LineInput, TargetPromptAcceptsTheseLines) {
  struct Case {
    const char* typed;
    float ar_h, ar_m, ar_s;
  };
  // Two commas always make three items, and an empty item is 0: "5,,7" gives 5, 0, 7.
  const Case cases[] = {
      {"12,30,0", 12, 30, 0},
      {" 12 , 30 , 0 ", 12, 30, 0},
      {",,", 0, 0, 0},
      {"5,,7", 5, 0, 7},
      {"0.1,0,0", 0.1f, 0, 0},              // the single nearest to 0.1
      {"16777217,0,0", 16777216.0f, 0, 0},  // the tie goes to the even neighbour
      {"-1.5,2E1, .25", -1.5f, 20, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "typed: '" << c.typed << "'");
    screen().clear();
    screen().set_cursor(8, 1);
    ScriptedKeys keys{std::string(c.typed) + "\r"};
    ConsoleSetup setup;
    setup.keys = &keys;
    set_console(setup);
    float h = -1, m = -1, s = -1;
    input_numbers(kTargetAr, {&h, &m, &s});
    EXPECT_EQ(h, c.ar_h);
    EXPECT_EQ(m, c.ar_m);
    EXPECT_EQ(s, c.ar_s);
    // The cursor row is not compared here: the two 13-character answers fill the row to column 80,
    // and such a line ends one row lower than the shorter ones.
    EXPECT_EQ(row(8), trimmed(std::string(kTargetAr) + "? " + c.typed));
  }
}

// ---------------------------------------------------------------------------------------
// Refused lines

TEST_F(LineInput, RefusedLinesAreAskedAgainAfterRedoFromStart) {
  struct Case {
    std::string_view prompt;
    int count;
    const char* typed;
    const char* error;  // the conversion error's row, or none
  };
  // Rows without an error text have the wrong number of items or something left after a number:
  // "1," is two items for one variable, and ";" does not separate. "1E39" fits a double but not a
  // single, while "1E400" is already too large for a double; both show as Overflow.
  const Case cases[] = {
      {kChoice, 1, "x", nullptr},
      {kChoice, 1, "1,5", nullptr},
      {kChoice, 1, "1,", nullptr},
      {kChoice, 1, "1 x", nullptr},
      {kChoice, 1, "1.0%", "Type mismatch"},
      {kChoice, 1, "1E39", "Overflow"},
      {kChoice, 1, "1E400", "Overflow"},
      {kTargetAr, 3, "12,30", nullptr},
      {kTargetAr, 3, "12,30,0,0", nullptr},
      {kTargetAr, 3, "12;30;0", nullptr},
      {kTargetAr, 3, "", nullptr},
      {kTargetAr, 3, "12,3.5%,0", "Type mismatch"},
      {kTargetAr, 3, "1,2,4E38", "Overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "typed: '" << c.typed << "'");
    screen().clear();
    screen().set_cursor(3, 1);
    ScriptedKeys keys{std::string(c.typed) + "\r", "4,5,6\r"};
    ConsoleSetup setup;
    setup.keys = &keys;
    set_console(setup);
    float v[3] = {-1, -1, -1};
    if (c.count == 1) {
      // With one variable "4,5,6" would be refused as well, so the second answer becomes a single
      // item. The console already points to this object, so the assignment is enough.
      keys = ScriptedKeys{std::string(c.typed) + "\r", "4\r"};
      input_numbers(c.prompt, {&v[0]});
      EXPECT_EQ(v[0], 4);
    } else {
      input_numbers(c.prompt, {&v[0], &v[1], &v[2]});
      EXPECT_EQ(v[0], 4);
      EXPECT_EQ(v[1], 5);
      EXPECT_EQ(v[2], 6);
    }
    const std::string again = std::string(c.prompt) + "? " + (c.count == 1 ? "4" : "4,5,6");
    // r walks down the expected rows. Without an error text they are 3 to 6 and the cursor ends on
    // row 7; with one, everything after the empty row moves down by one and the cursor ends on 8.
    int r = 3;
    EXPECT_EQ(row(r++), trimmed(std::string(c.prompt) + "? " + c.typed));
    EXPECT_EQ(row(r++), "");
    if (c.error != nullptr) {
      EXPECT_EQ(row(r++), c.error);
    }
    EXPECT_EQ(row(r++), "Redo from start");
    EXPECT_EQ(row(r++), again);
    EXPECT_EQ(screen().row(), r);
    EXPECT_EQ(screen().column(), 1);
  }
}

TEST_F(LineInput, RefusedAttemptsLeaveTheVariablesAlone) {
  // The input ends after two refused lines: 62 ends the run with the old values kept.
  keys_ = ScriptedKeys{"1,2\r", "1,2,3,4\r"};
  // The first line has too few items and the second too many, though each starts with valid
  // numbers. Storing items before the count is known would change these values.
  float h = 7, m = 8, s = 9;
  try {
    input_numbers(kTargetAr, {&h, &m, &s});
    // Without this a normal return would skip the handler and its check of the number.
    FAIL() << "input_numbers returned";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), 62);
  }
  EXPECT_EQ(h, 7);
  EXPECT_EQ(m, 8);
  EXPECT_EQ(s, 9);
}

// Four line ends happen on row 24: after the x, for the empty row, after "Redo from start" and
// after the second answer. Each scrolls rows 1 to 24, so the first prompt climbs from 24 to 20,
// while row 25 stays.
TEST_F(LineInput, RedoAtTheBottomScrollsTheScreen) {
  screen().set_cursor(25, 1);
  screen().put("fixed");
  screen().set_cursor(24, 1);
  keys_ = ScriptedKeys{"x\r", "1\r"};
  float v = -1;
  input_numbers(kChoice, {&v});
  EXPECT_EQ(v, 1);
  EXPECT_EQ(row(20), std::string(kChoice) + "? x");
  EXPECT_EQ(row(21), "");
  EXPECT_EQ(row(22), "Redo from start");
  EXPECT_EQ(row(23), std::string(kChoice) + "? 1");
  EXPECT_EQ(row(24), "");
  EXPECT_EQ(row(25), "fixed");
  EXPECT_EQ(screen().row(), 24);
}

// ---------------------------------------------------------------------------------------
// The edited line on the screen

TEST_F(LineInput, EscErasesTheTypedTextBackToThePrompt) {
  keys_ = ScriptedKeys{"123", "<Esc>", "1\r"};
  float v = -1;
  input_numbers(kChoice, {&v});
  EXPECT_EQ(v, 1);
  EXPECT_EQ(row(1), std::string(kChoice) + "? 1");
}

TEST_F(LineInput, LineEndingAtColumn80LeavesTheNextRowEmpty) {
  // 67 columns of prompt and "? ", 13 typed: the line fills row 1 exactly.
  keys_ = ScriptedKeys{"12,30,0      \r"};
  float h = -1, m = -1, s = -1;
  input_numbers(kTargetAr, {&h, &m, &s});
  EXPECT_EQ(h, 12);
  EXPECT_EQ(m, 30);
  EXPECT_EQ(s, 0);
  // The row is compared untrimmed, so the six typed blanks up to column 80 count.
  EXPECT_EQ(screen().row_text(1), std::string(kTargetAr) + "? 12,30,0      ");
  EXPECT_EQ(row(2), "");
  // Filling column 80 already takes the cursor to row 2, and Enter then ends that empty row.
  // Printed text of 80 characters with a new line takes only one row, so the two must not be
  // treated alike.
  EXPECT_EQ(screen().row(), 3);
  EXPECT_EQ(screen().column(), 1);
}

TEST_F(LineInput, PromptWrapsAtColumn80) {
  const std::string prompt(79, 'p');
  keys_ = ScriptedKeys{"3\r"};
  float v = -1;
  input_numbers(prompt, {&v});
  EXPECT_EQ(v, 3);
  // The "?" takes column 80 and its blank wraps, so the answer is echoed in column 2 of row 2.
  EXPECT_EQ(row(1), prompt + "?");
  EXPECT_EQ(row(2), " 3");
  EXPECT_EQ(screen().row(), 3);
}

TEST_F(LineInput, HardwareCursorShowsOnlyWhileWaitingForKeys) {
  // Left goes back onto the 1 and the 2 overtypes it. Keys arriving singly give a wait for each,
  // hence four reads.
  keys_.add_one_by_one("1<Left>2\r");
  float v = -1;
  input_numbers(kChoice, {&v});
  EXPECT_EQ(v, 2);
  EXPECT_EQ(keys_.reads(), 4);
  EXPECT_EQ(keys_.reads_with_hidden_cursor(), 0);
  EXPECT_FALSE(screen().cursor_visible());
}

TEST_F(LineInput, CursorIsTallerWhileWaitingInInsertMode) {
  // After 12 and Left the cursor is on the 2; the 3 is inserted before it, Right steps past the 2
  // and the 4 goes at the end, giving 1324.
  keys_.add_one_by_one("12<Left><Ins>3<Right>4\r");
  float v = -1;
  input_numbers(kChoice, {&v});
  EXPECT_EQ(v, 1324);
  constexpr CursorShape O = CursorShape::Overwrite, I = CursorShape::Insert;
  // The shape at the wait for each key: Ins turns it tall, Right back to overwrite.
  const std::vector<CursorShape> want = {O, O, O, O, I, I, O, O};
  EXPECT_EQ(keys_.shapes_at_reads(), want);
  EXPECT_EQ(screen().cursor_shape(), O);
  EXPECT_FALSE(screen().cursor_visible());
}

// ---------------------------------------------------------------------------------------
// Keys that arrive together

TEST_F(LineInput, WaitingCharactersEnterInWholeGroupsOfSixteen) {
  struct Case {
    bool together;  // the twenty fives typed in one burst, or one at a time
    float value;
    unsigned beeps;
  };
  // 240 blanks, then twenty fives: a group of sixteen would pass 255 and is refused with
  // one beep; the four after it make a group that fits. One at a time, fifteen fit.
  const Case cases[] = {{true, 5555, 1}, {false, 555555555555555.0f, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.together ? "in one burst" : "one at a time");
    screen().clear();
    screen().take_beeps();
    // The total is a running count, so only the difference belongs to this case.
    const unsigned beeps_before = screen().total_beeps();
    ScriptedKeys keys;
    // 240 is fifteen whole groups of sixteen, so all the blanks enter and 15 places remain below
    // the limit of 255.
    keys.add_burst(std::string(240, ' '));
    if (c.together) {
      keys.add_burst(std::string(20, '5'));
    } else {
      keys.add_one_by_one(std::string(20, '5'));
    }
    keys.add_burst("\r");
    ConsoleSetup setup;
    setup.keys = &keys;
    set_console(setup);
    float v = -1;
    input_numbers("", {&v});
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(screen().total_beeps() - beeps_before, c.beeps);
  }
}

TEST_F(LineInput, WaitingKeysKeepTheirOrder) {
  // All in one burst: 3 overtypes the 2 to give 13, then Home and Ins put the 4 in front. Taking
  // the characters ahead of the editing keys would give another number.
  keys_ = ScriptedKeys{"12<Left>3<Home><Ins>4\r"};
  float v = -1;
  input_numbers(kChoice, {&v});
  EXPECT_EQ(v, 413);
  EXPECT_EQ(row(1), std::string(kChoice) + "? 413");
}

TEST_F(LineInput, RedirectedLinesEndAtCrAndIgnoreLineFeeds) {
  // The first call stops at the CR and leaves the rest for the second, which skips the line feed
  // before -5 and the one inside its own line, so it reads "-5,6,7".
  keys_ = ScriptedKeys{"12,30,0\r\n-5,6,\n7\r\n"};
  float a[3], b[3];
  // The prompt starts at the cursor, not on a new row.
  screen().put("AR ");
  input_numbers(kTargetAr, {&a[0], &a[1], &a[2]});
  input_numbers(kTargetAr, {&b[0], &b[1], &b[2]});
  EXPECT_EQ(a[0], 12);
  EXPECT_EQ(a[1], 30);
  EXPECT_EQ(a[2], 0);
  EXPECT_EQ(b[0], -5);
  EXPECT_EQ(b[1], 6);
  EXPECT_EQ(b[2], 7);
  EXPECT_EQ(row(1), "AR " + std::string(kTargetAr) + "? 12,30,0");
  EXPECT_EQ(row(2), std::string(kTargetAr) + "? -5,6,7");
}

// ---------------------------------------------------------------------------------------
// Endings

TEST_F(LineInput, InputEndingInsideTheLineRaises62) {
  // No Enter follows, so the 12 is neither converted nor stored.
  keys_ = ScriptedKeys{"12"};
  float v = -1;
  try {
    input_numbers(kChoice, {&v});
    FAIL() << "input_numbers returned";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), 62);
  }
  EXPECT_EQ(v, -1);
  EXPECT_FALSE(screen().cursor_visible());
}

TEST_F(LineInput, BreakMovesTheCursorToTheEndOfTheTextAndEndsTheRun) {
  for (const char* script : {"12\x03", "12<Home><Ins><Break>", "12<Home>\x03"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(script)));
    screen().clear();
    screen().set_cursor(4, 1);
    // An Enter waits behind the break; if it were still taken, the line would be accepted and v
    // would become 12.
    ScriptedKeys keys{script, "\r"};
    ConsoleSetup setup;
    setup.keys = &keys;
    set_console(setup);
    float v = -1;
    try {
      input_numbers(kChoice, {&v});
      FAIL() << "input_numbers returned";
    } catch (const RunEnd& e) {
      EXPECT_EQ(e.how(), Ending::Break);
    }
    EXPECT_EQ(v, -1);
    EXPECT_EQ(row(4), std::string(kChoice) + "? 12");
    EXPECT_EQ(screen().row(), 4);
    // The prompt's 67 columns, "? " and "12" fill 71, so the end of the text is column 72, even
    // when Home had moved the cursor back.
    EXPECT_EQ(screen().column(), 72);
    EXPECT_EQ(screen().cursor_shape(), CursorShape::Overwrite);
  }
}

TEST_F(LineInput, BreakMessageFollowsTheTypedTextOnItsRow) {
  ConsoleSetup setup;
  setup.keys = &keys_;
  setup.stdin_redirected = true;  // no closing key prompt
  set_console(setup);
  // Home leaves the cursor on the 1. Unless the break moves it past the text, the message would be
  // written over the typed digit.
  keys_ = ScriptedKeys{"1<Home><Ins>", "\x03"};
  float v = -1;
  try {
    input_numbers(kChoice, {&v});
    FAIL() << "input_numbers returned";
  } catch (const RunEnd& e) {
    ScreenEnd con;
    finish_run(e, con);
  }
  EXPECT_EQ(row(1), std::string(kChoice) + "? 1*Break*");
}

}  // namespace
}  // namespace puntamov

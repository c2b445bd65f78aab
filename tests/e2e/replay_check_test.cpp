// Every whole run is also read by a second terminal (ReplayModel) and compared with
// libvterm after every read: any difference fails the test that made the run. Here the
// second terminal itself is held to libvterm on each sequence the program sends, so
// that a difference in a whole run points at the program's bytes, not at the model.
#include <gtest/gtest.h>
#include <vterm.h>

#include <string>
#include <vector>

#include "tests/e2e/harness.h"
#include "tests/e2e/replay_model.h"
#include "tests/e2e/run_checks.h"

namespace puntamov::e2e {
namespace {

const bool kReplayChecked = [] {
  PtyRun::set_replay_report([](const std::string& difference) {
    ADD_FAILURE() << "the second terminal shows the run differently: " << difference;
  });
  return true;
}();

struct Stream {
  const char* what;
  std::string bytes;
};

// Streams of the sequences the renderer sends, with the edges where terminals could
// part: the scroll region's bottom and top, the last column with autowrap off and on,
// row 25 below the region.
const std::vector<Stream> kStreams = {
    {"text and CUP", "ab\x1b[3;5Hcd\x1b[Hx\x1b[12Hy"},
    {"CR LF BS", "abc\r\ndef\b\bX\n\rg"},
    {"relative moves", "\x1b[10;10H\x1b[3A1\x1b[2B2\x1b[5C3\x1b[4D4\x1b[C5\x1b[B6"},
    {"CHA VPA", "\x1b[5;5H\x1b[20G1\x1b[9d2\x1b[1G3"},
    {"RI", "\x1b[5;3H\x1bMa\x1bMb"},
    {"EL ED", "xxxxxxxxxx\x1b[1;4H\x1b[K\x1b[3;1Hyyyy\x1b[2J\x1b[5;5Hz\x1b[J"},
    {"LF at the region's bottom scrolls rows 1 to 24 only",
     "\x1b[1;1Hrow1\x1b[2;1Hrow2\x1b[24;1Hrow24\x1b[25;1Hrow25\x1b[1;24r\x1b[24;1H\n\nnew"},
    // (CUD past the region's bottom is where terminals part: xterm stops at row 24,
    // libvterm goes on. The program never sends it.)
    {"CUD inside the region, CUU from below it", "\x1b[1;24r\x1b[20;1H\x1b[3Bx\x1b[25;1Hy\x1b[3Az"},
    {"the region reset", "\x1b[1;24r\x1b[r\x1b[25;1H\nlast"},
    {"UTF-8 glyphs", "\xe2\x95\x9d\xe2\x98\xba\xc3\xa8\xc2\xa0\xe2\x96\x88"},
    {"autowrap off keeps the last column", "\x1b[?7l\x1b[3;78Habcdef\x1b[3;1H\x1b[79GZ"},
    {"autowrap on wraps", "\x1b[?7h\x1b[3;79Habcd"},
    {"cursor visibility and shape", "\x1b[?25l\x1b[4 q\x1b[2;2Hq\x1b[?25h\x1b[0 q"},
};

class Vterm {
 public:
  Vterm(int rows, int cols) : vt_(vterm_new(rows, cols)) {
    vterm_set_utf8(vt_, 1);
    vterm_screen_reset(vterm_obtain_screen(vt_), 1);
  }
  ~Vterm() { vterm_free(vt_); }
  Vterm(const Vterm&) = delete;
  Vterm& operator=(const Vterm&) = delete;
  void push(const std::string& b) { vterm_input_write(vt_, b.data(), b.size()); }
  char32_t glyph(int r, int c) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(vterm_obtain_screen(vt_), VTermPos{r - 1, c - 1}, &cell);
    return cell.chars[0] == 0 ? U' ' : cell.chars[0];
  }
  Pos cursor() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return Pos{p.row + 1, p.col + 1};
  }

 private:
  VTerm* vt_;
};

TEST(ReplayModel, ShowsEverySequenceOfTheProgramAsLibvtermDoes) {
  for (const Stream& s : kStreams) {
    SCOPED_TRACE(s.what);
    Vterm vt(25, 80);
    ReplayModel model(25, 80);
    vt.push(s.bytes);
    model.feed(s.bytes);
    EXPECT_TRUE(model.at_rest());
    for (int r = 1; r <= 25; ++r)
      for (int c = 1; c <= 80; ++c)
        ASSERT_EQ(static_cast<std::uint32_t>(model.glyph(r, c)),
                  static_cast<std::uint32_t>(vt.glyph(r, c)))
            << "cell " << r << "," << c;
    EXPECT_EQ((Pos{model.cursor_row(), model.cursor_col()}), vt.cursor());
  }
}

TEST(ReplayModel, KnowsWhenAStreamIsCutInsideASequence) {
  ReplayModel model(25, 80);
  for (const std::string cut : {"\x1b", "\x1b[", "\x1b[12;", "\xe2", "\xe2\x95"}) {
    model.feed(cut);
    EXPECT_FALSE(model.at_rest()) << cut.size();
    model.feed(cut[0] == '\x1b' ? "H" : std::string(cut.size() == 1 ? "\x95\x9d" : "\x9d"));
    EXPECT_TRUE(model.at_rest());
  }
}

// A whole run with the browser's pages, a scrolled report and the end: the second
// terminal followed every read of it (a difference fails this test when the run ends).
TEST(ReplayModel, FollowsAWholeRunThroughTheReport) {
  RunOptions o = with_last_position();
  PtyRun run(o);
  ASSERT_TRUE(at_choice_prompt(run));
  for (const std::string keys : {"1\r", "6,45,30\r", "20,0,0\r"}) run.send(keys);
  EXPECT_EQ(run.wait_exit(), ExitStatus::exited(0));
  EXPECT_TRUE(run.wait_for_text("Fine ", Millis{0}));
  EXPECT_EQ(run.replay_difference(), "");
}

}  // namespace
}  // namespace puntamov::e2e

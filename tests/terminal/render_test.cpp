// The renderer's output, played into a terminal emulator (libvterm), must show the
// screen model: every cell, the cursor, its visibility and shape, the bell.
#include "terminal/render.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdio>
#include <random>
#include <string>

#include "codepage/cp437.h"
#include "console/screen.h"
#include "tests/terminal/supported_sequences.h"

namespace puntamov {
namespace {

// A terminal emulator of the given size, fed with the renderer's bytes.
class Term {
 public:
  Term(int rows, int cols) : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    vs_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = &Term::on_prop;
    callbacks_.bell = &Term::on_bell;
    vterm_screen_set_callbacks(vs_, &callbacks_, this);
    vterm_screen_reset(vs_, 1);
  }
  ~Term() { vterm_free(vt_); }
  Term(const Term&) = delete;
  Term& operator=(const Term&) = delete;

  void push(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  VTermScreenCell cell(int row, int col) const {  // 1-based
    VTermScreenCell c{};
    vterm_screen_get_cell(vs_, VTermPos{row - 1, col - 1}, &c);
    return c;
  }
  char32_t glyph(int row, int col) const {
    const char32_t g = cell(row, col).chars[0];
    return g == 0 ? U' ' : g;  // an erased cell shows as a blank
  }
  std::string text(int row) const {  // ASCII cells only, for the notice
    std::string s;
    for (int c = 1; c <= cols_; ++c) s += static_cast<char>(glyph(row, c));
    return s;
  }
  int cursor_row() const { return cursor().row + 1; }
  int cursor_col() const { return cursor().col + 1; }
  bool cursor_visible() const { return visible_; }
  int cursor_shape() const { return shape_; }
  int bells() const { return bells_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }

 private:
  VTermPos cursor() const {
    VTermPos p{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
  }
  static int on_prop(VTermProp prop, VTermValue* val, void* user) {
    Term* t = static_cast<Term*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) t->visible_ = val->boolean;
    if (prop == VTERM_PROP_CURSORSHAPE) t->shape_ = val->number;
    return 1;
  }
  static int on_bell(void* user) {
    ++static_cast<Term*>(user)->bells_;
    return 1;
  }

  int rows_, cols_;
  VTerm* vt_;
  VTermScreen* vs_;
  VTermScreenCallbacks callbacks_{};
  bool visible_ = true;
  int shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
  int bells_ = 0;
};

std::string escaped(const std::string& s, std::size_t from, std::size_t n) {
  std::string r;
  for (std::size_t i = from; i < std::min(s.size(), from + n); ++i) {
    const unsigned char c = s[i];
    char buf[8];
    std::snprintf(buf, sizeof buf, c < 0x20 || c >= 0x7F ? "\\x%02X" : "%c", c);
    r += buf;
  }
  return r;
}

// Checks that the output is supported sequences, BEL bytes and UTF-8 text of
// printable characters only. Returns the number of BEL bytes.
int scan_output(const std::string& out) {
  int bells = 0;
  for (std::size_t i = 0; i < out.size();) {
    const unsigned char c = out[i];
    if (c < 0x20) {
      const std::size_t n = testing_support::supported_sequence(out, i);
      EXPECT_GT(n, 0u) << "unsupported sequence at " << i << ": " << escaped(out, i, 12);
      if (n == 0) return bells;
      bells += c == 0x07;
      i += n;
    } else if (c == 0x7F) {
      ADD_FAILURE() << "control byte at " << i << ": " << escaped(out, i, 4);
      return bells;
    } else if (c < 0x80) {
      ++i;
    } else {
      const std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
      char32_t cp = c & (0x7F >> len);
      bool ok = len > 0 && i + len <= out.size();
      for (std::size_t k = 1; ok && k < len; ++k) {
        ok = (static_cast<unsigned char>(out[i + k]) & 0xC0) == 0x80;
        cp = (cp << 6) | (out[i + k] & 0x3F);
      }
      if (ok && cp >= 0x80 && cp < 0xA0) ok = false;  // a C1 control in disguise
      if (!ok) {
        ADD_FAILURE() << "bad UTF-8 at " << i << ": " << escaped(out, i, 4);
        return bells;
      }
      i += len;
    }
  }
  return bells;
}

// Every cell of the renderer's view shows its model cell; a visible cursor stands on the
// program's cursor with the model's shape. A hidden one may stand anywhere; while the
// program runs (not `waiting`) it may even still show, until a frame draws something.
void expect_shows(const Term& t, const Screen& s, const Renderer& r, bool waiting = true) {
  int bad = 0;
  for (int vr = 1; vr <= r.view_rows(); ++vr) {
    for (int vc = 1; vc <= r.view_cols(); ++vc) {
      const int mr = r.view_top() + vr - 1;
      const int mc = r.view_left() + vc - 1;
      const char32_t want = cp437::to_unicode(s.cell(mr, mc).ch);
      const VTermScreenCell got = t.cell(vr, vc);
      const char32_t g = got.chars[0] == 0 ? U' ' : got.chars[0];
      if ((g != want || got.attrs.reverse || got.width != 1) && bad++ < 5) {
        ADD_FAILURE() << "model cell " << mr << "," << mc << " (byte " << int{s.cell(mr, mc).ch}
                      << ") shows U+" << std::hex << uint32_t{g} << ", wants U+" << uint32_t{want}
                      << std::dec;
      }
    }
  }
  if (waiting || s.cursor_visible()) {
    EXPECT_EQ(t.cursor_visible(), s.cursor_visible());
  }
  if (s.cursor_visible()) {
    EXPECT_EQ(t.cursor_row(), s.row() - r.view_top() + 1);
    EXPECT_EQ(t.cursor_col(), std::min(s.column(), 80) - r.view_left() + 1);
  }
  if (s.cursor_visible()) {
    EXPECT_EQ(t.cursor_shape(), s.cursor_shape() == CursorShape::Insert
                                    ? VTERM_PROP_CURSORSHAPE_BLOCK
                                    : VTERM_PROP_CURSORSHAPE_UNDERLINE);
  }
}

// A screen, a renderer and a terminal of the given size, with the terminal taken over.
struct Rig {
  explicit Rig(int rows = 25, int cols = 80) : term(rows, cols) {
    renderer.resize(rows, cols);
    term.push(Renderer::enter_bytes());
    renderer.entered();
  }
  // One frame into the terminal; returns its bytes. `waiting`: the program is about to
  // wait for a key.
  std::string frame(bool waiting = true) {
    std::string out;
    renderer.frame(s, out, waiting);
    const int bells = scan_output(out);
    EXPECT_EQ(bells, static_cast<int>(std::min(s.total_beeps() - beeps_seen, 3u)));
    beeps_seen = s.total_beeps();
    term.push(out);
    return out;
  }
  Screen s;
  Renderer renderer;
  Term term;
  unsigned beeps_seen = 0;
};

TEST(RenderTest, RandomChangesShowCellByCell) {
  Rig rig;
  Screen& s = rig.s;
  rig.frame();
  expect_shows(rig.term, s, rig.renderer);
  std::mt19937 rng(1234);
  for (int step = 0; step < 400 && !testing::Test::HasFailure(); ++step) {
    const int ops = 1 + rng() % 4;
    for (int k = 0; k < ops; ++k) {
      switch (rng() % 8) {
        case 0:
        case 1: {  // text of any bytes: ESC, BEL, 0x9B, line ends, tabs, clears
          const int n = 1 + rng() % 120;
          for (int i = 0; i < n; ++i) s.put(static_cast<std::uint8_t>(rng()));
          break;
        }
        case 2:  // scrolling
          for (int i = rng() % 5; i >= 0; --i) s.line_end();
          break;
        case 3:
          if (rng() % 4 == 0) s.clear();
          break;
        case 4:  // cells of every byte value anywhere, row 25 included
          for (int i = 0; i < 20; ++i) {
            s.poke(1 + rng() % 25, 1 + rng() % 80, static_cast<std::uint8_t>(rng()));
          }
          break;
        case 5:
          s.set_cursor(1 + rng() % 25, 1 + rng() % 80);
          break;
        case 6:
          s.set_cursor_visible(rng() % 2);
          s.set_cursor_shape(rng() % 2 ? CursorShape::Insert : CursorShape::Overwrite);
          break;
        case 7:
          s.set_cursor(1 + rng() % 24, 80);
          s.put('x');  // a full row: logical column 81
          break;
      }
    }
    const bool waiting = rng() % 2;
    rig.frame(waiting);
    SCOPED_TRACE("step " + std::to_string(step));
    expect_shows(rig.term, s, rig.renderer, waiting);
  }
}

TEST(RenderTest, EveryByteValueShowsAsItsGlyph) {
  Rig rig;
  for (int b = 0; b < 256; ++b) rig.s.poke(1 + b / 80, 1 + b % 80, static_cast<std::uint8_t>(b));
  rig.frame();
  expect_shows(rig.term, rig.s, rig.renderer);
}

TEST(RenderTest, UnchangedScreenSendsNothingAndOneCellLittle) {
  Rig rig;
  Screen& s = rig.s;
  s.put("Posizione Attuale");
  s.set_cursor_visible(true);
  const std::string first = rig.frame();
  // The whole screen, each row's blank end as one erase: far less than 25 full rows.
  EXPECT_FALSE(first.empty());
  EXPECT_LT(first.size(), 400u);
  expect_shows(rig.term, rig.s, rig.renderer);

  EXPECT_EQ(rig.frame(), "");
  s.set_cursor(s.row(), s.column());  // a new version, the same screen
  EXPECT_EQ(rig.frame(), "");

  s.poke(10, 40, 'x');
  const std::string one = rig.frame();
  EXPECT_LE(one.size(), 40u) << escaped(one, 0, one.size());
  expect_shows(rig.term, s, rig.renderer);

  // Typing at the cursor: each frame sends the new character and little else.
  s.set_cursor(5, 1);
  rig.frame();
  for (char c : std::string("12,30,0")) {
    s.put(static_cast<std::uint8_t>(c));
    const std::string typed = rig.frame();
    EXPECT_LE(typed.size(), 30u) << escaped(typed, 0, typed.size());
  }
  expect_shows(rig.term, s, rig.renderer);
}

TEST(RenderTest, CursorPositionVisibilityAndShape) {
  Rig rig;
  Screen& s = rig.s;
  rig.frame();
  EXPECT_FALSE(rig.term.cursor_visible());
  struct Row {
    int row, col;
    bool visible;
    CursorShape shape;
  };
  const Row rows[] = {{1, 1, true, CursorShape::Overwrite},
                      {12, 70, true, CursorShape::Insert},
                      {25, 80, false, CursorShape::Insert},
                      {24, 1, true, CursorShape::Overwrite},
                      {3, 5, false, CursorShape::Overwrite}};
  for (const Row& r : rows) {
    s.set_cursor(r.row, r.col);
    s.set_cursor_visible(r.visible);
    s.set_cursor_shape(r.shape);
    rig.frame();
    SCOPED_TRACE(std::to_string(r.row) + "," + std::to_string(r.col));
    expect_shows(rig.term, s, rig.renderer);
  }
  // A full row leaves the logical cursor in column 81; the terminal shows it in 80.
  s.set_cursor(7, 75);
  s.set_cursor_visible(true);
  s.put("abcdef");
  ASSERT_EQ(s.column(), 81);
  rig.frame();
  EXPECT_EQ(rig.term.cursor_row(), 7);
  EXPECT_EQ(rig.term.cursor_col(), 80);

  // The cursor's visibility is sent only when it changes: not around printing, not
  // for a move.
  struct Visibility {
    bool before, after;
    int hides, shows;
  };
  for (const Visibility v : {Visibility{true, true, 0, 0}, Visibility{true, false, 1, 0},
                             Visibility{false, true, 0, 1}, Visibility{false, false, 0, 0}}) {
    s.set_cursor_visible(v.before);
    rig.frame();
    s.set_cursor(9, 3);
    s.put("printed elsewhere");
    s.set_cursor(2, 40);
    s.set_cursor_visible(v.after);
    const std::string out = rig.frame();
    auto count = [&](const std::string& seq) {
      int n = 0;
      for (auto i = out.find(seq); i != std::string::npos; i = out.find(seq, i + 1)) ++n;
      return n;
    };
    SCOPED_TRACE(std::to_string(v.before) + " to " + std::to_string(v.after));
    EXPECT_EQ(count("\x1b[?25l"), v.hides);
    EXPECT_EQ(count("\x1b[?25h"), v.shows);
    expect_shows(rig.term, s, rig.renderer);
  }
}

TEST(RenderTest, BeepsRingTheBellUpToThreeTimesAFrame) {
  Rig rig;
  rig.frame();
  for (unsigned n : {1u, 2u, 5u}) {
    const int before = rig.term.bells();
    for (unsigned i = 0; i < n; ++i) rig.s.put(0x07);
    rig.frame();  // checks the BEL bytes against the beeps
    EXPECT_EQ(rig.term.bells() - before, static_cast<int>(std::min(n, 3u)));
  }
}

TEST(RenderTest, RepaintAfterInvalidateAndOnALargerTerminal) {
  Rig rig(30, 100);
  Screen& s = rig.s;
  s.put("Fine ");
  rig.frame();
  // Someone else wrote all over the terminal (a shell while the program was stopped).
  std::string junk = "\x1b[H\x1b[7m";
  for (int i = 0; i < 30 * 100; ++i) junk += static_cast<char>('A' + i % 26);
  rig.term.push(junk + "\x1b[0m");
  rig.renderer.invalidate();
  s.set_cursor_visible(true);
  // The terminal's cursor state is not known any more: hidden first, shown at the end.
  EXPECT_EQ(rig.frame().rfind("\x1b[?25l\x1b[0m", 0), 0u);
  expect_shows(rig.term, s, rig.renderer);
  for (int r = 1; r <= 30; ++r) {
    for (int c = r <= 25 ? 81 : 1; c <= 100; ++c) {
      ASSERT_EQ(uint32_t{rig.term.glyph(r, c)}, uint32_t{' '}) << r << "," << c;
    }
  }
  EXPECT_EQ(rig.renderer.notice(), "");
}

TEST(RenderTest, SmallTerminalShowsAClippedViewThatFollowsTheCursor) {
  Rig rig(20, 60);
  Screen& s = rig.s;
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) s.poke(r, c, static_cast<std::uint8_t>('a' + (r + c) % 26));
  }
  s.set_cursor(1, 1);
  s.set_cursor_visible(true);
  rig.frame();
  const std::string notice = "puntamov needs an 80x25 terminal (this one is 60x20)";
  EXPECT_EQ(rig.term.text(20), notice + std::string(60 - notice.size(), ' '));
  EXPECT_TRUE(rig.term.cell(20, 1).attrs.reverse);
  EXPECT_EQ(rig.renderer.view_rows(), 19);
  EXPECT_EQ(rig.renderer.view_cols(), 60);
  expect_shows(rig.term, s, rig.renderer);
  EXPECT_EQ(rig.term.glyph(1, 1), U'c');  // the top-left of the screen

  struct Row {
    int row, col;
  };
  for (const Row& p : {Row{24, 70}, Row{25, 80}, Row{10, 61}, Row{1, 1}, Row{20, 40}}) {
    s.set_cursor(p.row, p.col);
    rig.frame();
    SCOPED_TRACE(std::to_string(p.row) + "," + std::to_string(p.col));
    const Renderer& r = rig.renderer;
    EXPECT_GE(p.row, r.view_top());
    EXPECT_LT(p.row, r.view_top() + 19);
    EXPECT_GE(p.col, r.view_left());
    EXPECT_LT(p.col, r.view_left() + 60);
    EXPECT_LE(r.view_top() + r.view_rows() - 1, 25);  // the view stays on the screen
    EXPECT_LE(r.view_left() + r.view_cols() - 1, 80);
    expect_shows(rig.term, s, r);
    EXPECT_EQ(rig.term.text(20).substr(0, notice.size()), notice);  // never overwritten
  }
  // Changes inside the view still go out as single cells.
  s.poke(s.row(), s.column(), '#');
  EXPECT_LE(rig.frame().size(), 40u);
  expect_shows(rig.term, s, rig.renderer);
}

TEST(RenderTest, AHiddenCursorIsLeftWhereItIs) {
  Rig rig;
  Screen& s = rig.s;
  s.put("Stella");
  s.set_cursor_visible(false);
  rig.frame();
  const int row = rig.term.cursor_row(), col = rig.term.cursor_col();
  // Moved while hidden, by the program or by a line end: nothing to send, waiting or not.
  for (bool waiting : {false, true}) {
    s.set_cursor(13, 1);
    EXPECT_EQ(rig.frame(waiting), "");
    s.line_end();
    EXPECT_EQ(rig.frame(waiting), "");
  }
  // A cell drawn elsewhere moves the terminal's cursor there, and it stays there.
  s.poke(20, 40, '*');
  EXPECT_EQ(rig.frame(), "\x1b[20;40H*");
  EXPECT_FALSE(rig.term.cursor_visible());
  EXPECT_EQ(rig.term.cursor_row(), 20);
  EXPECT_EQ(rig.term.cursor_col(), 41);
  EXPECT_FALSE(row == 20 && col == 41);
  // Shown again, it is placed first.
  s.set_cursor_visible(true);
  rig.frame();
  expect_shows(rig.term, s, rig.renderer);
}

TEST(RenderTest, NoticeIsClippedToANarrowTerminal) {
  Rig rig(10, 30);
  rig.frame();
  EXPECT_EQ(rig.term.text(10), "80x25 needed, not 30x10       ");
  expect_shows(rig.term, rig.s, rig.renderer);

  Rig tiny(5, 12);  // even the short form does not fit: it is cut, never wrapped
  tiny.frame();
  EXPECT_EQ(tiny.term.text(5), "80x25 needed");
}

TEST(RenderTest, LeavingPutsTheProgramsCursorBackAndKeepsTheScreen) {
  Rig rig;
  Screen& s = rig.s;
  s.put("Fine ");
  s.line_end();
  rig.frame();
  rig.term.push(Renderer::leave_bytes(s));
  EXPECT_TRUE(rig.term.cursor_visible());
  EXPECT_EQ(rig.term.cursor_row(), 2);
  EXPECT_EQ(rig.term.cursor_col(), 1);
  EXPECT_EQ(rig.term.glyph(1, 1), U'F');
  scan_output(Renderer::enter_bytes() + Renderer::leave_bytes(s));
  // Autowrap is back on: text at the last column wraps to the next row.
  rig.term.push("\x1b[3;80Hxy");
  EXPECT_EQ(rig.term.glyph(4, 1), U'y');
}

// On a small terminal the notice goes with the run; the cursor ends where the view
// showed it, and whether that is inside a line is known (a killed run ends the line).
TEST(RenderTest, LeavingASmallTerminalErasesTheNotice) {
  Rig rig(20, 60);
  rig.s.set_cursor(4, 10);
  rig.frame();
  ASSERT_EQ(rig.term.text(20).substr(0, 8), "puntamov");
  const std::string leave = rig.renderer.leave_bytes_in_view(rig.s);
  scan_output(leave);
  rig.term.push(leave);
  EXPECT_EQ(rig.term.text(20), std::string(60, ' '));
  EXPECT_EQ(rig.term.cursor_row(), 4);
  EXPECT_EQ(rig.term.cursor_col(), 10);
  EXPECT_TRUE(rig.renderer.leaves_mid_line(rig.s));
  rig.s.set_cursor(5, 1);
  EXPECT_FALSE(rig.renderer.leaves_mid_line(rig.s));
}

// Paging through the catalogue for an hour is a frame and its leave bytes per page: once
// their buffers have grown, no page needs new storage (which a sanitizer build would
// otherwise hold on to page after page).
TEST(RenderTest, APageReusesTheBuffersOfTheOneBefore) {
  Rig rig;
  rig.frame();
  std::string out, leave;
  const char* out_storage = nullptr;
  const char* leave_storage = nullptr;
  for (int page = 1; page <= 200; ++page) {
    char line[48];
    std::snprintf(line, sizeof line, "Stella%-6d%03d Ori 0530155 -1020 00 2.5", page, page % 1000);
    rig.s.set_cursor(12, 1);
    rig.s.put(line);
    rig.s.line_end();
    out.clear();
    rig.renderer.frame(rig.s, out, true);  // the browser waits after each page
    rig.term.push(out);
    rig.renderer.leave_bytes_in_view(rig.s, leave);
    EXPECT_EQ(leave, rig.renderer.leave_bytes_in_view(rig.s));
    if (page == 2) {
      out_storage = out.data();
      leave_storage = leave.data();
    } else if (page > 2) {
      ASSERT_EQ(out.data(), out_storage) << "page " << page;
      ASSERT_EQ(leave.data(), leave_storage) << "page " << page;
    }
  }
  expect_shows(rig.term, rig.s, rig.renderer);
}

}  // namespace
}  // namespace puntamov

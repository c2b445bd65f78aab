// Fuzz target: the renderer between any two screens, on every size of terminal.
//
// Input: a stream of screen operations, split into frames by the byte 0xFF:
//   0x00 n      n bytes of text through the control-byte table (the next n bytes)
//   0x01 n      n line ends (scrolling at the bottom)
//   0x02 r c    the cursor to row r, column c (taken modulo 25 and 80)
//   0x03 r c b  byte b poked into the cell at r, c
//   0x04 v      the cursor shown (v odd) or hidden, insert shape when v & 2
//   0x05        the screen cleared
//   0x06        the terminal's content lost (a resume): the next frame repaints
//   0xFF w      end of frame; w odd: the program waits after it
// other bytes: written as text. Every frame goes to each terminal (80x25, a larger one, a
// shorter one, a narrow one, one row); after every frame the terminal (libvterm) must
// show each model cell of the view as its glyph, a visible cursor where and as the
// program has it, a hidden one hidden once the program waits (wherever it stands), and
// only the sequences that every supported terminal has.
#include <vterm.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codepage/cp437.h"
#include "console/screen.h"
#include "terminal/render.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/terminal/supported_sequences.h"

namespace puntamov::fuzz {
namespace {

struct Terminal {
  Terminal(int rows, int cols) : rows(rows), cols(cols), vt(vterm_new(rows, cols)) {
    vterm_set_utf8(vt, 1);
    VTermScreen* vs = vterm_obtain_screen(vt);
    callbacks.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Terminal*>(user)->visible = val->boolean;
      return 1;
    };
    vterm_screen_set_callbacks(vs, &callbacks, this);
    vterm_screen_reset(vs, 1);
    renderer.resize(rows, cols);
    push(Renderer::enter_bytes());
    renderer.entered();
  }
  ~Terminal() { vterm_free(vt); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  void push(const std::string& bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); }

  int rows, cols;
  VTerm* vt;
  VTermScreenCallbacks callbacks{};
  bool visible = true;
  Renderer renderer;
};

std::string where(const Terminal& t, int row, int col) {
  return std::to_string(t.cols) + "x" + std::to_string(t.rows) + " terminal, cell " +
         std::to_string(row) + "," + std::to_string(col);
}

void check_frame(Terminal& t, Screen& s, bool waiting, bool lost) {
  if (lost) t.renderer.invalidate();
  std::string out;
  t.renderer.frame(s, out, waiting);
  for (std::size_t i = 0; i < out.size();) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b < 0x20) {
      const std::size_t n = testing_support::supported_sequence(out, i);
      FUZZ_CHECK(n > 0, "unsupported sequence " + shown(out.substr(i, 12)));
      i += n;
    } else {
      FUZZ_CHECK(b != 0x7F, "DEL in a frame");
      ++i;
    }
  }
  t.push(out);
  const Renderer& r = t.renderer;
  VTermScreen* vs = vterm_obtain_screen(t.vt);
  for (int vr = 0; vr < r.view_rows(); ++vr) {
    for (int vc = 0; vc < r.view_cols(); ++vc) {
      const Cell& c = s.cell(r.view_top() + vr, r.view_left() + vc);
      VTermScreenCell got{};
      vterm_screen_get_cell(vs, VTermPos{vr, vc}, &got);
      const char32_t g = got.chars[0] == 0 ? U' ' : got.chars[0];
      FUZZ_CHECK(g == cp437::to_unicode(c.ch == 0 ? ' ' : c.ch) && !got.attrs.reverse,
                 where(t, vr + 1, vc + 1) + " of frame " + shown(out));
    }
  }
  // A hidden cursor may stand anywhere; waiting, the program's cursor is hidden there.
  VTermPos p{};
  vterm_state_get_cursorpos(vterm_obtain_state(t.vt), &p);
  if (waiting || s.cursor_visible())
    FUZZ_CHECK(t.visible == s.cursor_visible(), where(t, p.row + 1, p.col + 1));
  if (s.cursor_visible()) {
    const int col = (s.column() > Screen::kCols ? Screen::kCols : s.column()) - r.view_left();
    FUZZ_CHECK(p.row == s.row() - r.view_top() && p.col == col,
               where(t, p.row + 1, p.col + 1) + " holds the cursor, not " +
                   std::to_string(s.row()) + "," + std::to_string(s.column()));
  }
}

}  // namespace
}  // namespace puntamov::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace puntamov;
  using namespace puntamov::fuzz;
  static const int kSizes[][2] = {{25, 80}, {30, 100}, {24, 80}, {25, 60}, {1, 80}};
  std::vector<std::unique_ptr<Terminal>> terminals;
  for (const auto& sz : kSizes) terminals.push_back(std::make_unique<Terminal>(sz[0], sz[1]));
  Screen s;
  bool lost = false;
  auto next = [&](std::size_t& i) -> std::uint8_t { return i < size ? data[i++] : 0; };
  auto frame = [&](bool waiting) {
    // Each terminal takes its frame from its own copy of the screen, with the changes
    // since the last frame still marked.
    const Screen before = s;
    for (auto& t : terminals) {
      Screen copy = before;
      check_frame(*t, copy, waiting, lost);
    }
    (void)s.take_dirty_rows();
    (void)s.take_beeps();
    lost = false;
  };
  for (std::size_t i = 0; i < size;) {
    const std::uint8_t op = next(i);
    switch (op) {
      case 0x00:
        for (int n = next(i); n > 0 && i < size; --n) s.put(next(i));
        break;
      case 0x01:
        for (int n = next(i) % 30; n > 0; --n) s.line_end();
        break;
      case 0x02: {
        const int r = 1 + next(i) % Screen::kRows;
        s.set_cursor(r, 1 + next(i) % Screen::kCols);
        break;
      }
      case 0x03: {
        const int r = 1 + next(i) % Screen::kRows;
        const int c = 1 + next(i) % Screen::kCols;
        s.poke(r, c, next(i));
        break;
      }
      case 0x04: {
        const std::uint8_t v = next(i);
        s.set_cursor_visible(v & 1);
        s.set_cursor_shape(v & 2 ? CursorShape::Insert : CursorShape::Overwrite);
        break;
      }
      case 0x05:
        s.clear();
        break;
      case 0x06:
        lost = true;
        break;
      case 0xFF:
        frame(next(i) & 1);
        break;
      default:
        s.put(op);
        break;
    }
  }
  frame(true);
  return 0;
}

// The renderer: a copy of the terminal's content and the bytes that update it.
#include "terminal/render.h"

#include <algorithm>

#include "codepage/cp437.h"

namespace puntamov {

namespace {

// The cursor's terminal cell: the logical column 81 (a full row, wrap pending) shows
// in column 80.
int cursor_col0(const Screen& s) { return std::min(s.column(), Screen::kCols) - 1; }

void append_number(std::string& out, int n) { out += std::to_string(n); }

void append_cup(std::string& out, int row, int col) {
  out += "\x1b[";
  append_number(out, row);
  out += ';';
  append_number(out, col);
  out += 'H';
}

// The cursor shape while the operator edits: a block (taller) in insert mode, an
// underline in overwrite mode.
int shape_code(CursorShape shape) { return shape == CursorShape::Insert ? 2 : 4; }

}  // namespace

// ---------------------------------------------------------------------------------
// Geometry

void Renderer::resize(int term_rows, int term_cols) {
  term_rows_ = std::max(term_rows, 1);
  term_cols_ = std::max(term_cols, 1);
  layout();
  invalidate();
}

void Renderer::layout() {
  clipped_ = term_rows_ < Screen::kRows || term_cols_ < Screen::kCols;
  view_rows_ = std::min(Screen::kRows, term_rows_ - (clipped_ ? 1 : 0));
  if (view_rows_ < 1) {
    // A terminal of one row: the screen's row with the cursor and no notice.
    clipped_ = term_cols_ < Screen::kCols;
    view_rows_ = 1;
  }
  view_cols_ = std::min(Screen::kCols, term_cols_);
  top_ = std::clamp(top_, 0, Screen::kRows - view_rows_);
  left_ = std::clamp(left_, 0, Screen::kCols - view_cols_);
}

void Renderer::invalidate() {
  full_ = true;
  cur_row_ = cur_col_ = 0;
  shown_ = -1;
  shape_ = -1;
}

std::string Renderer::notice() const {
  if (!clipped_ || term_rows_ <= view_rows_) return {};
  const std::string size = std::to_string(term_cols_) + "x" + std::to_string(term_rows_);
  std::string text = "puntamov needs an 80x25 terminal (this one is " + size + ")";
  // A narrow terminal gets the short form rather than a cut that misreads the size.
  if (static_cast<int>(text.size()) > term_cols_) text = "80x25 needed, not " + size;
  if (static_cast<int>(text.size()) > term_cols_) text.resize(term_cols_);
  return text;
}

// Keeps the cursor's cell inside the view; when it leaves, the view jumps so that the
// cursor stands near its middle. Returns whether the view moved.
bool Renderer::follow_cursor(const Screen& s) {
  bool moved = false;
  const int row0 = s.row() - 1;
  const int col0 = cursor_col0(s);
  if (row0 < top_ || row0 >= top_ + view_rows_) {
    top_ = std::clamp(row0 - view_rows_ / 2, 0, Screen::kRows - view_rows_);
    moved = true;
  }
  if (col0 < left_ || col0 >= left_ + view_cols_) {
    left_ = std::clamp(col0 - view_cols_ / 2, 0, Screen::kCols - view_cols_);
    moved = true;
  }
  return moved;
}

// ---------------------------------------------------------------------------------
// Frames

void Renderer::frame(Screen& s, std::string& out) {
  if (!full_ && s.version() == seen_version_) return;
  seen_version_ = s.version();
  const std::uint32_t dirty = s.take_dirty_rows();
  const unsigned beeps = s.take_beeps();

  if (follow_cursor(s)) full_ = true;
  if (full_) {
    repaint(s, out);
  } else {
    update_rows(s, dirty, out);
  }
  for (unsigned i = 0; i < std::min<unsigned>(beeps, kMaxBells); ++i) out += '\a';
  place_cursor(s, out);
}

void Renderer::repaint(const Screen& s, std::string& out) {
  hide_cursor(out);
  out += "\x1b[0m";
  for (int vr = 0; vr < view_rows_; ++vr) {
    const int r0 = top_ + vr;
    // The blank end of a row is one erase rather than a run of blanks: most rows of
    // the screen are short or empty.
    int end = view_cols_;
    while (end > 0 && shows_blank(s.cell(r0 + 1, left_ + end))) --end;
    move_to(vr + 1, 1, out);
    for (int vc = 0; vc < end; ++vc) put_cell(s, r0, left_ + vc, out);
    // A wider terminal may still show old text right of the screen. Erasing from the
    // last column would erase that column's own cell, so only when the view is
    // narrower than the terminal or the row ends in blanks.
    if (end < view_cols_) {
      move_to(vr + 1, end + 1, out);
      out += "\x1b[K";
      for (int vc = end; vc < view_cols_; ++vc)
        front_[r0][left_ + vc] = s.cell(r0 + 1, left_ + vc + 1);
    } else if (view_cols_ < term_cols_) {
      out += "\x1b[K";
    }
  }
  if (term_rows_ > view_rows_) {
    move_to(view_rows_ + 1, 1, out);
    out += "\x1b[J";
  }
  if (const std::string text = notice(); !text.empty()) {
    move_to(term_rows_, 1, out);
    out += "\x1b[7m";
    out += text;
    out += "\x1b[0m";
    cur_col_ += static_cast<int>(text.size());
    if (cur_col_ > term_cols_) cur_row_ = cur_col_ = 0;
  }
  full_ = false;
}

// Sends the cells of the dirty rows that differ from what the terminal shows. A short
// gap of unchanged cells between two changes is sent again rather than jumped over:
// a cursor move costs more bytes than a few cells.
void Renderer::update_rows(const Screen& s, std::uint32_t dirty, std::string& out) {
  constexpr int kMaxGap = 3;
  for (int vr = 0; vr < view_rows_; ++vr) {
    const int r0 = top_ + vr;
    if (!(dirty & (1u << r0))) continue;
    for (int vc = 0; vc < view_cols_; ++vc) {
      const int c0 = left_ + vc;
      if (s.cell(r0 + 1, c0 + 1) == front_[r0][c0]) continue;
      hide_cursor(out);
      const int row = vr + 1;
      const int col = vc + 1;
      if (cur_row_ == row && cur_col_ >= 1 && cur_col_ < col && col - cur_col_ <= kMaxGap) {
        while (cur_col_ < col) put_cell(s, r0, left_ + cur_col_ - 1, out);
      } else {
        move_to(row, col, out);
      }
      put_cell(s, r0, c0, out);
    }
  }
}

void Renderer::move_to(int row, int col, std::string& out) {
  if (cur_row_ == row && cur_col_ == col) return;
  append_cup(out, row, col);
  cur_row_ = row;
  cur_col_ = col;
}

// Whether a model cell looks like an erased terminal cell (a blank or a NUL, in the
// default colours that stand for light grey on black).
bool Renderer::shows_blank(const Cell& c) {
  return (c.ch == ' ' || c.ch == 0) && c.attr == Screen::kAttr;
}

// Writes model cell (row0, col0), 0-based, at the terminal's cursor.
void Renderer::put_cell(const Screen& s, int row0, int col0, std::string& out) {
  const Cell& c = s.cell(row0 + 1, col0 + 1);
  cp437::append_utf8(out, c.ch);
  front_[row0][col0] = c;
  // With autowrap off the terminal's cursor stays in its last column; do not guess.
  if (++cur_col_ > term_cols_) cur_row_ = cur_col_ = 0;
}

void Renderer::hide_cursor(std::string& out) {
  if (shown_ != 0) {
    out += "\x1b[?25l";
    shown_ = 0;
  }
}

void Renderer::place_cursor(const Screen& s, std::string& out) {
  const int row = s.row() - top_;
  const int col = cursor_col0(s) - left_ + 1;
  if (!s.cursor_visible()) {
    hide_cursor(out);
    move_to(row, col, out);
    return;
  }
  if (const int code = shape_code(s.cursor_shape()); shape_ != code) {
    out += "\x1b[";
    append_number(out, code);
    out += " q";
    shape_ = code;
  }
  move_to(row, col, out);
  if (shown_ != 1) {
    out += "\x1b[?25h";
    shown_ = 1;
  }
}

// ---------------------------------------------------------------------------------
// Taking the terminal over and giving it back

namespace {

// The keyboard modes of the run: normal cursor keys (the arrows as CSI, so that PuTTY's
// Ctrl+arrows, sent as SS3, can be told from them) and the keypad in application mode
// (its Enter as ESC O M, which tmux would otherwise send as a line feed). Leaving puts
// both back to the terminal's defaults.
constexpr const char* kKeyboardEnter = "\x1b[?1l\x1b=";
constexpr const char* kKeyboardLeave = "\x1b[?1l\x1b>";
constexpr const char* kScreenLeave = "\x1b[0 q\x1b[?25h\x1b[?7h\x1b[0m";

}  // namespace

std::string Renderer::enter_bytes() {
  return std::string("\x1b[?7l\x1b[?25l\x1b[0m\x1b[H\x1b[2J") + kKeyboardEnter;
}

std::string Renderer::leave_bytes(const Screen& s) {
  std::string out;
  append_cup(out, s.row(), cursor_col0(s) + 1);
  out += kScreenLeave;
  out += kKeyboardLeave;
  return out;
}

std::string Renderer::leave_bytes_in_view(const Screen& s) const {
  std::string out;
  leave_bytes_in_view(s, out);
  return out;
}

void Renderer::leave_bytes_in_view(const Screen& s, std::string& out) const {
  out.clear();
  // The size notice must not stay under the shell's prompt.
  if (!notice().empty()) {
    append_cup(out, term_rows_, 1);
    out += "\x1b[K";
  }
  append_cup(out, leave_row(s), leave_col(s));
  out += kScreenLeave;
  out += kKeyboardLeave;
}

int Renderer::leave_row(const Screen& s) const { return std::clamp(s.row() - top_, 1, view_rows_); }
int Renderer::leave_col(const Screen& s) const {
  return std::clamp(cursor_col0(s) - left_ + 1, 1, view_cols_);
}

}  // namespace puntamov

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

void Renderer::entered() {
  if (clipped_) return;  // the notice is still to be drawn: repaint
  for (auto& row : front_) row.fill(Cell{});
  cur_row_ = cur_col_ = 1;
  shown_ = 0;
  full_ = false;
}

void Renderer::frame(Screen& s, std::string& out, bool waiting) {
  if (!full_ && s.version() == seen_version_ && !(waiting && !visibility_in_step(s))) return;
  seen_version_ = s.version();
  std::uint32_t dirty = s.take_dirty_rows();
  const unsigned beeps = s.take_beeps();

  // A cursor the program hid goes before anything is drawn or moved, and before the
  // program waits; a frame that does neither leaves it (a line ended and the next
  // prompt shows it again: nothing to send for that).
  const std::size_t start = out.size();
  const bool hide = !s.cursor_visible() && shown_ != 0;
  if (hide) shown_ = 0;
  if (follow_cursor(s)) full_ = true;
  if (full_) {
    repaint(out);
    dirty = ~0u;
  }
  constexpr std::uint32_t kScrolled = (1u << Screen::kScrollBottom) - 1;
  if ((dirty & kScrolled) == kScrolled) scroll(s, out);
  for (int vr = 0; vr < view_rows_; ++vr)
    if (dirty & (1u << (top_ + vr))) update_row(s, vr, out);
  for (unsigned i = 0; i < std::min<unsigned>(beeps, kMaxBells); ++i) out += '\a';
  place_cursor(s, out);
  if (hide) {
    if (out.size() > start || waiting)
      out.insert(start, "\x1b[?25l");
    else
      shown_ = 1;  // still shown: the next frame that draws hides it
  }
}

// The terminal's content is not known: clear it and start from blank cells.
void Renderer::repaint(std::string& out) {
  if (shown_ != 0) {
    out += "\x1b[?25l";
    shown_ = 0;
  }
  // Whatever scroll region the terminal was left with goes as well.
  out += "\x1b[0m\x1b[r\x1b[H\x1b[2J";
  for (auto& row : front_) row.fill(Cell{});
  cur_row_ = cur_col_ = 1;
  region_ = false;
  if (const std::string text = notice(); !text.empty()) {
    move_to(term_rows_, 1, out);
    out += "\x1b[7m";
    out += text;
    out += "\x1b[0m";
    cur_col_ += static_cast<int>(text.size());
    if (cur_col_ > term_cols_) cur_col_ = 0;
  }
  full_ = false;
}

// What a model cell looks like on the terminal: byte 0x00 shows as an empty cell,
// like a blank.
Cell Renderer::shown_cell(const Cell& c) { return c.ch == 0 ? Cell{' ', c.attr} : c; }

namespace {

// The number of cells of `want` that `have` does not show.
int row_diff(const std::array<Cell, Screen::kCols>& have, const Screen& s, int row0) {
  int n = 0;
  for (int c = 0; c < Screen::kCols; ++c)
    n += !(have[c] == Renderer::shown_cell(s.cell(row0 + 1, c + 1)));
  return n;
}

int blank_diff(const Screen& s, int row0) {
  static const std::array<Cell, Screen::kCols> kBlank = [] {
    std::array<Cell, Screen::kCols> r;
    r.fill(Cell{});
    return r;
  }();
  return row_diff(kBlank, s, row0);
}

}  // namespace

// How many cells fewer differ if rows 1 to 24 of the terminal scroll up by k first.
int Renderer::scroll_gain(const Screen& s, int k) const {
  int gain = 0;
  for (int r = 0; r < Screen::kScrollBottom; ++r) {
    const int now = row_diff(front_[r], s, r);
    const int after =
        r + k < Screen::kScrollBottom ? row_diff(front_[r + k], s, r) : blank_diff(s, r);
    gain += now - after;
  }
  return gain;
}

// When the screen's rows 1 to 24 moved up (the report running off the bottom), the
// terminal moves its own: a line feed at the bottom of the scroll region per row.
void Renderer::scroll(const Screen& s, std::string& out) {
  // Only a terminal that shows the whole screen at its top-left has the model's rows.
  if (clipped_ || top_ != 0 || left_ != 0 || term_rows_ < Screen::kRows) return;
  int best = 0, best_k = 0;
  for (int k = 1; k < Screen::kScrollBottom; ++k) {
    // A cell rewritten costs a byte or more; the scroll itself a few bytes and k.
    const int gain = scroll_gain(s, k) - k - (region_ ? 0 : 8) - 6;
    if (gain > best) {
      best = gain;
      best_k = k;
    }
  }
  if (best_k == 0) return;
  if (!region_) {
    out += "\x1b[1;24r";  // also puts the cursor at the top left
    cur_row_ = cur_col_ = 1;
    region_ = true;
  }
  move_to(Screen::kScrollBottom, cur_col_ > 0 ? cur_col_ : 1, out);
  out.append(static_cast<std::size_t>(best_k), '\n');
  std::move(front_.begin() + best_k, front_.begin() + Screen::kScrollBottom, front_.begin());
  for (int r = Screen::kScrollBottom - best_k; r < Screen::kScrollBottom; ++r)
    front_[r].fill(Cell{});
}

// Brings view row `vr` (0-based) up to the model: the changed cells, the shortest way
// from one to the next, and the row's blank end as one erase where that is shorter.
void Renderer::update_row(const Screen& s, int vr, std::string& out) {
  const int r0 = top_ + vr;
  auto changed = [&](int vc) {
    return !(front_[r0][left_ + vc] == shown_cell(s.cell(r0 + 1, left_ + vc + 1)));
  };
  int first = 0;
  while (first < view_cols_ && !changed(first)) ++first;
  if (first == view_cols_) return;
  // The blank end of the model's row, and where its first change is.
  int tail = view_cols_;
  while (tail > 0 && shown_cell(s.cell(r0 + 1, left_ + tail)) == Cell{}) --tail;
  int erase_at = std::max(tail, first);
  while (erase_at < view_cols_ && !changed(erase_at)) ++erase_at;
  int last = view_cols_ - 1;
  while (!changed(last)) --last;

  if (erase_at < view_cols_ && tail < view_cols_) {
    // Try both ends of the row and keep the shorter: the blanks one by one, or one
    // erase from the first cell that is to become blank.
    const int row = cur_row_, col = cur_col_;
    const auto before = front_[r0];
    const std::size_t at = out.size();
    paint_run(s, vr, first, last, out);
    const std::size_t painted = out.size() - at;
    const int p_row = cur_row_, p_col = cur_col_;
    const auto p_front = front_[r0];
    std::string& erased = scratch_;
    erased.clear();
    cur_row_ = row;
    cur_col_ = col;
    front_[r0] = before;
    if (first < erase_at) paint_run(s, vr, first, erase_at - 1, erased);
    move_to(vr + 1, erase_at + 1, erased);
    erased += "\x1b[K";
    if (erased.size() < painted) {
      out.resize(at);
      out += erased;
      for (int vc = erase_at; vc < view_cols_; ++vc) front_[r0][left_ + vc] = Cell{};
    } else {
      cur_row_ = p_row;
      cur_col_ = p_col;
      front_[r0] = p_front;
    }
    return;
  }
  paint_run(s, vr, first, last, out);
}

// Writes the changed cells of view row `vr` from column `from` to `to` (0-based).
void Renderer::paint_run(const Screen& s, int vr, int from, int to, std::string& out) {
  const int r0 = top_ + vr;
  for (int vc = from; vc <= to; ++vc) {
    const Cell want = shown_cell(s.cell(r0 + 1, left_ + vc + 1));
    if (front_[r0][left_ + vc] == want) continue;
    move_to(vr + 1, vc + 1, out);
    put_cell(s, r0, left_ + vc, out);
  }
}

namespace {

void append_csi(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) append_number(out, n);
  out += final;
}

}  // namespace

// The cheapest of the moves every supported terminal has. Moves never depend on the
// scroll region: no line feed or CUD leaves row 24, and RI never starts on row 1.
void Renderer::move_to(int row, int col, std::string& out) {
  if (cur_row_ == row && cur_col_ == col) return;
  // Absolute: CUP, shortened when the column (or both) is 1.
  std::string best = "\x1b[";
  if (row != 1 || col != 1) append_number(best, row);
  if (col != 1) {
    best += ';';
    append_number(best, col);
  }
  best += 'H';
  if (cur_row_ > 0) {
    std::string v;  // to the row, the column unchanged
    if (row > cur_row_) {
      // Into row 25 only by an absolute move: a line feed from row 24 scrolls, and CUD
      // stops at the bottom of a scroll region.
      const int n = row - cur_row_;
      if (row <= Screen::kScrollBottom && n <= 3)
        v.assign(static_cast<std::size_t>(n), '\n');
      else if (row <= Screen::kScrollBottom)
        append_csi(v, n, 'B');
      else
        v = "\x1b[" + std::to_string(row) + "d";
    } else if (row < cur_row_) {
      const int n = cur_row_ - row;
      if (n == 1)
        v = "\x1bM";
      else
        append_csi(v, n, 'A');
    }
    if (const std::string vpa = "\x1b[" + std::to_string(row) + "d";
        row != cur_row_ && vpa.size() < v.size())
      v = vpa;
    std::string h;  // to the column, on the new row
    if (col == 1) {
      if (cur_col_ != 1) h = "\r";
    } else {
      h = "\x1b[" + std::to_string(col) + "G";
      if (cur_col_ > col) {
        const int n = cur_col_ - col;
        std::string back;
        if (n <= 3)
          back.assign(static_cast<std::size_t>(n), '\b');
        else
          append_csi(back, n, 'D');
        if (back.size() < h.size()) h = back;
      } else if (cur_col_ > 0 && cur_col_ < col) {
        std::string fwd;
        append_csi(fwd, col - cur_col_, 'C');
        if (fwd.size() < h.size()) h = fwd;
        // The cells in between, written again as the terminal already shows them.
        std::string cells;
        const int r0 = top_ + row - 1;
        for (int c = cur_col_; c < col && cells.size() < h.size(); ++c)
          cp437::append_utf8(cells, front_[r0][left_ + c - 1].ch);
        if (cells.size() < h.size()) h = cells;
      }
    }
    if (v.size() + h.size() < best.size()) best = v + h;
  }
  out += best;
  cur_row_ = row;
  cur_col_ = col;
}

// Writes model cell (row0, col0), 0-based, at the terminal's cursor.
void Renderer::put_cell(const Screen& s, int row0, int col0, std::string& out) {
  const Cell c = shown_cell(s.cell(row0 + 1, col0 + 1));
  cp437::append_utf8(out, c.ch);
  front_[row0][col0] = c;
  // With autowrap off the cursor stays in the terminal's last column, though terminals
  // differ in what a move from there counts from: only absolute column moves follow.
  cur_col_ = cur_col_ > 0 && cur_col_ < term_cols_ ? cur_col_ + 1 : 0;
}

bool Renderer::visibility_in_step(const Screen& s) const {
  return shown_ == (s.cursor_visible() ? 1 : 0);
}

void Renderer::place_cursor(const Screen& s, std::string& out) {
  const int row = s.row() - top_;
  const int col = cursor_col0(s) - left_ + 1;
  if (!s.cursor_visible()) {
    // A hidden cursor stays where the frame left it, waiting or not: nobody sees it. The
    // next visible one is placed, and the end of the run places it for the shell.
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
// The whole screen scrolls again (this also homes the cursor, so it comes first).
constexpr const char* kRegionLeave = "\x1b[r";
constexpr const char* kScreenLeave = "\x1b[0 q\x1b[?25h\x1b[?7h\x1b[0m";

}  // namespace

std::string Renderer::enter_bytes() {
  return std::string("\x1b[?7l\x1b[?25l\x1b[0m\x1b[H\x1b[2J") + kKeyboardEnter;
}

std::string Renderer::leave_bytes(const Screen& s) {
  std::string out = kRegionLeave;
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
  out = kRegionLeave;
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

/*
 * Turns output bytes into changes to a grid of cells and a cursor. put() handles control bytes
 * itself and sends the rest to write_glyph(), which wraps through line_end() and so may scroll.
 * Cell changes set row bits in dirty_ and raise version_, so a backend can compare the version
 * before it collects the rows.
 */
#include "console/screen.h"

#include <algorithm>

namespace puntamov {

Screen::Screen() { clear(); }

std::string_view Screen::row_text(int row) const {
  for (int c = 0; c < kCols; ++c) row_buf_[c] = static_cast<char>(cells_[row - 1][c].ch);
  return std::string_view(row_buf_.data(), kCols);
}

void Screen::clear() {
  for (auto& r : cells_) r.fill(Cell{});
  row_ = 1;
  col_ = 1;
  mark_all_dirty();
}

void Screen::set_cursor(int row, int col) {
  row_ = row;
  col_ = col;
  ++version_;
}

void Screen::poke(int row, int col, std::uint8_t c) {
  cells_[row - 1][col - 1] = Cell{c, kAttr};
  touch(row);
}

void Screen::set_cursor_visible(bool visible) {
  if (cursor_visible_ != visible) {
    cursor_visible_ = visible;
    ++version_;
  }
}

void Screen::set_cursor_shape(CursorShape shape) {
  if (cursor_shape_ != shape) {
    cursor_shape_ = shape;
    ++version_;
  }
}

std::uint32_t Screen::take_dirty_rows() {
  std::uint32_t d = dirty_;
  dirty_ = 0;
  return d;
}

unsigned Screen::take_beeps() {
  unsigned b = beeps_;
  beeps_ = 0;
  return b;
}

void Screen::scroll_up() {
  std::move(cells_.begin() + 1, cells_.begin() + kScrollBottom, cells_.begin());
  cells_[kScrollBottom - 1].fill(Cell{});
  dirty_ |= (1u << kScrollBottom) - 1;
  ++version_;
}

void Screen::line_end() {
  if (row_ < kScrollBottom) {
    ++row_;
  } else {
    // From row 24, and from row 25 too, the scroll region moves up and the
    // cursor lands on its bottom row.
    scroll_up();
    row_ = kScrollBottom;
  }
  col_ = 1;
  ++version_;
}

void Screen::write_glyph(std::uint8_t c) {
  // The wrap is delayed: a glyph in column 80 leaves col_ at 81 and the row ends only when another
  // glyph comes, so filling row 24 does not scroll yet.
  if (col_ > kCols) line_end();
  cells_[row_ - 1][col_ - 1] = Cell{c, kAttr};
  ++col_;
  touch(row_);
}

void Screen::put(std::uint8_t c) {
  switch (c) {
    case 0x07:
      beep();
      return;
    case 0x09:
      // Writes at least one blank: column 9 goes on to 17, while column 81 wraps first and stops
      // at column 9 of the next row.
      do {
        write_glyph(' ');
      } while ((col_ - 1) % 8 != 0);
      return;
    case 0x0A:
    case 0x0D:
      line_end();
      return;
    case 0x0B:
      set_cursor(1, 1);
      return;
    case 0x0C:
      for (int r = 0; r < kScrollBottom; ++r) cells_[r].fill(Cell{});
      dirty_ |= (1u << kScrollBottom) - 1;
      set_cursor(1, 1);
      return;
    case 0x1C: {
      // A pending wrap at 81 counts as column 80, so the move goes to column 1 of the next row; at
      // the end of rows 24 and 25 nothing moves.
      int col = std::min(col_, kCols);
      if (col < kCols) {
        set_cursor(row_, col + 1);
      } else if (row_ < kScrollBottom) {
        set_cursor(row_ + 1, 1);
      }
      return;
    }
    case 0x1D: {
      int col = std::min(col_, kCols);
      if (col > 1) {
        set_cursor(row_, col - 1);
      } else if (row_ > 1 && row_ - 1 <= kScrollBottom) {
        // Row 25 can be left this way, from column 1 to the end of row 24, but not by 0x1E.
        set_cursor(row_ - 1, kCols);
      }
      return;
    }
    case 0x1E:
      if (row_ > 1 && row_ <= kScrollBottom) set_cursor(row_ - 1, col_);
      return;
    case 0x1F:
      if (row_ < kScrollBottom) set_cursor(row_ + 1, col_);
      return;
    default:
      write_glyph(c);
      return;
  }
}

void Screen::put(std::string_view bytes) {
  for (char ch : bytes) put(static_cast<std::uint8_t>(ch));
}

}  // namespace puntamov

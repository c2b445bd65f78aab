// The whole-run tests' second terminal: a plain VT100-style model of cells and cursor.
#include "tests/e2e/replay_model.h"

#include <algorithm>
#include <cstdlib>

namespace puntamov::e2e {

ReplayModel::ReplayModel(int rows, int cols)
    : rows_(rows), cols_(cols), cells_(rows, std::u32string(cols, U' ')), bottom_(rows - 1) {}

// The row and column given are 1-based and kept 0-based. The scroll region goes back to the whole
// screen and a waiting wrap is dropped, while the autowrap mode and a half-read sequence carry
// over.
void ReplayModel::load(const std::vector<std::u32string>& cells, int row, int col, bool visible) {
  cells_ = cells;
  rows_ = static_cast<int>(cells.size());
  cols_ = rows_ > 0 ? static_cast<int>(cells[0].size()) : 0;
  top_ = 0;
  bottom_ = rows_ - 1;
  row_ = row - 1;
  col_ = col - 1;
  visible_ = visible;
  pending_wrap_ = false;
}

// Both bounds are 0-based and inclusive. The rotation moves the top row to the bottom, where it is
// blanked; rows outside the bounds stay put, so with 0 and 23 row 25 is untouched.
void ReplayModel::scroll_up(int top, int bottom) {
  std::rotate(cells_.begin() + top, cells_.begin() + top + 1, cells_.begin() + bottom + 1);
  cells_[bottom].assign(cols_, U' ');
}

void ReplayModel::scroll_down(int top, int bottom) {
  std::rotate(cells_.begin() + top, cells_.begin() + bottom, cells_.begin() + bottom + 1);
  cells_[top].assign(cols_, U' ');
}

// Only a cursor exactly on the region's bottom row scrolls. Below the region it moves down and
// stops at the last row, without scrolling. The column is kept.
void ReplayModel::line_feed() {
  if (row_ == bottom_)
    scroll_up(top_, bottom_);
  else if (row_ < rows_ - 1)
    ++row_;
}

void ReplayModel::reverse_line_feed() {
  if (row_ == top_)
    scroll_down(top_, bottom_);
  else if (row_ > 0)
    --row_;
}

// The wrap is delayed: with 80 columns and autowrap on, "abc" from column 79 puts a and b in
// columns 79 and 80, and only c moves to the next row, scrolling if need be.
void ReplayModel::print(char32_t g) {
  if (pending_wrap_) {
    pending_wrap_ = false;
    col_ = 0;
    line_feed();
  }
  cells_[row_][col_] = g;
  if (col_ < cols_ - 1)
    ++col_;
  else if (autowrap_)
    pending_wrap_ = true;  // the next character goes to the next row
}

// Parameter i counts from 0. One that is absent, empty, zero or not a number gives the fallback:
// in "12;5" parameter 1 is 5, in "12" it is the fallback.
int ReplayModel::param(std::size_t i, int fallback) const {
  std::size_t start = 0;
  for (std::size_t k = 0; k < i; ++k) {
    start = params_.find(';', start);
    if (start == std::string::npos) return fallback;
    ++start;
  }
  const std::size_t end = params_.find(';', start);
  const std::string p =
      params_.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (p.empty() || p[0] < '0' || p[0] > '9') return fallback;
  const int v = std::atoi(p.c_str());
  return v == 0 ? fallback : v;
}

void ReplayModel::csi(char final) {
  const bool priv = !params_.empty() && params_[0] == '?';
  if (priv) {
    const bool on = final == 'h';
    if (final != 'h' && final != 'l') return;
    if (params_ == "?25") visible_ = on;
    if (params_ == "?7") {
      autowrap_ = on;
      // print() acts on a waiting wrap without looking at autowrap_, so it must be cleared here.
      if (!on) pending_wrap_ = false;
    }
    return;
  }
  if (params_.find(' ') != std::string::npos) return;  // the cursor's shape
  pending_wrap_ = false;
  auto clamp_row = [&](int r) { return std::clamp(r, 0, rows_ - 1); };
  auto clamp_col = [&](int c) { return std::clamp(c, 0, cols_ - 1); };
  switch (final) {
    case 'H':
    case 'f':
      row_ = clamp_row(param(0, 1) - 1);
      col_ = clamp_col(param(1, 1) - 1);
      break;
    case 'A':  // up and down stop at the scroll region's edge when inside it
      // A cursor below the region also stops at the region's top; only one that starts above it
      // can reach row 1.
      row_ = std::max(row_ >= top_ ? top_ : 0, row_ - param(0, 1));
      break;
    case 'B':
      row_ = std::min(row_ <= bottom_ ? bottom_ : rows_ - 1, row_ + param(0, 1));
      break;
    case 'C':
      col_ = clamp_col(col_ + param(0, 1));
      break;
    case 'D':
      col_ = clamp_col(col_ - param(0, 1));
      break;
    case 'G':
      col_ = clamp_col(param(0, 1) - 1);
      break;
    case 'd':
      row_ = clamp_row(param(0, 1) - 1);
      break;
    case 'K': {
      const int mode = params_.empty() ? 0 : std::atoi(params_.c_str());
      const int from = mode == 0 ? col_ : 0;
      // The end is exclusive: mode 0 clears from the cursor to the line's end, mode 1 from its
      // start through the cursor. The cursor stays.
      const int to = mode == 1 ? col_ + 1 : cols_;
      for (int c = from; c < to; ++c) cells_[row_][c] = U' ';
      break;
    }
    case 'J': {
      const int mode = params_.empty() ? 0 : std::atoi(params_.c_str());
      if (mode == 2) {
        for (auto& r : cells_) r.assign(cols_, U' ');
      } else if (mode == 0) {
        for (int c = col_; c < cols_; ++c) cells_[row_][c] = U' ';
        for (int r = row_ + 1; r < rows_; ++r) cells_[r].assign(cols_, U' ');
      }
      break;
    }
    case 'r': {
      const int top = param(0, 1) - 1;
      const int bottom = std::min(param(1, rows_), rows_) - 1;
      // Keeping top above bottom gives the scrolling functions at least two rows. Without
      // parameters the region is the whole screen.
      if (top < bottom) {
        top_ = top;
        bottom_ = bottom;
      }
      row_ = col_ = 0;
      break;
    }
    default:
      break;  // attributes and anything else leave the cells alone
  }
}

// The parser's state lives in members, so a sequence or character cut between two calls is
// finished by the next one.
void ReplayModel::feed(std::string_view bytes) {
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (utf8_left_ > 0) {
      if ((b & 0xC0) == 0x80) {
        utf8_ = (utf8_ << 6) | (b & 0x3F);
        if (--utf8_left_ == 0) print(utf8_);
        continue;
      }
      utf8_left_ = 0;  // a broken character: start again with this byte
    }
    if (state_ == State::Escape) {
      state_ = State::Ground;
      if (b == '[') {
        state_ = State::Csi;
        params_.clear();
      } else if (b == 'M') {
        pending_wrap_ = false;
        reverse_line_feed();
      }
      continue;
    }
    if (state_ == State::Csi) {
      // Spaces and other intermediate bytes are collected too, which lets csi() recognise the
      // cursor shape sequence.
      if (b >= 0x20 && b <= 0x3F) {
        params_ += static_cast<char>(b);
      } else {
        state_ = State::Ground;
        if (b >= 0x40 && b <= 0x7E) csi(static_cast<char>(b));
      }
      continue;
    }
    switch (b) {
      case 0x1B:
        state_ = State::Escape;
        break;
      case '\r':
        col_ = 0;
        pending_wrap_ = false;
        break;
      case '\n':
        pending_wrap_ = false;
        line_feed();
        break;
      case '\b':
        if (pending_wrap_)
          pending_wrap_ = false;
        else if (col_ > 0)
          --col_;
        break;
      default:
        if (b < 0x20 || b == 0x7F) break;  // BEL and the other controls show nothing
        if (b < 0x80) {
          print(b);
        } else if (b >= 0xC2 && b < 0xF5) {
          utf8_left_ = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
          // The mask keeps the lead byte's payload: 5, 4 or 3 bits for 1, 2 or 3 bytes to come. E2
          // 95 9D starts as 2, becomes 0x95, then U+255D.
          utf8_ = b & (0x3F >> utf8_left_);
        }
        break;
    }
  }
}

}  // namespace puntamov::e2e

// The screen model: 25 rows of 80 cells (a code page 437 byte and an attribute),
// the cursor with its logical column, the scroll region of rows 1 to 24, and the
// effects of every control byte. Pure: it never writes a byte to a terminal. A backend
// asks it what changed (dirty rows, beeps, cursor) and shows that.
//
// Rows and columns are 1-based everywhere in the interface; cell() and the storage
// are the one place that converts them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace puntamov {

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 7;  // light grey on black, the only colour the program uses
  bool operator==(const Cell&) const = default;
};

enum class CursorShape : std::uint8_t { Overwrite, Insert };

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;
  static constexpr int kScrollBottom = 24;  // rows 1..24 scroll; row 25 is fixed
  static constexpr std::uint8_t kAttr = 7;

  Screen();

  const Cell& cell(int row, int col) const { return cells_[row - 1][col - 1]; }
  // The row as 80 bytes (for tests and the error report).
  std::string_view row_text(int row) const;

  int row() const { return row_; }
  int column() const { return col_; }  // logical column, 1..81 (81: row full, wrap pending)

  // Character output: one byte through the control-byte table, wrapping and scrolling.
  void put(std::uint8_t c);
  void put(std::string_view bytes);
  // A line end: column 1 of the next row, scrolling rows 1..24 at the bottom.
  void line_end();
  // Clears all 25 rows and homes the cursor.
  void clear();
  // Places the cursor; the caller has checked the bounds (row 1..25, col 1..80).
  void set_cursor(int row, int col);
  // Writes a byte at row `row`, column `col` (1-based) as its glyph, without the
  // control-byte table and leaving the cursor where it is (the line editor's drawing of
  // its line and blanking of cells that are no longer part of it).
  void poke(int row, int col, std::uint8_t c);

  // What the backend shows besides the cells.
  void set_cursor_visible(bool visible);
  bool cursor_visible() const { return cursor_visible_; }
  void set_cursor_shape(CursorShape shape);
  CursorShape cursor_shape() const { return cursor_shape_; }
  void beep() {
    ++beeps_;
    ++total_beeps_;
    ++version_;
  }

  // Change tracking for the backend. version() grows with every change (cells,
  // cursor, beeps, cursor state); a backend that saw the same version has nothing to do.
  std::uint64_t version() const { return version_; }
  // Rows changed since the last call, bit r-1 for row r; clears the set.
  std::uint32_t take_dirty_rows();
  void mark_all_dirty() {
    dirty_ = (1u << kRows) - 1;
    ++version_;
  }
  // Beeps since the last call; clears the count.
  unsigned take_beeps();
  unsigned total_beeps() const { return total_beeps_; }

 private:
  void write_glyph(std::uint8_t c);
  void scroll_up();
  void touch(int row) {
    dirty_ |= 1u << (row - 1);
    ++version_;
  }

  std::array<std::array<Cell, kCols>, kRows> cells_;
  mutable std::array<char, kCols> row_buf_{};
  int row_ = 1;
  int col_ = 1;
  bool cursor_visible_ = false;
  CursorShape cursor_shape_ = CursorShape::Overwrite;
  std::uint32_t dirty_ = (1u << kRows) - 1;
  std::uint64_t version_ = 1;
  unsigned beeps_ = 0;
  unsigned total_beeps_ = 0;
};

}  // namespace puntamov

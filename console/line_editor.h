// The line editor of line input: one edit line of up to 255 bytes, shown on the screen
// from the cursor position where editing started, edited with the PC's line-input keys.
//
// A step function: construct it on a screen at its cursor, feed it keys one at a time
// and it says whether the line goes on, is done (Enter) or was broken off (Ctrl-C,
// Ctrl+Break). Typed characters that arrived together can be entered as one group,
// whole or not at all. The editor never waits and never reads a terminal, so the tests
// drive it with plain keys and look at the screen model.
//
// The line may run over several rows, wrapping at column 80; when it reaches the bottom
// of the scroll region the screen scrolls up and the line's first row moves up with it.
// After every change the line is rewritten from the first changed position to its end,
// cells no longer used are blanked, and the cursor goes back to the edit position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/keys.h"
#include "console/screen.h"

namespace puntamov {

enum class EditOutcome { Continue, Done, Break };

class LineEditor {
 public:
  static constexpr std::size_t kMaxLength = 255;
  // Typed characters entered together at most (the one that arrived and 15 waiting).
  static constexpr std::size_t kMaxGroup = 16;

  // Starts an empty line in overwrite mode at the screen's cursor. A cursor in the
  // pending-wrap column 81 puts the line's first character at column 1 of the next row.
  explicit LineEditor(Screen& screen);

  // One key. Done: Enter, with the cursor moved to the end of the text. Break: Ctrl-C or
  // Ctrl+Break, likewise with the cursor at the end; the caller ends the run.
  EditOutcome feed(const Key& key);

  // Typed characters entered in order as if typed one by one, with one rewrite of the
  // line. Refused whole, with one beep, if the line would grow beyond 255 bytes;
  // returns whether the group was entered.
  bool feed_group(std::string_view chars);

  // A key that enters itself as a character: bytes 0x20..0xFF, the control letters
  // that have no editing meaning, and every byte that came as text (the code page 437
  // symbols of the control bytes are shown).
  static bool is_character(const Key& key);

  const std::string& text() const { return text_; }
  std::size_t cursor() const { return cursor_; }
  bool insert_mode() const { return insert_; }
  // Where the line's first character is now: the row moves up when the screen scrolls.
  // The column may be 81 (the line starts at column 1 of the row below).
  int start_row() const { return first_row_; }
  int start_column() const { return origin_ + 1; }

 private:
  void set_insert(bool on);
  // Enters `chars` at the cursor by the mode; false (nothing changed) past the limit.
  bool enter(std::string_view chars);
  void erase(std::size_t from, std::size_t count);
  std::size_t word_left() const;
  std::size_t word_right() const;

  // Screen placement of line index i: segment (row of the line, from 0) and column.
  int segment_of(std::size_t i) const { return (origin_ + static_cast<int>(i)) / Screen::kCols; }
  int column_of(std::size_t i) const { return (origin_ + static_cast<int>(i)) % Screen::kCols + 1; }
  int row_of(int segment) const;
  // Brings the line's rows up to `segment` onto the screen, scrolling at the bottom.
  void reach(int segment);
  void put_cell(std::size_t i, std::uint8_t c);
  // Rewrites indices from..end, blanks up to old_length, places the cursor.
  void redraw(std::size_t from, std::size_t old_length);
  void place_cursor();

  Screen& screen_;
  std::string text_;
  std::size_t cursor_ = 0;
  bool insert_ = false;
  int origin_;              // 0-based column of index 0 on the start row, 0..80
  int first_row_;           // row of segment 0
  int second_row_;          // row of segment 1; the rows after it follow in order
  bool fixed_row_;          // the line started on row 25, which never scrolls
  int segments_shown_ = 1;  // rows of the line brought onto the screen so far
};

}  // namespace puntamov

// A second terminal, written for the whole-run tests without libvterm: it reads the
// byte stream a run sends (UTF-8 text, CR, LF, BS, RI, the cursor moves, the erases, the
// scroll region, autowrap and the cursor's visibility, the way a VT100-style terminal
// does) and keeps its own cells. The harness feeds it every byte libvterm gets and
// compares the two, cell by cell and the cursor, after every read: a frame that only
// shows right on one emulator (leaning on a quirk of libvterm) is a fault.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace puntamov::e2e {

class ReplayModel {
 public:
  ReplayModel(int rows, int cols);

  void feed(std::string_view bytes);
  // Starts again from what another terminal shows (after a resize, which terminals
  // handle each their own way): its cells (rows of glyphs) and its cursor (1-based).
  void load(const std::vector<std::u32string>& cells, int row, int col, bool visible);

  // Whether the stream stands between two sequences (no escape or character cut off).
  bool at_rest() const { return state_ == State::Ground && utf8_left_ == 0; }
  char32_t glyph(int row, int col) const { return cells_[row - 1][col - 1]; }  // 1-based
  int cursor_row() const { return row_ + 1; }
  int cursor_col() const { return col_ + 1; }
  bool cursor_visible() const { return visible_; }

 private:
  enum class State { Ground, Escape, Csi };
  void print(char32_t g);
  void csi(char final);
  void line_feed();
  void reverse_line_feed();
  void scroll_up(int top, int bottom);
  void scroll_down(int top, int bottom);
  int param(std::size_t i, int fallback) const;

  int rows_, cols_;
  std::vector<std::u32string> cells_;
  int row_ = 0, col_ = 0;
  bool pending_wrap_ = false;
  bool autowrap_ = true;
  bool visible_ = true;
  int top_ = 0, bottom_;  // scroll region, 0-based, inclusive
  State state_ = State::Ground;
  std::string params_;
  char32_t utf8_ = 0;
  int utf8_left_ = 0;
};

}  // namespace puntamov::e2e

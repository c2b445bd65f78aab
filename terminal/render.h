// The renderer: brings a terminal up to date with the screen model.
//
// It keeps a copy of what the terminal shows (glyph and attribute: a NUL byte and a
// blank look the same) and, for each frame, appends to a string the bytes that change
// the terminal into the model: only cells that differ, each as the UTF-8 of its code
// page 437 glyph (so no cell byte ever acts as a control character); rows 1 to 24
// scrolled up through a scroll region when the model's rows moved up; the blank end
// of a row as one erase where that is shorter; for every cursor move the shortest of
// CR, LF, BS, RI, the relative and absolute moves and rewriting the cells in between;
// up to three bell bytes for a burst of beeps; and the hardware cursor (underline in
// overwrite mode, block in insert mode), shown or hidden only when the program's
// changes, and left where it is while the program keeps it hidden. A frame of an
// unchanged screen appends nothing. The renderer never writes to the terminal itself
// and never reads from it.
//
// Every sequence it sends is one that xterm, VTE, tmux, screen, rxvt, PuTTY and the
// Linux console all have: CUP, VPA, CHA, CUU, CUD, CUF, CUB, RI, EL, ED, DECSTBM, SGR
// 0 and 7, DECTCEM, DECSCUSR, DECAWM, DECCKM and the keypad modes.
//
// The 80x25 screen is drawn at the terminal's top-left. A terminal smaller than that
// shows a clipped view that follows the program's cursor, moving in steps of half the
// view, with a one-line notice in reverse video on its last row; the view is redrawn
// whole when it moves.
//
// Use: enter_bytes() when the terminal is taken over; resize() with the terminal's
// size and again whenever it changes; frame() whenever the screen may have changed;
// entered() right after enter_bytes() were sent (the terminal is known to be blank);
// invalidate() when the terminal's content can no longer be trusted (the process was
// stopped and resumed); leave_bytes() when the terminal is given back.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "console/screen.h"

namespace puntamov {

class Renderer {
 public:
  // Terminal size; the next frame repaints the whole view.
  void resize(int term_rows, int term_cols);
  // The next frame repaints the whole view and sets the cursor state afresh.
  void invalidate();
  // The terminal has just taken enter_bytes(): blank, its cursor hidden at the top left
  // and the default colours. Call after resize().
  void entered();
  // Appends the bytes that bring the terminal up to `s`; takes the screen's dirty rows
  // and beeps. A hidden cursor stays where it is. A cursor the program hid may still
  // show after a frame that drew nothing (a line ended and the next prompt shows it
  // again: nothing to send for that), unless `waiting` (the program is about to wait:
  // then the terminal's cursor shows or hides as the program's does).
  void frame(Screen& s, std::string& out, bool waiting = false);

  // Taking the terminal over: autowrap off, cursor hidden, default colours, cleared,
  // normal cursor keys, the keypad in application mode. No alternate screen: the
  // program's last screen stays visible after it ends.
  static std::string enter_bytes();
  // Giving it back: the cursor at the program's cursor (on a terminal of 80x25 or
  // more), its shape reset and visible, autowrap on, default colours, normal cursor
  // keys and a numeric keypad.
  static std::string leave_bytes(const Screen& s);
  // The same, with the cursor where this renderer's view shows it, and the size notice
  // of a small terminal erased.
  std::string leave_bytes_in_view(const Screen& s) const;
  // The same into `out` (replacing what it held): made after every frame, they cost no
  // allocation once `out` has grown.
  void leave_bytes_in_view(const Screen& s, std::string& out) const;
  // Whether leave_bytes_in_view() leaves the cursor after column 1 of its row.
  bool leaves_mid_line(const Screen& s) const { return leave_col(s) > 1; }

  // The view: the model's first row and column shown at the terminal's top-left
  // (1-based), and its size.
  int view_top() const { return top_ + 1; }
  int view_left() const { return left_ + 1; }
  int view_rows() const { return view_rows_; }
  int view_cols() const { return view_cols_; }
  // The notice shown on the last row of a terminal smaller than 80x25 (empty if none).
  std::string notice() const;
  // What a model cell looks like on the terminal (byte 0x00 shows as a blank).
  static Cell shown_cell(const Cell& c);

 private:
  static constexpr int kMaxBells = 3;

  void layout();
  int leave_row(const Screen& s) const;
  int leave_col(const Screen& s) const;
  bool follow_cursor(const Screen& s);
  void repaint(std::string& out);

  int scroll_gain(const Screen& s, int k) const;
  void scroll(const Screen& s, std::string& out);
  void update_row(const Screen& s, int vr, std::string& out);
  void paint_run(const Screen& s, int vr, int from, int to, std::string& out);
  void move_to(int row, int col, std::string& out);
  void put_cell(const Screen& s, int row0, int col0, std::string& out);
  void place_cursor(const Screen& s, std::string& out);
  // Whether the terminal's cursor shows, or is hidden, as the program's is.
  bool visibility_in_step(const Screen& s) const;

  int term_rows_ = Screen::kRows;
  int term_cols_ = Screen::kCols;
  bool clipped_ = false;
  int view_rows_ = Screen::kRows;
  int view_cols_ = Screen::kCols;
  int top_ = 0;   // 0-based model row shown on terminal row 1
  int left_ = 0;  // 0-based model column shown on terminal column 1

  bool full_ = true;  // the next frame repaints everything
  std::uint64_t seen_version_ = 0;
  // What the terminal shows, by model row and column, as shown_cell() gives it.
  std::array<std::array<Cell, Screen::kCols>, Screen::kRows> front_{};

  // What the terminal's cursor is known to be; 0 or -1: not known.
  int cur_row_ = 0;
  int cur_col_ = 0;
  int shown_ = -1;       // cursor visibility: 1 shown, 0 hidden
  int shape_ = -1;       // DECSCUSR code in effect
  bool region_ = false;  // the scroll region is known to be rows 1 to 24
  std::string scratch_;  // the other way of ending a row, kept to reuse its storage
};

}  // namespace puntamov

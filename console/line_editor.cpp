#include "console/line_editor.h"

#include <algorithm>
#include <array>

namespace puntamov {

namespace {

// What a key does to the line. Every key of the keyboard maps to exactly one of these.
enum class Action : std::uint8_t {
  Character,     // entered at the cursor
  Enter,         // the line is done
  Backspace,     // deletes before the cursor (under it at the start)
  Delete,        // deletes under the cursor
  Left,          // one position left
  Right,         // one position right; a blank at the end
  Home,          // to the start
  End,           // to the end
  WordLeft,      // to the start of the word before the cursor
  WordRight,     // to the start of the next word
  DeleteToEnd,   // deletes from the cursor to the end
  EraseLine,     // erases the whole line
  ToggleInsert,  // insert mode on or off
  Tab,           // blanks up to the next multiple of 8
  Break,         // the operator breaks off the run
  LineFeed,      // no effect, except that insert mode ends
  Nothing,       // no effect at all
  Beep,          // a key line input does not take: the line stays as it is
};

// The control bytes: a typed control letter and its editing key are the same key, so
// Ctrl-] is Left and Ctrl-\ is Right whichever the operator pressed. Ctrl-^ and Ctrl-_
// are the control twins of Up and Down, which line input refuses with a beep; byte 0x00
// (Ctrl-@, or a NUL byte in redirected input) is refused the same way.
constexpr std::array<Action, 0x20> kControlBytes = {
    Action::Beep,          // 0x00 Ctrl-@
    Action::Character,     // 0x01 Ctrl-A
    Action::WordLeft,      // 0x02 Ctrl-B
    Action::Break,         // 0x03 Ctrl-C
    Action::Character,     // 0x04 Ctrl-D
    Action::DeleteToEnd,   // 0x05 Ctrl-E
    Action::WordRight,     // 0x06 Ctrl-F
    Action::Beep,          // 0x07 Ctrl-G
    Action::Backspace,     // 0x08 Ctrl-H
    Action::Tab,           // 0x09 Ctrl-I
    Action::LineFeed,      // 0x0A Ctrl-J
    Action::Home,          // 0x0B Ctrl-K
    Action::Beep,          // 0x0C Ctrl-L
    Action::Enter,         // 0x0D Ctrl-M
    Action::End,           // 0x0E Ctrl-N
    Action::Character,     // 0x0F Ctrl-O
    Action::Character,     // 0x10 Ctrl-P
    Action::Character,     // 0x11 Ctrl-Q
    Action::ToggleInsert,  // 0x12 Ctrl-R
    Action::Character,     // 0x13 Ctrl-S
    Action::Nothing,       // 0x14 Ctrl-T
    Action::EraseLine,     // 0x15 Ctrl-U
    Action::Character,     // 0x16 Ctrl-V
    Action::Character,     // 0x17 Ctrl-W
    Action::Character,     // 0x18 Ctrl-X
    Action::Character,     // 0x19 Ctrl-Y
    Action::Character,     // 0x1A Ctrl-Z
    Action::EraseLine,     // 0x1B Esc
    Action::Right,         // 0x1C Ctrl-backslash
    Action::Left,          // 0x1D Ctrl-]
    Action::Beep,          // 0x1E Ctrl-^ (Up)
    Action::Beep,          // 0x1F Ctrl-_ (Down)
};

// The editing keys among the named keys: what they do alone (Shift, which the PC
// keyboard reports as the same key, included) and with Ctrl. With Alt none of them
// is an editing key.
struct NamedKey {
  std::uint16_t code;
  Action plain;
  Action ctrl;
};
constexpr std::array<NamedKey, 10> kNamedKeys = {{
    {kKeyUp, Action::Beep, Action::Beep},
    {kKeyDown, Action::Beep, Action::Beep},
    {kKeyLeft, Action::Left, Action::WordLeft},
    {kKeyRight, Action::Right, Action::WordRight},
    {kKeyHome, Action::Home, Action::Beep},
    {kKeyEnd, Action::End, Action::DeleteToEnd},
    {kKeyPgUp, Action::Beep, Action::Beep},
    {kKeyPgDn, Action::Beep, Action::Beep},
    {kKeyIns, Action::ToggleInsert, Action::Beep},
    {kKeyDel, Action::Delete, Action::Beep},
}};

bool is_word_byte(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

Action action_of(const Key& key) {
  // A character that came as text is entered whatever its byte: a pasted heart is a
  // heart, not a break.
  if (key.is_byte())
    return key.code < 0x20 && !key.is_text() ? kControlBytes[key.code] : Action::Character;
  if (key.code == kKeyBreak) return Action::Break;
  if (key.is_function()) {
    // F1 to F12 alone pass unnoticed. With a modifier F1 to F10 are keys that line input
    // refuses; F11 and F12, which the old keyboards did not have, stay unnoticed.
    if (key.mods == kModNone || key.function_number() > 10) return Action::Nothing;
    return Action::Beep;
  }
  for (const NamedKey& k : kNamedKeys) {
    if (k.code != key.code) continue;
    if ((key.mods & kModAlt) != 0) return Action::Beep;
    return (key.mods & kModCtrl) != 0 ? k.ctrl : k.plain;
  }
  return Action::Beep;  // Shift+Tab, Alt+letter, Alt+digit, anything unknown
}

}  // namespace

bool LineEditor::is_character(const Key& key) {
  return key.is_byte() && action_of(key) == Action::Character;
}

LineEditor::LineEditor(Screen& screen)
    : screen_(screen),
      origin_(screen.column() - 1),
      first_row_(screen.row()),
      second_row_(screen.row() + 1),
      fixed_row_(screen.row() > Screen::kScrollBottom) {
  // On row 25 the line's first row stays put; its continuation goes to the bottom of
  // the scroll region, as screen output does.
  if (fixed_row_) second_row_ = Screen::kRows;
  screen_.set_cursor_shape(CursorShape::Overwrite);
  place_cursor();
}

// ---------------------------------------------------------------------------------------
// Keys

EditOutcome LineEditor::feed(const Key& key) {
  const std::size_t length = text_.size();
  switch (action_of(key)) {
    case Action::Character: {
      const char ch = static_cast<char>(key.code);
      enter(std::string_view(&ch, 1));
      break;
    }
    case Action::Enter:
      set_insert(false);
      cursor_ = length;
      place_cursor();
      return EditOutcome::Done;
    case Action::Break:
      set_insert(false);
      cursor_ = length;
      place_cursor();
      return EditOutcome::Break;
    case Action::Backspace:
      if (length == 0) break;
      if (cursor_ > 0) --cursor_;
      erase(cursor_, 1);
      break;
    case Action::Delete:
      if (cursor_ < length) erase(cursor_, 1);
      break;
    case Action::Left:
      set_insert(false);
      if (cursor_ > 0) --cursor_;
      place_cursor();
      break;
    case Action::Right:
      set_insert(false);
      if (cursor_ < length) {
        ++cursor_;
        place_cursor();
      } else {
        enter(" ");
      }
      break;
    case Action::Home:
      set_insert(false);
      cursor_ = 0;
      place_cursor();
      break;
    case Action::End:
      set_insert(false);
      cursor_ = length;
      place_cursor();
      break;
    case Action::WordLeft:
      set_insert(false);
      cursor_ = word_left();
      place_cursor();
      break;
    case Action::WordRight:
      set_insert(false);
      cursor_ = word_right();
      place_cursor();
      break;
    case Action::DeleteToEnd:
      set_insert(false);
      erase(cursor_, length - cursor_);
      break;
    case Action::EraseLine:
      set_insert(false);
      cursor_ = 0;
      erase(0, length);
      break;
    case Action::ToggleInsert:
      set_insert(!insert_);
      break;
    case Action::Tab:
      enter(std::string(8 - cursor_ % 8, ' '));
      break;
    case Action::LineFeed:
      set_insert(false);
      break;
    case Action::Nothing:
      break;
    case Action::Beep:
      screen_.beep();
      break;
  }
  return EditOutcome::Continue;
}

bool LineEditor::feed_group(std::string_view chars) { return enter(chars); }

void LineEditor::set_insert(bool on) {
  insert_ = on;
  screen_.set_cursor_shape(on ? CursorShape::Insert : CursorShape::Overwrite);
}

bool LineEditor::enter(std::string_view chars) {
  const std::size_t length = text_.size();
  const std::size_t grown =
      insert_ ? length + chars.size() : std::max(length, cursor_ + chars.size());
  if (grown > kMaxLength) {
    screen_.beep();
    return false;
  }
  const std::size_t from = cursor_;
  if (insert_) {
    text_.insert(cursor_, chars);
  } else {
    text_.replace(cursor_, std::min(chars.size(), length - cursor_), chars);
  }
  cursor_ += chars.size();
  redraw(from, length);
  return true;
}

// Removes `count` bytes at `from`; the cursor has already been set where it belongs.
void LineEditor::erase(std::size_t from, std::size_t count) {
  if (count == 0) return;
  const std::size_t length = text_.size();
  text_.erase(from, count);
  redraw(from, length);
}

std::size_t LineEditor::word_left() const {
  std::size_t i = cursor_;
  while (i > 0 && !is_word_byte(text_[i - 1])) --i;
  while (i > 0 && is_word_byte(text_[i - 1])) --i;
  return i;
}

std::size_t LineEditor::word_right() const {
  std::size_t i = cursor_;
  while (i < text_.size() && is_word_byte(text_[i])) ++i;
  while (i < text_.size() && !is_word_byte(text_[i])) ++i;
  return i;
}

// ---------------------------------------------------------------------------------------
// The line on the screen

int LineEditor::row_of(int segment) const {
  return segment == 0 ? first_row_ : second_row_ + segment - 1;
}

void LineEditor::reach(int segment) {
  for (; segments_shown_ <= segment; ++segments_shown_) {
    if (row_of(segments_shown_) <= Screen::kScrollBottom) continue;
    // A line end on the bottom row of the scroll region moves rows 1 to 24 up.
    screen_.set_cursor(Screen::kScrollBottom, 1);
    screen_.line_end();
    --second_row_;
    if (!fixed_row_) --first_row_;
  }
}

void LineEditor::put_cell(std::size_t i, std::uint8_t c) {
  const int segment = segment_of(i);
  reach(segment);
  screen_.poke(row_of(segment), column_of(i), c);
}

void LineEditor::redraw(std::size_t from, std::size_t old_length) {
  // Control bytes in the line show as their glyphs: poke bypasses the control table.
  for (std::size_t i = from; i < text_.size(); ++i) {
    put_cell(i, static_cast<std::uint8_t>(text_[i]));
  }
  for (std::size_t i = std::max(from, text_.size()); i < old_length; ++i) put_cell(i, ' ');
  place_cursor();
}

void LineEditor::place_cursor() {
  const int segment = segment_of(cursor_);
  reach(segment);
  screen_.set_cursor(row_of(segment), column_of(cursor_));
}

}  // namespace puntamov

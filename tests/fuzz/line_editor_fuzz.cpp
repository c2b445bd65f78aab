// Fuzz target: the line editor driven by arbitrary key streams on the screen model.
//
// Input: the first two bytes place the cursor where editing starts (row 1 to 25,
// column 1 to 81, 81 meaning a full row whose wrap is pending); then keys:
//   0xFF n m   a named key: n picks Up..Alt or F1..F12 (or the bytes 0xFE, 0xFF), m its
//              modifiers;
//   0xFE n     a group of 1 to 16 typed characters (the next bytes that are characters),
//              entered together as fast typing does;
//   any other  that byte as a key.
// Typed characters go in at the cursor by the mode, or are refused whole with one
// beep when the line would grow beyond 255 bytes. After every key: the line is at most
// 255 bytes, the cursor lies within it, the cells from the line's start hold exactly
// the line (wrapping at column 80, scrolling at the bottom of the scroll region) and
// blanks where longer lines used to be, the screen's cursor stands at the edit
// position, and the cursor shape shows the insert mode. Enter always ends the line with
// the cursor at its end; a break ends it likewise. After an ended line a new one
// starts on the next row, as line input does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/keys.h"
#include "console/line_editor.h"
#include "console/screen.h"
#include "tests/fuzz/fuzz_check.h"

namespace puntamov::fuzz {
namespace {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  std::uint8_t next() { return pos_ < size_ ? data_[pos_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

Key named_key(std::uint8_t n, std::uint8_t m) {
  const auto mods = static_cast<std::uint8_t>(m & (kModShift | kModAlt | kModCtrl));
  constexpr int kAlt = kKeyAlt - kKeyNamed;  // Up .. Break come before it
  const int pick = n % (kAlt + 1 + 12 + 2);
  if (pick < kAlt) return Key::named(static_cast<std::uint16_t>(kKeyNamed + pick), mods);
  if (pick == kAlt) return Key::alt(static_cast<std::uint8_t>('a' + m % 26));
  if (pick <= kAlt + 12) return Key::fn(pick - kAlt, mods);
  return Key::byte(static_cast<std::uint8_t>(0xFE + (pick - kAlt - 13)));
}

// Where each index of the line is on the screen, as the user sees it: the line starts
// at its start column and wraps at column 80; its rows follow each other, except that
// a line begun on row 25 continues on the bottom rows of the scroll region.
class Layout {
 public:
  Layout(const LineEditor& e, bool on_row_25) : e_(e), on_row_25_(on_row_25) {}
  int segment(std::size_t i) const {
    return (e_.start_column() - 1 + static_cast<int>(i)) / Screen::kCols;
  }
  int column(std::size_t i) const {
    return (e_.start_column() - 1 + static_cast<int>(i)) % Screen::kCols + 1;
  }
  int row(int segment, int last_segment) const {
    if (segment == 0) return e_.start_row();
    if (on_row_25_) return Screen::kScrollBottom - last_segment + segment;
    return e_.start_row() + segment;
  }

 private:
  const LineEditor& e_;
  bool on_row_25_;
};

struct Line {
  explicit Line(Screen& s) : editor(s), on_row_25(editor.start_row() == Screen::kRows) {}
  LineEditor editor;
  bool on_row_25;           // row 25 never scrolls: the line's first row stays there
  std::size_t longest = 0;  // the longest the line has been
  int last_segment = 0;     // the last row of the line brought onto the screen
};

void check(const Screen& s, Line& line, const std::string& keys) {
  const LineEditor& e = line.editor;
  const std::string& text = e.text();
  const auto ctx = [&] {
    return "keys " + keys + " line " + shown(text) + " cursor " + std::to_string(e.cursor());
  };
  FUZZ_CHECK(text.size() <= LineEditor::kMaxLength, ctx());
  FUZZ_CHECK(e.cursor() <= text.size(), ctx());
  line.longest = std::max(line.longest, text.size());
  const Layout at(e, line.on_row_25);
  if (!text.empty()) line.last_segment = std::max(line.last_segment, at.segment(text.size() - 1));
  line.last_segment = std::max(line.last_segment, at.segment(e.cursor()));
  FUZZ_CHECK(e.start_row() >= 1 && e.start_row() <= Screen::kRows, ctx());
  for (std::size_t i = 0; i < line.longest; ++i) {
    const int row = at.row(at.segment(i), line.last_segment);
    FUZZ_CHECK(row >= 1 && row <= Screen::kRows, ctx() + " index " + std::to_string(i));
    const std::uint8_t want = i < text.size() ? static_cast<std::uint8_t>(text[i]) : ' ';
    const Cell& c = s.cell(row, at.column(i));
    FUZZ_CHECK(c.ch == want && c.attr == Screen::kAttr,
               ctx() + " cell of index " + std::to_string(i) + " at row " + std::to_string(row) +
                   " column " + std::to_string(at.column(i)) + " holds " +
                   shown(std::string(1, static_cast<char>(c.ch))));
  }
  const int cursor_row = at.row(at.segment(e.cursor()), line.last_segment);
  FUZZ_CHECK(s.row() == cursor_row && s.column() == at.column(e.cursor()),
             ctx() + " screen cursor at row " + std::to_string(s.row()) + " column " +
                 std::to_string(s.column()));
  FUZZ_CHECK((s.cursor_shape() == CursorShape::Insert) == e.insert_mode(), ctx());
}

// Typed characters: entered at the cursor by the mode, the cursor after them; or, when
// the line would grow beyond 255 bytes, refused whole with one beep, the line unchanged.
class Typing {
 public:
  Typing(const Screen& s, const LineEditor& e, std::string_view chars)
      : text_(e.text()), cursor_(e.cursor()), beeps_(s.total_beeps()), chars_(chars) {
    expected_ = text_;
    if (e.insert_mode()) {
      expected_.insert(cursor_, chars);
    } else {
      expected_.replace(cursor_, std::min(chars.size(), text_.size() - cursor_), chars);
    }
  }
  bool refused() const { return expected_.size() > LineEditor::kMaxLength; }
  void check(const Screen& s, const LineEditor& e, const std::string& keys) const {
    const auto ctx = [&] {
      return "keys " + keys + " typed " + shown(chars_) + " into " + shown(text_) + " at " +
             std::to_string(cursor_) + " gave " + shown(e.text()) + " cursor " +
             std::to_string(e.cursor());
    };
    if (refused()) {
      FUZZ_CHECK(e.text() == text_ && e.cursor() == cursor_, ctx());
      FUZZ_CHECK(s.total_beeps() == beeps_ + 1, ctx() + " (one beep)");
    } else {
      FUZZ_CHECK(e.text() == expected_ && e.cursor() == cursor_ + chars_.size(), ctx());
      FUZZ_CHECK(s.total_beeps() == beeps_, ctx() + " (no beep)");
    }
  }

 private:
  std::string text_;
  std::size_t cursor_;
  unsigned beeps_;
  std::string chars_;
  std::string expected_;
};

std::string key_name(const Key& k) {
  return k.is_byte() ? std::to_string(k.code)
                     : "<" + std::to_string(k.code) + "/" + std::to_string(k.mods) + ">";
}

}  // namespace
}  // namespace puntamov::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace puntamov;
  using namespace puntamov::fuzz;
  Input in(data, size);
  Screen screen;
  // Something on the screen already, so that cells the editor never wrote can be told
  // from blanks it wrote.
  for (int r = 1; r <= Screen::kRows; ++r)
    for (int c = 1; c <= Screen::kCols; ++c) screen.poke(r, c, '.');
  const int row = 1 + in.next() % Screen::kRows;
  const int column = 1 + in.next() % (Screen::kCols + 1);
  if (column > Screen::kCols) {
    screen.set_cursor(row, Screen::kCols);
    screen.put('>');  // the row is full: the wrap is pending
  } else {
    screen.set_cursor(row, column);
  }

  auto line = std::make_unique<Line>(screen);
  std::string keys;
  check(screen, *line, keys);
  while (!in.empty()) {
    const std::uint8_t b = in.next();
    EditOutcome outcome = EditOutcome::Continue;
    bool enter = false;
    bool brk = false;
    if (b == 0xFE) {
      const std::size_t n = 1 + in.next() % LineEditor::kMaxGroup;
      std::string group;
      while (group.size() < n && !in.empty()) {
        const std::uint8_t c = in.next();
        if (LineEditor::is_character(Key::byte(c))) group += static_cast<char>(c);
      }
      keys += "{" + shown(group) + "}";
      const Typing typing(screen, line->editor, group);
      const bool entered = line->editor.feed_group(group);
      typing.check(screen, line->editor, keys);
      FUZZ_CHECK(entered == !typing.refused(), "keys " + keys);
    } else {
      const Key k = b == 0xFF ? named_key(in.next(), in.next()) : Key::byte(b);
      keys += key_name(k) + " ";
      enter = k == Key::byte(0x0D);
      brk = k == Key::byte(0x03) || k.code == kKeyBreak;
      if (LineEditor::is_character(k)) {
        const char ch = static_cast<char>(k.code);
        const Typing typing(screen, line->editor, std::string_view(&ch, 1));
        outcome = line->editor.feed(k);
        typing.check(screen, line->editor, keys);
      } else {
        outcome = line->editor.feed(k);
      }
    }
    FUZZ_CHECK((outcome == EditOutcome::Done) == enter, "keys " + keys + " Enter and Done differ");
    FUZZ_CHECK((outcome == EditOutcome::Break) == brk, "keys " + keys + " break and Break differ");
    check(screen, *line, keys);
    if (outcome != EditOutcome::Continue) {
      FUZZ_CHECK(line->editor.cursor() == line->editor.text().size(), "keys " + keys);
      FUZZ_CHECK(!line->editor.insert_mode(), "keys " + keys);
      screen.line_end();
      line = std::make_unique<Line>(screen);
      keys.clear();
      check(screen, *line, keys);
    }
  }
  keys += "(Enter)";
  FUZZ_CHECK(line->editor.feed(Key::byte(0x0D)) == EditOutcome::Done, "keys " + keys);
  check(screen, *line, keys);
  FUZZ_CHECK(line->editor.cursor() == line->editor.text().size(), "keys " + keys);
  return 0;
}

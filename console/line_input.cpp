// Line input: the prompt, the edited line, and the split of the line into numbers.
#include "console/line_input.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/line_editor.h"
#include "console/number_syntax.h"
#include "errors/ending.h"
#include "errors/messages.h"
#include "errors/run_error.h"

namespace puntamov {

namespace {

// Reads one line on the screen with the editor. When a typed character arrives, the
// characters already waiting behind it (up to 16 in all) are entered with it in one
// rewrite, so that a fast typist, or a pasted line, does not wait for the screen. Waiting
// keys are taken one at a time, so that none is taken beyond the key that ends the line:
// what was typed ahead of the next prompt stays in the keyboard's buffer for it.
std::string read_line() {
  Screen& s = screen();
  KeySource& keys = line_keys();
  LineEditor editor(s);
  std::optional<Key> held;  // the waiting key that ended a group, handled next
  for (;;) {
    Key key;
    if (held) {
      key = *held;
      held.reset();
    } else {
      s.set_cursor_visible(true);
      flush_screen();
      std::optional<Key> next = keys.next_key();
      if (!next) {
        s.set_cursor_visible(false);
        raise_error(err::kInputPastEnd);  // redirected input ended inside the line
      }
      key = *next;
    }
    if (LineEditor::is_character(key)) {
      std::string group(1, static_cast<char>(key.code));
      while (group.size() < LineEditor::kMaxGroup) {
        const std::vector<Key> more = keys.take_waiting(1);
        if (more.empty()) break;
        if (!LineEditor::is_character(more.front())) {
          held = more.front();
          break;
        }
        group += static_cast<char>(more.front().code);
      }
      editor.feed_group(group);
      continue;
    }
    switch (editor.feed(key)) {
      case EditOutcome::Continue:
        break;
      case EditOutcome::Done:
        s.set_cursor_visible(false);
        return editor.text();
      case EditOutcome::Break:
        s.set_cursor_visible(false);
        break_run();  // the ending writes "*Break*" at the end of the typed text
    }
  }
}

bool is_item_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Splits the line into exactly values.size() numbers separated by commas. Returns 0 when
// the line fits, -1 when it has the wrong shape, or the run-time error number (6, 13)
// that converting one of its items gave.
int split_line(std::string_view line, std::vector<float>& values) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const NumberScan scan = scan_number(line, pos);
    if (scan.error != 0) return scan.error;
    if (!to_single(scan.value, values[i])) return err::kOverflow;
    while (pos < line.size() && is_item_blank(line[pos])) ++pos;
    if (i + 1 < values.size()) {
      if (pos >= line.size() || line[pos] != ',') return -1;
      ++pos;
    } else if (pos != line.size()) {
      return -1;
    }
  }
  return 0;
}

}  // namespace

void input_numbers(std::string_view prompt, std::initializer_list<float*> targets) {
  Screen& s = screen();
  std::vector<float> values(targets.size());
  for (;;) {
    s.put(prompt);
    s.put("? ");
    const std::string line = read_line();
    s.line_end();
    const int outcome = split_line(line, values);
    if (outcome == 0) break;
    // A refused line: an empty row, the error's text if a conversion failed, the retry
    // message, and the prompt again on the row after it.
    s.line_end();
    if (outcome > 0) {
      s.put(error_text(outcome));
      s.line_end();
    }
    s.put(msg::redo_from_start);
    s.line_end();
  }
  std::size_t i = 0;
  for (float* target : targets) *target = values[i++];
}

}  // namespace puntamov

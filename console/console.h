// The console of a run: the screen model (or one lent for a while), the terminal backend
// that shows it (none when the run is headless), where line input takes its keys, and
// whether standard input and output are redirected.
//
// It is one object, `Console`, held by the run-time state (runtime().console, runtime.h)
// as libvterm holds its state in its one handle: the session sets it up once at start
// (set_console), and the print items, line input and the waits reach it through the
// functions below. Nothing of it lives anywhere else.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "console/backend.h"
#include "console/key_source.h"
#include "console/print.h"
#include "console/screen.h"

namespace puntamov {

struct ConsoleSetup {
  Backend* backend = nullptr;  // null: headless, the screen lives in memory only
  KeySource* keys = nullptr;   // line-editor keys: the terminal's queue or standard input
  bool stdin_redirected = false;
  bool stdout_redirected = false;
};

class Console {
 public:
  Console() = default;
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void set_up(const ConsoleSetup& setup) { setup_ = setup; }
  const ConsoleSetup& setup() const { return setup_; }

  // The screen that print items and the line editor write on: the console's own, or
  // the one lent to it (ScreenScope).
  Screen& screen() { return *screen_; }
  // Lends `screen` in place of the current one; returns the one it replaces, to be given
  // back with lend_screen() again.
  Screen* lend_screen(Screen& screen) {
    Screen* previous = screen_;
    screen_ = &screen;
    return previous;
  }
  // The screen as a channel of print items.
  ItemSink& screen_sink() { return sink_; }
  // Line input's keys: the setup's, or, without any, those of an input that has ended.
  KeySource& keys() { return setup_.keys != nullptr ? *setup_.keys : no_keys_; }

  void flush();
  void wait_for_activity();

 private:
  // Keys of a console that has none: the input has ended.
  class NoKeys : public KeySource {
   public:
    std::optional<Key> next_key() override { return std::nullopt; }
    std::vector<Key> take_waiting(std::size_t) override { return {}; }
    void discard_typed_ahead() override {}
    void wait_any_key() override {}
  };

  // The screen as a channel: its position is the logical column less one (0..80).
  class ScreenSink : public ItemSink {
   public:
    explicit ScreenSink(Console& console) : console_(console) {}
    int position() const override { return console_.screen().column() - 1; }
    int width() const override { return Screen::kCols; }
    void write(std::string_view bytes) override { console_.screen().put(bytes); }
    void line_end() override { console_.screen().line_end(); }

   private:
    Console& console_;
  };

  ConsoleSetup setup_;
  Screen own_screen_;
  Screen* screen_ = &own_screen_;
  NoKeys no_keys_;
  ScreenSink sink_{*this};
};

// What the rest of the program asks of the run's console (runtime().console).
void set_console(const ConsoleSetup& setup);
const ConsoleSetup& console();

Screen& screen();
// Lends the print items and the line editor another screen for as long as it lives (a
// screen in memory of the catalogue tool), then gives them the previous one back.
class ScreenScope {
 public:
  explicit ScreenScope(Screen& screen);
  ~ScreenScope();
  ScreenScope(const ScreenScope&) = delete;
  ScreenScope& operator=(const ScreenScope&) = delete;

 private:
  Screen* previous_;
};
// Shows the screen now: before any wait for the operator, before a file operation that
// can block (opening, the store's syncs), at the end, and at a bounded rate while the
// program runs.
void flush_screen();
KeySource& line_keys();
// Sleeps through the backend until something can have changed for a program that only
// reacts to trapped keys (see Backend::wait_for_activity). Headless, no key can ever be
// latched, and on a terminal that hung up none can come any more: then the wait raises
// 62 "Input past end of file", as line input does at the end of its input.
void wait_for_activity();

}  // namespace puntamov

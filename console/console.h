// The console of a run: the one screen model, the terminal backend that shows it
// (none when the run is headless), where line input takes its keys, and whether
// standard input and output are redirected. Set up once at start by main.
#pragma once

#include "console/backend.h"
#include "console/key_source.h"
#include "console/screen.h"

namespace puntamov {

struct ConsoleSetup {
  Backend* backend = nullptr;  // null: headless, the screen lives in memory only
  KeySource* keys = nullptr;   // line-editor keys: the terminal's queue or standard input
  bool stdin_redirected = false;
  bool stdout_redirected = false;
};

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

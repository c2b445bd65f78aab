// The console of a run: the one screen model, the terminal backend that shows it
// (none when the run is headless), where line input takes its keys, and whether
// standard input and output are redirected. Set up once at start by main.
#pragma once

#include "console/key_source.h"
#include "console/screen.h"

namespace puntamov {

// The terminal side of the console. The screen model never writes escapes; a backend
// reads the model and shows what changed.
class Backend {
 public:
  virtual ~Backend() = default;
  // Shows what changed in the screen since the last call (cells, cursor, beeps).
  // Sends nothing when nothing changed.
  virtual void present(Screen& screen) = 0;
  // Gives the terminal back as it was found (modes, cursor, autowrap). Idempotent.
  virtual void restore() = 0;
  // The program has nothing to do until a key press is latched: shows the screen, then
  // sleeps until the key hook sets the activity event or the terminal needs the program
  // (a resize, a resume). Returns at once when such an event is already pending.
  virtual void wait_for_activity() = 0;
};

struct ConsoleSetup {
  Backend* backend = nullptr;  // null: headless, the screen lives in memory only
  KeySource* keys = nullptr;   // line-editor keys: the terminal's queue or standard input
  bool stdin_redirected = false;
  bool stdout_redirected = false;
};

void set_console(const ConsoleSetup& setup);
const ConsoleSetup& console();

Screen& screen();
// Shows the screen now: before any wait for the operator, at the end, and at a
// bounded rate while the program runs.
void flush_screen();
KeySource& line_keys();
// Sleeps through the backend until something can have changed for a program that only
// reacts to trapped keys (see Backend::wait_for_activity). Headless, no key can ever be
// latched: the program sleeps until a signal ends it.
void wait_for_activity();

}  // namespace puntamov

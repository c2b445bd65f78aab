// The backend interface: what the console model asks of whatever shows its screen.
// The screen model never writes escapes; a backend (the host terminal, or none in a
// headless run) reads the model and shows what changed, so the terminal side can be
// swapped without touching anything above it.
#pragma once

#include "console/screen.h"

namespace puntamov {

class Backend {
 public:
  virtual ~Backend() = default;
  // Shows what changed in the screen since the last call (cells, cursor, beeps).
  // Sends nothing when nothing changed.
  virtual void present(Screen& screen) = 0;
  // The program has nothing to do until a key press is latched: shows the screen, then
  // sleeps until the key hook sets the activity event or the terminal needs the program
  // (a resize, a resume). Returns at once when such an event is already pending.
  // Raises 62 "Input past end of file" when no key can come any more (a hang-up).
  virtual void wait_for_activity() = 0;
};

}  // namespace puntamov

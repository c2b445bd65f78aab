#include "console/console.h"

#include "console/boundary.h"
#include "console/runtime.h"
#include "errors/messages.h"
#include "errors/run_error.h"

namespace puntamov {

void Console::flush() {
  if (setup_.backend != nullptr) setup_.backend->present(screen());
}

void Console::wait_for_activity() {
  if (setup_.backend != nullptr) {
    setup_.backend->wait_for_activity();
    return;
  }
  // Without a terminal no key can ever be latched: the wait would never end, so it ends
  // the run as line input does at the end of its input. A key latched already is taken.
  if ((pending_events() & kEventKeyActivity) == 0) raise_error(err::kInputPastEnd);
}

namespace {
Console& the_console() { return runtime().console; }
}  // namespace

void set_console(const ConsoleSetup& setup) { the_console().set_up(setup); }
const ConsoleSetup& console() { return the_console().setup(); }

Screen& screen() { return the_console().screen(); }

ScreenScope::ScreenScope(Screen& screen) : previous_(the_console().lend_screen(screen)) {}

ScreenScope::~ScreenScope() { the_console().lend_screen(*previous_); }

void flush_screen() { the_console().flush(); }

KeySource& line_keys() { return the_console().keys(); }

void wait_for_activity() { the_console().wait_for_activity(); }

}  // namespace puntamov

#include "console/console.h"

#include <cstdlib>

#include "console/boundary.h"
#include "errors/messages.h"
#include "errors/run_error.h"

namespace puntamov {

namespace {

// Keys of a console that has none: the input has ended.
class NoKeys : public KeySource {
 public:
  std::optional<Key> next_key() override { return std::nullopt; }
  std::vector<Key> take_waiting(std::size_t) override { return {}; }
  void discard_typed_ahead() override {}
  void wait_any_key() override {}
};

NoKeys g_no_keys;
ConsoleSetup g_setup;
Screen g_screen;
Screen* g_current_screen = &g_screen;

}  // namespace

void set_console(const ConsoleSetup& setup) { g_setup = setup; }
const ConsoleSetup& console() { return g_setup; }

Screen& screen() { return *g_current_screen; }

ScreenScope::ScreenScope(Screen& screen) : previous_(g_current_screen) {
  g_current_screen = &screen;
}

ScreenScope::~ScreenScope() { g_current_screen = previous_; }

void flush_screen() {
  if (g_setup.backend != nullptr) g_setup.backend->present(screen());
}

KeySource& line_keys() { return g_setup.keys != nullptr ? *g_setup.keys : g_no_keys; }

void wait_for_activity() {
  if (g_setup.backend != nullptr) {
    g_setup.backend->wait_for_activity();
    return;
  }
  // Without a terminal no key can ever be latched: the wait would never end, so it ends
  // the run as line input does at the end of its input. A key latched already is taken.
  if ((pending_events() & kEventKeyActivity) == 0) raise_error(err::kInputPastEnd);
}

}  // namespace puntamov

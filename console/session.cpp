// Headless session for now: the screen lives in memory and keys are standard input's bytes.
#include "console/session.h"

#include <unistd.h>

#include "console/console.h"
#include "console/stdin_keys.h"

namespace puntamov {

struct ConsoleSession::Impl {
  StdinKeys keys{STDIN_FILENO};
};

ConsoleSession::ConsoleSession() : impl_(std::make_unique<Impl>()) {
  ConsoleSetup setup;
  setup.keys = &impl_->keys;
  setup.stdin_redirected = !::isatty(STDIN_FILENO);
  setup.stdout_redirected = !::isatty(STDOUT_FILENO);
  set_console(setup);
}

ConsoleSession::~ConsoleSession() { set_console(ConsoleSetup{}); }

}  // namespace puntamov

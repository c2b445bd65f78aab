/*
 * Puts the shared run state back to its start values field by field, so a field added later needs
 * its own line in reset().
 */
#include "console/runtime.h"

#include "errors/run_error.h"

namespace puntamov {

namespace detail {
Runtime g_runtime;
}  // namespace detail

void Runtime::reset() {
  events.store(0);
  for (HookFlags& f : hook) {
    f.detecting.store(false);
    f.latched.store(false);
  }
  traps.fill(KeyTrap{});
  queue.clear();
  handlers_started = 0;
  frames[0] = Frame{};
  frame = 0;
  stack_used = 0;
  redirect = nullptr;
  set_current_site(Site{});
}

}  // namespace puntamov

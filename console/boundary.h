// The statement boundary: what runs before every statement of the program body.
//
// Write `statement();` at the start of each statement. It records the statement's site
// (for the error report) and runs poll_events, which does nothing unless some event is
// pending or a key handler is due: key presses latched by the key hook, a due screen
// flush, a resize, a signal. With nothing pending the boundary costs one relaxed atomic
// load, one test of the key event queue and two stores.
#pragma once

#include <atomic>
#include <cstdint>

#include "console/key_trap.h"
#include "console/runtime.h"
#include "errors/run_error.h"

namespace puntamov {

// Event bits. Set from any thread or a signal handler with post_event; taken by
// poll_events on the program thread.
enum EventBit : unsigned {
  kEventKeyActivity = 1u << 0,  // the key hook latched an armed key
  kEventFlushDue = 1u << 1,     // time to show the screen again
  kEventResize = 1u << 2,       // the terminal changed size
  kEventResume = 1u << 3,       // SIGCONT: take the terminal again and repaint
  kEventInputEnded = 1u << 4,   // the terminal hung up: no key can come any more
};

namespace detail {
void run_pending_events();
}  // namespace detail

// Async-signal-safe: marks events for the program thread.
inline void post_event(unsigned bits) {
  runtime().events.fetch_or(bits, std::memory_order_relaxed);
}

// The pending event bits, left in place.
inline unsigned pending_events() { return runtime().events.load(std::memory_order_acquire); }

// Takes and clears the pending event bits (only those of `mask`).
inline unsigned take_events(unsigned mask = ~0u) {
  return runtime().events.fetch_and(~mask, std::memory_order_acq_rel) & mask;
}

// Sleeps until one of the event bits of `mask` is pending (at once when one is). Only
// the posts that are followed by wake_event_waiters() end the sleep: the key hook's
// (its input thread wakes the waiters after a latched press) and a resize's or a
// resume's. Takes nothing.
void wait_for_events(unsigned mask);
// Wakes wait_for_events after an event was posted. Not for signal handlers.
inline void wake_event_waiters() { runtime().events.notify_all(); }

// Installs who acts on the events other than key presses (runtime.h).
void set_event_service(EventService service, void* context);
// The service installed now, so that a wrapper can pass events on to it.
struct InstalledService {
  EventService service = nullptr;
  void* context = nullptr;
};
InstalledService event_service();

// Runs pending events at a statement boundary: collects latched key presses, lets the
// event service act on the other events, and starts at most one due key handler, which
// runs to its return before the statement does.
inline void poll_events() {
  if (runtime().events.load(std::memory_order_relaxed) != 0 || !runtime().queue.empty())
      [[unlikely]]
    detail::run_pending_events();
}

// The boundary before a statement of the program body.
// The site comes from default arguments that both compilers fill in at the call.
inline void statement(const char* file = __builtin_FILE(),
                      std::uint_least32_t line = __builtin_LINE()) {
  poll_events();
  set_current_site(Site{file, line});
}

}  // namespace puntamov

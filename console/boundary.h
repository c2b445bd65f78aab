// The statement boundary: what runs before every statement of the program body.
//
// Write `statement();` at the start of each statement. It records the statement's site
// (for the error report) and runs poll_events, which does nothing unless some event is
// pending or a key handler is due: key presses latched by the key hook, a due screen
// flush, a resize, a signal. With nothing pending the boundary costs one relaxed atomic
// load, one test of the key event queue and two stores.
#pragma once

#include <atomic>
#include <source_location>

#include "console/key_trap.h"
#include "errors/run_error.h"

namespace puntamov {

// Event bits. Set from any thread or a signal handler with post_event; taken by
// poll_events on the program thread.
enum EventBit : unsigned {
  kEventKeyActivity = 1u << 0,  // the key hook latched an armed key
  kEventFlushDue = 1u << 1,     // time to show the screen again
  kEventResize = 1u << 2,       // the terminal changed size
  kEventSuspend = 1u << 3,      // SIGTSTP: give the terminal back and stop
  kEventResume = 1u << 4,       // SIGCONT: take the terminal again and repaint
  kEventTerminate = 1u << 5,    // SIGTERM/SIGHUP: end the run
};

namespace detail {
extern std::atomic<unsigned> g_events;
extern Site g_site;
void service_events();
}  // namespace detail

// Async-signal-safe: marks events for the program thread.
inline void post_event(unsigned bits) { detail::g_events.fetch_or(bits, std::memory_order_relaxed); }

// Takes and clears the pending event bits.
inline unsigned take_events() { return detail::g_events.exchange(0, std::memory_order_acq_rel); }

// Who acts on the events. The terminal backend installs itself here; without one the
// events are simply dropped.
using EventService = void (*)(unsigned bits);
void set_event_service(EventService service);

// Runs pending events at a statement boundary: collects latched key presses, lets the
// event service act on the other events, and starts at most one due key handler, which
// runs to its return before the statement does.
inline void poll_events() {
  if (detail::g_events.load(std::memory_order_relaxed) != 0 || !detail::g_event_queue.empty())
      [[unlikely]]
    detail::service_events();
}

// The boundary before a statement of the program body.
inline void statement(std::source_location loc = std::source_location::current()) {
  poll_events();
  detail::g_site = Site{loc.file_name(), loc.line()};
}

}  // namespace puntamov

#include "console/boundary.h"

namespace puntamov {

namespace detail {

void run_pending_events() {
  Runtime& run = runtime();
  const unsigned bits = take_events();
  if (bits & kEventKeyActivity) collect_presses();
  if (bits != 0 && run.service != nullptr) run.service(run.service_context, bits);
  if (!run.queue.empty()) dispatch_next_key();
}

}  // namespace detail

void wait_for_events(unsigned mask) {
  std::atomic<unsigned>& events = runtime().events;
  for (;;) {
    const unsigned now = events.load(std::memory_order_acquire);
    if ((now & mask) != 0) return;
    // Returns once the bits differ from `now`: a post in between is never missed.
    events.wait(now, std::memory_order_acquire);
  }
}

void set_event_service(EventService service, void* context) {
  runtime().service = service;
  runtime().service_context = context;
}

InstalledService event_service() { return {runtime().service, runtime().service_context}; }

}  // namespace puntamov

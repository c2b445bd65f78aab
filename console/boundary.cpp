#include "console/boundary.h"

namespace puntamov {

namespace detail {
std::atomic<unsigned> g_events{0};

namespace {
EventService g_service = nullptr;
void* g_context = nullptr;
}  // namespace

void run_pending_events() {
  const unsigned bits = take_events();
  if (bits & kEventKeyActivity) collect_presses();
  if (bits != 0 && g_service != nullptr) g_service(g_context, bits);
  if (!g_event_queue.empty()) dispatch_next_key();
}
}  // namespace detail

void wait_for_events(unsigned mask) {
  for (;;) {
    const unsigned now = detail::g_events.load(std::memory_order_acquire);
    if ((now & mask) != 0) return;
    // Returns once the bits differ from `now`: a post in between is never missed.
    detail::g_events.wait(now, std::memory_order_acquire);
  }
}

void set_event_service(EventService service, void* context) {
  detail::g_service = service;
  detail::g_context = context;
}

InstalledService event_service() { return {detail::g_service, detail::g_context}; }

}  // namespace puntamov

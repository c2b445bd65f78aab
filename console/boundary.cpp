#include "console/boundary.h"

namespace puntamov {

namespace detail {
std::atomic<unsigned> g_events{0};
Site g_site{};

namespace {
EventService g_service = nullptr;
}

void service_events() {
  const unsigned bits = take_events();
  if (bits & kEventKeyActivity) collect_presses();
  if (bits != 0 && g_service != nullptr) g_service(bits);
  if (!g_event_queue.empty()) dispatch_next_key();
}
}  // namespace detail

void set_event_service(EventService service) { detail::g_service = service; }

}  // namespace puntamov

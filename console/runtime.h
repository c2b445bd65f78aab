// The run-time state of the program: what the statement boundary, the key hook, key
// trapping, subroutine calls and print items share while a program body runs, and the
// console they print on and take keys from. It is one object with one reset(), so that
// a run (or a test that runs many program bodies in one process) starts from a known
// state by a single call.
//
// The process has one, runtime(), the only mutable object of the console layer: the
// statement boundary reads its event bits with one relaxed atomic load, and a pointer to
// be loaded first would double that. The key hook is handed it as its context
// (set_key_hook in the terminal backend), the way the event service is handed the
// session.
//
// The site of the running statement is kept by the error layer below (raise_error reads
// it there); reset() clears it with the rest.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "console/console.h"
#include "console/key_trap.h"

namespace puntamov {

// Who acts on the events other than key presses: the terminal backend installs itself
// with its own context; without one those events are simply dropped.
using EventService = void (*)(void* context, unsigned bits);

struct Runtime {
  // ---- shared with the input thread and the signal handlers
  // Event bits (boundary.h), set from any thread or a signal handler.
  std::atomic<unsigned> events{0};
  // Per key number, the key hook's two flags, each changed as a whole in one step.
  // Index 0 is unused: key numbers start at 1.
  struct HookFlags {
    std::atomic<bool> detecting{false};  // presses are trapped (armed)
    std::atomic<bool> latched{false};    // a press was seen and not collected yet
  };
  std::array<HookFlags, kKeyNumbers + 1> hook{};

  // ---- the program thread's alone
  EventService service = nullptr;  // installed by the session, kept by reset()
  void* service_context = nullptr;

  std::array<KeyTrap, kKeyNumbers + 1> traps{};
  EventQueue queue;  // keys whose handler is due
  std::uint64_t handlers_started = 0;

  // Subroutine calls and handler frames share one room of fixed size, one place each.
  static constexpr int kStackRoom = 256;
  struct Frame {
    int open_calls = 0;
  };
  std::array<Frame, kStackRoom + 1> frames{};  // [0]: the main program's frame
  int frame = 0;                               // the current frame
  int stack_used = 0;

  // Where print items go until the next line end: a file channel, or null for the screen.
  ItemSink* redirect = nullptr;

  // The console: its screen, its backend and keys (set up by the session, kept by
  // reset()).
  Console console;

  // Back to the start of a run: no event pending, no key armed, latched, pending or
  // queued, no open call, print items to the screen, no current site. The event
  // service stays installed.
  void reset();
};

namespace detail {
extern Runtime g_runtime;
}

inline Runtime& runtime() { return detail::g_runtime; }

}  // namespace puntamov

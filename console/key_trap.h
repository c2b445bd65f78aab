// Function-key trapping and the program's subroutines.
//
// The star browser never waits for the keyboard: the operator steers it with F1, F2 and
// F3 while its loop redraws the record on the screen. The key hook (called by the
// terminal's input thread for every decoded key) latches each press of an armed key and
// sets the activity event; such a key is consumed and never reaches the type-ahead
// queue. At the next statement boundary poll_events collects the latched presses in
// ascending key number, makes them pending, queues the keys that have a handler, and
// starts the handler of at most one key, in a fresh subroutine frame, before the
// statement runs. A handler's own statements are boundaries too, so another key can run
// nested inside it; a key never runs nested inside its own handler.
//
// Key numbers: 1 to 10 are F1 to F10, 11 to 14 the arrows up, left, right and down, 30
// and 31 F11 and F12, whatever Shift, Ctrl or Alt the terminal reports with them. The
// F11 and F12 codes also stand for Shift+F1 and Shift+F2 on terminals that send those
// as F11 and F12 (rxvt, PuTTY, the Linux console): while F11 (F12) is not armed and F1
// (F2) is, they count as F1 (F2). Numbers 15 to 25 exist but have no key; 26 to 29 do
// not exist.
//
// Subroutines are routines of the program body entered with call_subroutine; the last
// statement of one is return_from_subroutine, after which the routine returns. The
// return points are the C++ call stack; the frames only count the open calls, for the
// two faults a program body could have: a return with no open call in the main
// program (error 3) and calls or frames beyond the fixed stack room ("Out of stack
// space").
//
// Everything here runs on the program thread, except key_hook, which only sets the
// atomic latched flags and the activity event.
#pragma once

#include <array>
#include <cstdint>

#include "console/keys.h"

namespace puntamov {

// A routine of the program body: a subroutine or a key event handler.
using Routine = void (*)();

inline constexpr int kKeyNumbers = 31;  // key numbers 1 to 31

enum class TrapState : std::uint8_t { Off, On, Suspended };

struct KeyTrap {
  TrapState state = TrapState::Off;
  bool pending = false;        // collected, and its handler not started for it yet
  Routine handler = nullptr;
};

// The keys whose handler is due, first in, first out. A key stands in it at most once,
// so room for every key number is enough.
class EventQueue {
 public:
  bool empty() const { return count_ == 0; }
  int size() const { return count_; }
  bool contains(int key) const;
  void push(int key);  // the key must not be in the queue
  int pop();           // the queue must not be empty
  void clear() { head_ = count_ = 0; }

 private:
  std::array<std::uint8_t, kKeyNumbers> keys_{};
  int head_ = 0;
  int count_ = 0;
};

namespace detail {
// Collects the latched presses (after the activity event was taken) and starts the
// handler at the head of the queue, if any: the statement boundary's work on keys.
void collect_presses();
void dispatch_next_key();
}  // namespace detail

// Switches trapping of key k on; 0 stands for every key number. Error 5 for a number
// that is not a key.
void arm_key(int key_number);
// Makes `handler` the event handler of key k, replacing any earlier one. Error 5 for a
// number that is not a key.
void bind_key(int key_number, Routine handler);

// Runs the subroutine `target`; returns when it has returned.
void call_subroutine(Routine target);
// The return statement: ends the innermost open call of the current frame, or, in the
// frame of a key handler with no call open, the handler. The routine returns next.
// Error 3 in the main program's frame with no call open.
void return_from_subroutine();

// THE KEY HOOK, on the input thread: a press of a key that has a number and is detecting
// is latched and consumed (true); every other key is left to the type-ahead queue
// (false). Never blocks. `context` is the Runtime (runtime.h) whose keys it traps.
bool key_hook(void* context, const Key& key);
// The key number of a decoded key, 0 for keys that have none.
int key_number_of(const Key& key);

// Whether no key event is on its way: nothing latched since the last boundary took the
// activity event, and no handler due.
bool no_key_events();
// How many key handlers have been started in the run so far.
std::uint64_t handlers_started();

// The state of a key, for tests. (Runtime::reset() puts every key back to the start.)
KeyTrap key_trap(int key_number);
bool key_latched(int key_number);

}  // namespace puntamov

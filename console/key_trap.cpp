#include "console/key_trap.h"

#include <atomic>

#include "console/boundary.h"
#include "errors/messages.h"
#include "errors/run_error.h"

namespace puntamov {

namespace {

// ---- key numbers -----------------------------------------------------------------

// Every key number, with the key that has it. The numbers without a key (kNoKey) can be
// armed and bound all the same; no press of theirs ever comes.
struct NumberedKey {
  std::uint16_t code;
  int number;
};

constexpr std::uint16_t kNoKey = 0;
constexpr std::uint16_t fn(int n) { return static_cast<std::uint16_t>(kKeyF1 + n - 1); }

// clang-format off
constexpr NumberedKey kKeyNumberTable[] = {
    {fn(1), 1},   {fn(2), 2},   {fn(3), 3},      {fn(4), 4},      {fn(5), 5},
    {fn(6), 6},   {fn(7), 7},   {fn(8), 8},      {fn(9), 9},      {fn(10), 10},
    {kKeyUp, 11}, {kKeyLeft, 12}, {kKeyRight, 13}, {kKeyDown, 14},
    {kNoKey, 15}, {kNoKey, 16}, {kNoKey, 17},    {kNoKey, 18},    {kNoKey, 19},
    {kNoKey, 20}, {kNoKey, 21}, {kNoKey, 22},    {kNoKey, 23},    {kNoKey, 24},
    {kNoKey, 25},
    {fn(11), 30}, {fn(12), 31},
};
// clang-format on

// Shift+F1 and Shift+F2 of the terminals that send them as F11 and F12: while the
// number itself is not armed and the one it stands for is, a press counts for that one.
struct StandIn {
  int number;
  int stands_for;
};
constexpr StandIn kStandIns[] = {{30, 1}, {31, 2}};

// The one predicate of key numbers: whether arm_key and bind_key accept k.
constexpr bool is_key_number(int k) {
  for (const NumberedKey& e : kKeyNumberTable)
    if (e.number == k) return true;
  return false;
}
static_assert(is_key_number(25) && !is_key_number(26) && is_key_number(kKeyNumbers));

// ---- the program thread's side ---------------------------------------------------

void check_key_number(int k) {
  if (!is_key_number(k)) raise_error(err::kIllegalFunctionCall);
}

// A press of key k was collected.
void signal_event(Runtime& run, int k) {
  KeyTrap& t = run.traps[k];
  if (t.state == TrapState::Off) return;  // no event: dropped
  if (t.pending) return;                  // presses before the handler starts count once
  t.pending = true;
  if (t.state == TrapState::Suspended) return;  // waits for its own handler to return
  if (t.handler != nullptr) run.queue.push(k);
}

void queue_if_due(Runtime& run, int k) {
  const KeyTrap& t = run.traps[k];
  if (t.state == TrapState::On && t.pending && t.handler != nullptr && !run.queue.contains(k))
    run.queue.push(k);
}

// ---- subroutine frames -------------------------------------------------------------

using Frame = Runtime::Frame;

void take_stack_place(Runtime& run) {
  if (run.stack_used >= Runtime::kStackRoom) raise_fatal(msg::out_of_stack);
  ++run.stack_used;
}

// An open call of the current frame, closed when the subroutine has returned. A
// subroutine ends with its return statement, which closes the call itself; one that
// simply ends, or a program that ends inside it, leaves it to this.
class OpenCall {
 public:
  explicit OpenCall(Runtime& run) : run_(run), frame_(run.frame) {
    take_stack_place(run_);
    depth_ = run_.frames[static_cast<std::size_t>(frame_)].open_calls++;
  }
  ~OpenCall() {
    Frame& f = run_.frames[static_cast<std::size_t>(frame_)];
    if (f.open_calls > depth_) {
      run_.stack_used -= f.open_calls - depth_;
      f.open_calls = depth_;
    }
  }
  OpenCall(const OpenCall&) = delete;
  OpenCall& operator=(const OpenCall&) = delete;

 private:
  Runtime& run_;
  int frame_;
  int depth_ = 0;
};

// A handler's frame, closed when the handler has returned, with any call it left open.
class HandlerFrame {
 public:
  explicit HandlerFrame(Runtime& run) : run_(run) {
    take_stack_place(run_);
    run_.frames[static_cast<std::size_t>(++run_.frame)] = Frame{};
  }
  ~HandlerFrame() {
    run_.stack_used -= 1 + run_.frames[static_cast<std::size_t>(run_.frame)].open_calls;
    --run_.frame;
  }
  HandlerFrame(const HandlerFrame&) = delete;
  HandlerFrame& operator=(const HandlerFrame&) = delete;

 private:
  Runtime& run_;
};

}  // namespace

// ---- EventQueue ------------------------------------------------------------------

bool EventQueue::contains(int key) const {
  for (int i = 0; i < count_; ++i)
    if (keys_[static_cast<std::size_t>((head_ + i) % kKeyNumbers)] == key) return true;
  return false;
}

void EventQueue::push(int key) {
  keys_[static_cast<std::size_t>((head_ + count_) % kKeyNumbers)] = static_cast<std::uint8_t>(key);
  ++count_;
}

int EventQueue::pop() {
  const int key = keys_[static_cast<std::size_t>(head_)];
  head_ = (head_ + 1) % kKeyNumbers;
  --count_;
  return key;
}

// ---- the statement boundary's part -------------------------------------------------

namespace detail {

void collect_presses() {
  Runtime& run = runtime();
  // Lowest key first, again and again: a press that comes in meanwhile is taken in this
  // pass if it is still ahead, or in the next one, because it set the activity event.
  for (;;) {
    int k = 1;
    while (k <= kKeyNumbers && !run.hook[k].latched.load(std::memory_order_relaxed)) ++k;
    if (k > kKeyNumbers) return;
    run.hook[k].latched.store(false, std::memory_order_relaxed);
    signal_event(run, k);
  }
}

void dispatch_next_key() {
  Runtime& run = runtime();
  const int k = run.queue.pop();
  KeyTrap& t = run.traps[k];
  t.pending = false;
  t.state = TrapState::Suspended;  // still detecting: its presses stay latched and consumed
  {
    HandlerFrame frame(run);
    ++run.handlers_started;
    t.handler();
  }
  // The handler has returned. (One that ends the program never comes back here, and
  // its key stays Suspended.)
  if (t.state == TrapState::Suspended) t.state = TrapState::On;
  queue_if_due(run, k);  // pressed again while it ran: its turn comes at a later boundary
}

}  // namespace detail

// ---- the program's operations ------------------------------------------------------

void arm_key(int key_number) {
  if (key_number == 0) {
    for (const NumberedKey& e : kKeyNumberTable) arm_key(e.number);
    return;
  }
  check_key_number(key_number);
  Runtime& run = runtime();
  KeyTrap& t = run.traps[key_number];
  const TrapState was = t.state;
  if (was == TrapState::Off) run.hook[key_number].detecting.store(true, std::memory_order_relaxed);
  t.state = TrapState::On;
  if (was != TrapState::On) queue_if_due(run, key_number);
}

void bind_key(int key_number, Routine handler) {
  check_key_number(key_number);
  Runtime& run = runtime();
  run.traps[key_number].handler = handler;
  queue_if_due(run, key_number);
}

void call_subroutine(Routine target) {
  OpenCall call(runtime());
  target();
}

void return_from_subroutine() {
  Runtime& run = runtime();
  Frame& f = run.frames[static_cast<std::size_t>(run.frame)];
  if (f.open_calls > 0) {
    --f.open_calls;
    --run.stack_used;
    return;
  }
  // In a handler's frame with no call open the handler ends: the routine returns to the
  // dispatch, which closes the frame.
  if (run.frame == 0) raise_error(err::kReturnWithoutCall);
}

// ---- the key hook ------------------------------------------------------------------

int key_number_of(const Key& key) {
  if (key.is_byte()) return 0;  // no byte has a number, and kNoKey is a byte
  for (const NumberedKey& e : kKeyNumberTable)
    if (e.code == key.code) return e.number;
  return 0;
}

bool key_hook(void* context, const Key& key) {
  Runtime& run = *static_cast<Runtime*>(context);
  int k = key_number_of(key);
  if (k == 0) return false;
  for (const StandIn& s : kStandIns)
    if (k == s.number && !run.hook[k].detecting.load(std::memory_order_relaxed) &&
        run.hook[s.stands_for].detecting.load(std::memory_order_relaxed))
      k = s.stands_for;
  Runtime::HookFlags& f = run.hook[k];
  if (!f.detecting.load(std::memory_order_relaxed)) return false;
  f.latched.store(true, std::memory_order_relaxed);
  // Release: the boundary that takes the event (an acquiring exchange) sees the latch.
  run.events.fetch_or(kEventKeyActivity, std::memory_order_release);
  return true;
}

// ---- for the browser's idle wait and for tests ----------------------------------------

bool no_key_events() {
  const Runtime& run = runtime();
  return (run.events.load(std::memory_order_acquire) & kEventKeyActivity) == 0 &&
         run.queue.empty();
}

std::uint64_t handlers_started() { return runtime().handlers_started; }

KeyTrap key_trap(int key_number) {
  return runtime().traps[static_cast<std::size_t>(key_number)];
}

bool key_latched(int key_number) {
  return runtime().hook[static_cast<std::size_t>(key_number)].latched.load();
}

}  // namespace puntamov

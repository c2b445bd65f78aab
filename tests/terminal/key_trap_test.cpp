// Function-key trapping with a scripted keyboard and a program body that records which
// statement runs where: when handlers start, how they nest, what counts as one event,
// the forms of the keys a terminal sends, and the faults of key numbers and returns.
#include "console/key_trap.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "console/boundary.h"
#include "terminal/key_decoder.h"
#include "errors/ending.h"
#include "errors/messages.h"
#include "errors/run_error.h"
#include "tests/console/key_script.h"
#include "tests/errors/error_of.h"

namespace puntamov {
namespace {

using testing::key_script;

// ---- a recorded program body -----------------------------------------------------------

// What ran, one entry per statement, and what the operator types while a statement runs:
// the keys are pressed the first time that statement runs, after its boundary, so
// they are collected at the next one. A key the hook leaves alone goes to the
// type-ahead queue, as the input thread would put it there.
std::vector<std::string> g_log;
std::map<std::string, std::string> g_presses;
std::vector<Key> g_typed_ahead;

void press(std::string_view script) {
  for (const Key& k : key_script(script))
    if (!key_hook(&runtime(), k)) g_typed_ahead.push_back(k);
}

void step(const std::string& label) {
  statement();
  g_log.push_back(label);
  if (auto it = g_presses.find(label); it != g_presses.end()) {
    const std::string keys = it->second;
    g_presses.erase(it);
    press(keys);
  }
}

// Handlers of two statements and a return, like the browser's. F3's handler ends the
// program after two statements, like the move report.
template <int N>
void handler() {
  const std::string k = "F" + std::to_string(N);
  step(k + ".1");
  step(k + ".2");
  statement();
  return_from_subroutine();
}

[[noreturn]] void ending_handler() {
  step("F3.1");
  step("F3.2");
  statement();
  end_program();
}

void bind_all() {
  bind_key(1, handler<1>);
  bind_key(2, handler<2>);
  bind_key(3, ending_handler);
}

// The main program: arms and binds F1 to F3, then runs five statements.
void armed_body() {
  statement(); arm_key(0);
  statement(); bind_all();
  for (int i = 1; i <= 5; ++i) step("main." + std::to_string(i));
}

struct Recorded {
  std::string log;  // the statements in the order they ran, "end" when the program ended
  std::vector<Key> typed_ahead;
};

Recorded run(void (*body)(), std::map<std::string, std::string> presses) {
  runtime().reset();
  g_log.clear();
  g_typed_ahead.clear();
  g_presses = std::move(presses);
  try {
    body();
  } catch (const RunEnd&) {
    g_log.push_back("end");
  }
  Recorded r;
  for (const std::string& s : g_log) r.log += (r.log.empty() ? "" : " ") + s;
  r.typed_ahead = g_typed_ahead;
  return r;
}

class KeyTrapTest : public ::testing::Test {
 protected:
  void TearDown() override {
    runtime().reset();
  }
};

TEST_F(KeyTrapTest, WhenHandlersRunAndHowTheyNest) {
  const struct {
    const char* what;
    std::map<std::string, std::string> presses;
    std::string log;
  } cases[] = {
      {"no key", {}, "main.1 main.2 main.3 main.4 main.5"},
      {"F1 runs before the next statement",
       {{"main.1", "<F1>"}},
       "main.1 F1.1 F1.2 main.2 main.3 main.4 main.5"},
      {"two presses between two boundaries are one event",
       {{"main.1", "<F1><F1>"}},
       "main.1 F1.1 F1.2 main.2 main.3 main.4 main.5"},
      {"presses at two boundaries are two events",
       {{"main.1", "<F1>"}, {"main.2", "<F1>"}},
       "main.1 F1.1 F1.2 main.2 F1.1 F1.2 main.3 main.4 main.5"},
      {"F1 and F2 together: F1 starts, F2 runs nested at its first boundary",
       {{"main.1", "<F2><F1>"}},
       "main.1 F2.1 F2.2 F1.1 F1.2 main.2 main.3 main.4 main.5"},
      {"F1 and F3 together: F3 ends the run before F1's first statement",
       {{"main.1", "<F1><F3>"}},
       "main.1 F3.1 F3.2 end"},
      {"F1 while its own handler runs: once more, after the statement it came before",
       {{"main.1", "<F1>"}, {"F1.1", "<F1>"}},
       "main.1 F1.1 F1.2 main.2 F1.1 F1.2 main.3 main.4 main.5"},
      {"F1 while F3's handler runs: nested, and F3's handler goes on",
       {{"main.1", "<F3>"}, {"F3.1", "<F1>"}},
       "main.1 F3.1 F1.1 F1.2 F3.2 end"},
      {"F2 inside F1's handler inside F3's handler",
       {{"main.1", "<F3>"}, {"F3.1", "<F1>"}, {"F1.1", "<F2>"}},
       "main.1 F3.1 F1.1 F2.1 F2.2 F1.2 F3.2 end"},
      {"Shift, Ctrl and Alt with F2 are F2",
       {{"main.1", "<S-F2>"}, {"main.2", "<C-F2>"}, {"main.3", "<A-F2>"}},
       "main.1 F2.1 F2.2 main.2 F2.1 F2.2 main.3 F2.1 F2.2 main.4 main.5"},
      {"keys that are not armed are left alone",
       {{"main.1", "x<F4><Up><Enter>"}},
       "main.1 main.2 main.3 main.4 main.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run(armed_body, c.presses).log, c.log);
  }
}

TEST_F(KeyTrapTest, AHandlerThatEndsTheRunKeepsItsKeySuspended) {
  run(armed_body, {{"main.1", "<F3>"}});
  EXPECT_EQ(key_trap(3).state, TrapState::Suspended);
  EXPECT_EQ(key_trap(1).state, TrapState::On);
  EXPECT_EQ(key_trap(2).state, TrapState::On);
  // Its presses are still consumed.
  EXPECT_TRUE(key_hook(&runtime(), Key::fn(3)));
}

// Before arm_key a press goes to the type-ahead queue and is no event; between arm_key
// and the first bind_key it waits, and its handler starts at the boundary right after
// that bind_key.
void arming_body() {
  step("before arming");
  statement(); arm_key(1);
  step("armed");
  statement(); bind_key(1, handler<1>);
  step("bound");
  step("last");
}

// A press waits for a handler, bind_key queues its event, and the key is pressed again
// before the boundary that starts the handler: still one event.
void rebinding_body() {
  statement(); arm_key(1);
  step("armed");
  statement(); bind_key(1, handler<1>);
  press("<F1>");
  step("bound");
  step("last");
}

TEST_F(KeyTrapTest, PressesBeforeArmingAndBeforeBinding) {
  Recorded r = run(arming_body, {{"before arming", "<F1>"}});
  EXPECT_EQ(r.log, "before arming armed bound last");
  EXPECT_EQ(r.typed_ahead, key_script("<F1>"));

  r = run(arming_body, {{"armed", "<F1>"}});
  EXPECT_EQ(r.log, "before arming armed F1.1 F1.2 bound last");
  EXPECT_TRUE(r.typed_ahead.empty());
  EXPECT_FALSE(key_trap(1).pending);

  r = run(rebinding_body, {{"armed", "<F1>"}});
  EXPECT_EQ(r.log, "armed F1.1 F1.2 bound last");
  EXPECT_EQ(handlers_started(), 1u);
}

TEST_F(KeyTrapTest, ThePendingPressOfAKeyWithoutAHandler) {
  runtime().reset();
  arm_key(1);
  EXPECT_TRUE(key_hook(&runtime(), Key::fn(1)));
  EXPECT_TRUE(key_latched(1));
  statement();  // collected: pending, but nothing to run
  EXPECT_FALSE(key_latched(1));
  EXPECT_TRUE(key_trap(1).pending);
  EXPECT_EQ(handlers_started(), 0u);
  arm_key(1);  // already On: changes nothing
  EXPECT_TRUE(no_key_events());
  g_log.clear();
  bind_key(1, handler<1>);  // now it is due
  EXPECT_FALSE(no_key_events());
  statement();
  EXPECT_EQ(handlers_started(), 1u);
  EXPECT_EQ(g_log, (std::vector<std::string>{"F1.1", "F1.2"}));
  bind_key(1, handler<1>);  // the same handler again: nothing more
  statement();
  EXPECT_EQ(handlers_started(), 1u);
}

// ---- what the terminal sends -----------------------------------------------------------

TEST_F(KeyTrapTest, EveryFormATerminalSendsIsTheKey) {
  const struct {
    const char* bytes;
    int key;  // the key number latched; 0: left to the type-ahead queue
  } cases[] = {
      {"\x1bOP", 1},        {"\x1bOQ", 2},        {"\x1bOR", 3},       // xterm, VTE
      {"\x1b[1;2P", 1},     {"\x1b[1;5Q", 2},     {"\x1b[1;3R", 3},    // with Shift, Ctrl, Alt
      {"\x1b[1;6P", 1},     {"\x1b[1;8R", 3},                           // Ctrl+Shift, all three
      {"\x1bO2P", 1},       {"\x1bO5R", 3},                             // Konsole
      {"\x1b[13;2~", 3},                                                // kitty's Shift+F3
      {"\x1b[[A", 1},       {"\x1b[[B", 2},       {"\x1b[[C", 3},      // the Linux console
      {"\x1b[11~", 1},      {"\x1b[12~", 2},      {"\x1b[13~", 3},     // rxvt, PuTTY
      {"\x1b[11^", 1},      {"\x1b[13@", 3},      {"\x1b[25~", 3},     // rxvt Ctrl, Ctrl+Shift, Shift
      {"\x1b\x1b[11~", 1},  {"\x1b\x1bOQ", 2},                          // Alt as an Esc prefix
      {"\x1b[23~", 1},      {"\x1b[24~", 2},                            // Shift+F1/F2 sent as F11/F12
      {"\x1b[23;2~", 1},
      {"\x1bOS", 0},        {"\x1b[15~", 0},      {"\x1b[A", 0},       // F4, F5, Up: not armed
      {"\x1b[2~", 0},       {"\x1b[1;5D", 0},     {"a", 0},  {"\r", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    runtime().reset();
    arm_key(1);
    arm_key(2);
    arm_key(3);
    KeyDecoder decoder;
    std::vector<Key> keys;
    const std::string bytes = c.bytes;
    decoder.feed(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), keys);
    decoder.expire(keys);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(key_hook(&runtime(), keys[0]), c.key != 0);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(key_latched(k), k == c.key) << "key " << k;
    EXPECT_EQ((take_events() & kEventKeyActivity) != 0, c.key != 0);
  }
}

TEST_F(KeyTrapTest, KeyNumbersOfTheKeys) {
  const struct {
    Key key;
    int number;
  } cases[] = {
      {Key::fn(1), 1},
      {Key::fn(10, kModCtrl), 10},
      {Key::fn(11), 30},
      {Key::fn(12, kModShift), 31},
      {Key::named(kKeyUp), 11},
      {Key::named(kKeyLeft, kModCtrl), 12},
      {Key::named(kKeyRight), 13},
      {Key::named(kKeyDown), 14},
      {Key::named(kKeyHome), 0},
      {Key::byte('1'), 0},
      {Key::alt('P'), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(key_number_of(c.key), c.number) << c.key.code;

  // F11 and F12 are themselves once armed, and so are the arrows.
  runtime().reset();
  arm_key(0);
  EXPECT_TRUE(key_hook(&runtime(), Key::fn(11)));
  EXPECT_TRUE(key_latched(30));
  EXPECT_FALSE(key_latched(1));
  EXPECT_TRUE(key_hook(&runtime(), Key::named(kKeyDown)));
  EXPECT_TRUE(key_latched(14));
}

// ---- faults ----------------------------------------------------------------------------

TEST_F(KeyTrapTest, KeyNumbersThatNameNoKeyAreIllegal) {
  for (int k : {-1, 26, 27, 28, 29, 32, 255}) {
    SCOPED_TRACE(k);
    static int key;
    key = k;
    EXPECT_EQ(error_of([] { arm_key(key); }), 5);
    EXPECT_EQ(error_of([] { bind_key(key, handler<1>); }), 5);
  }
  EXPECT_EQ(error_of([] { bind_key(0, handler<1>); }), 5);
  for (int k : {1, 15, 25, 30, 31}) {
    static int key;
    key = k;
    EXPECT_EQ(error_of([] { bind_key(key, handler<1>); }), 0) << k;
  }
  // 0 arms every key number at once.
  runtime().reset();
  EXPECT_EQ(error_of([] { arm_key(0); }), 0);
  for (int k : {1, 14, 15, 25, 30, 31}) EXPECT_EQ(key_trap(k).state, TrapState::On) << k;
  for (int k : {26, 29}) EXPECT_EQ(key_trap(k).state, TrapState::Off) << k;
  EXPECT_FALSE(key_hook(&runtime(), Key::byte('x')));
}

void one_return() {
  statement(); return_from_subroutine();
}
void recursing() {
  statement(); call_subroutine(recursing);
}
std::string g_fatal;

TEST_F(KeyTrapTest, ReturnsAndTheStackRoom) {
  // A return with no open call in the main program's frame.
  EXPECT_EQ(error_of([] { return_from_subroutine(); }), 3);
  // A subroutine's return ends its call; the main frame has none open afterwards.
  EXPECT_EQ(error_of([] { call_subroutine(one_return); }), 0);
  EXPECT_EQ(error_of([] { call_subroutine(one_return); }), 0);
  EXPECT_EQ(error_of([] { return_from_subroutine(); }), 3);
  // Calls without end: no room for the next one.
  try {
    call_subroutine(recursing);
    ADD_FAILURE() << "no end to the calls";
  } catch (const RunError& e) {
    EXPECT_EQ(e.text(), msg::out_of_stack);
    EXPECT_EQ(e.number(), kExitFatal);
  }
  // Ending the run gave all that room back.
  EXPECT_EQ(error_of([] { call_subroutine(one_return); }), 0);
  EXPECT_EQ(error_of([] { return_from_subroutine(); }), 3);
}

// The boundary with nothing pending does no work: no handler, no event taken.
TEST_F(KeyTrapTest, ABoundaryWithNothingPressedRunsNothing) {
  run(armed_body, {});
  const std::uint64_t started = handlers_started();
  for (int i = 0; i < 1000; ++i) statement();
  EXPECT_EQ(handlers_started(), started);
  EXPECT_TRUE(no_key_events());
}

}  // namespace
}  // namespace puntamov

// The run-time state's one reset: a run left in the middle of everything (a key armed,
// latched, pending and queued, a call open, print items sent to a file, an error site)
// starts the next program body from nothing. The console as an object of its own: a
// second one beside the run's, and a screen lent to the run's.
#include "console/runtime.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "console/boundary.h"
#include "console/console.h"
#include "console/print.h"
#include "tests/errors/error_of.h"

namespace puntamov {
namespace {

class Collect : public ItemSink {
 public:
  int position() const override { return static_cast<int>(text.size()); }
  int width() const override { return kUnlimitedWidth; }
  void write(std::string_view bytes) override { text += bytes; }
  void line_end() override { text += '\n'; }
  std::string text;
};

void nothing() {}

TEST(Runtime, ResetStartsTheNextRunFromNothing) {
  Runtime& run = runtime();
  run.reset();
  arm_key(1);
  arm_key(2);
  bind_key(2, nothing);
  ASSERT_TRUE(key_hook(&run, Key::fn(1)));
  ASSERT_TRUE(key_hook(&run, Key::fn(2)));
  detail::collect_presses();                // F1 pending without a handler, F2 queued
  ASSERT_TRUE(key_hook(&run, Key::fn(1)));  // and latched again
  post_event(kEventFlushDue);
  ++run.frames[0].open_calls;  // a call left open by a routine that never returned
  ++run.stack_used;
  Collect file;
  redirect_output(&file);
  set_current_site(Site{"flow.cpp", 12});

  run.reset();
  for (int k = 1; k <= kKeyNumbers; ++k) {
    EXPECT_EQ(key_trap(k).state, TrapState::Off) << k;
    EXPECT_FALSE(key_trap(k).pending) << k;
    EXPECT_EQ(key_trap(k).handler, nullptr) << k;
    EXPECT_FALSE(key_latched(k)) << k;
  }
  EXPECT_FALSE(key_hook(&run, Key::fn(1))) << "no key is trapped any more";
  EXPECT_EQ(pending_events(), 0u);
  EXPECT_TRUE(no_key_events());
  EXPECT_EQ(error_of([] { return_from_subroutine(); }), 3) << "no call is open";
  screen().clear();
  print_text("on the screen", ItemEnd::NewLine);
  EXPECT_EQ(file.text, "");
  EXPECT_EQ(current_site().file, nullptr);
  run.reset();
}

TEST(Console, ASecondConsoleKeepsItsOwnScreenAndKeys) {
  runtime().reset();
  screen().clear();
  Console other;
  print_item(other.screen_sink(), "Sirio", ItemEnd::NextZone);
  print_item(other.screen_sink(), "Canopo", ItemEnd::NewLine);
  EXPECT_EQ(other.screen().row_text(1).substr(0, 20), "Sirio         Canopo");
  EXPECT_EQ(other.screen().row(), 2);
  EXPECT_EQ(other.keys().next_key(), std::nullopt) << "no keys: an input that has ended";
  other.flush();  // headless: nothing to show it on
  EXPECT_EQ(error_of([&] { other.wait_for_activity(); }), 62);
  EXPECT_EQ(screen().row_text(1), std::string(80, ' ')) << "the run's screen is untouched";
  EXPECT_EQ(screen().row(), 1);

  // A screen lent to the run's console takes its print items for as long as it is lent.
  Screen lent;
  {
    const ScreenScope on(lent);
    print_text("Arturo", ItemEnd::NewLine);
  }
  print_text("Vega", ItemEnd::NewLine);
  EXPECT_EQ(lent.row_text(1).substr(0, 6), "Arturo");
  EXPECT_EQ(screen().row_text(1).substr(0, 6), "Vega  ");
  screen().clear();
}

}  // namespace
}  // namespace puntamov

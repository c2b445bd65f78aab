// The screen-flush timer: ticks while the program takes its events, stops when one is
// left untaken, starts again when the program takes one.
#include "terminal/flush_timer.h"

#include <gtest/gtest.h>

#include <string>

namespace puntamov {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

enum class Step { Timeout, Tick, Take };

struct Case {
  long at_us;  // the input thread's clock, from the start
  Step step;
  int expect;  // Timeout: the milliseconds; Tick: 1 when an event is posted; Take: 1 to wake
};

TEST(FlushTimer, TicksStopsAndStartsAgain) {
  const Case script[] = {
      // A fresh timer is due one period on.
      {0, Step::Timeout, 20},
      {5'000, Step::Tick, 0},
      {5'000, Step::Timeout, 15},
      {19'200, Step::Timeout, 1},  // rounded up: poll() must not wake early
      {20'000, Step::Timeout, 0},
      {20'000, Step::Tick, 1},  // the first tick always posts
      {20'000, Step::Timeout, 20},
      // The program took nothing: the next due tick stops the timer.
      {40'000, Step::Tick, 0},
      {40'000, Step::Timeout, -1},
      {60'000, Step::Tick, 0},
      // Taking an event restarts it, and the input thread must be woken to see it.
      {60'000, Step::Take, 1},
      {65'000, Step::Timeout, 20},
      {85'000, Step::Tick, 1},
      // While it runs, taking wakes nobody; every due tick after a take posts.
      {85'000, Step::Take, 0},
      {85'000, Step::Timeout, 20},
      {105'000, Step::Tick, 1},
      {106'000, Step::Take, 0},
      {107'000, Step::Take, 0},
      {125'000, Step::Tick, 1},
      {145'000, Step::Tick, 0},
      {145'000, Step::Timeout, -1},
      {150'000, Step::Take, 1},
      {150'000, Step::Take, 0},  // one wake-up for a restart
  };
  FlushTimer timer(milliseconds(20));
  const FlushTimer::Clock::time_point start{};
  for (const Case& c : script) {
    const auto now = start + microseconds(c.at_us);
    int got = 0;
    switch (c.step) {
      case Step::Timeout:
        got = timer.timeout_ms(now);
        break;
      case Step::Tick:
        got = timer.tick(now) ? 1 : 0;
        break;
      case Step::Take:
        got = timer.taken() ? 1 : 0;
        break;
    }
    EXPECT_EQ(got, c.expect) << "step " << static_cast<int>(c.step) << " at " << c.at_us << " us";
  }
}

// A tick is only due once its period has passed, however often the thread looks.
TEST(FlushTimer, NoTickBeforeItsTime) {
  FlushTimer timer(milliseconds(20));
  const FlushTimer::Clock::time_point start{};
  EXPECT_EQ(timer.timeout_ms(start), 20);
  int posted = 0;
  for (long us = 0; us < 100'000; us += 1'000) {
    if (timer.tick(start + microseconds(us))) {
      ++posted;
      timer.taken();
    }
  }
  EXPECT_EQ(posted, 4) << "at 20, 40, 60 and 80 ms";
}

}  // namespace
}  // namespace puntamov

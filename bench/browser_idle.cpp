// Processor time of the star browser while the operator looks at a star, against the
// browser's loop spinning as it would without its sleep, in the same run. Goal: under 1%
// of one core.
//
// Baseline: the real browser in this process, headless, on a copy of the catalogue,
// with a backend whose wait returns at once: the loop redraws the star again and again,
// as fast as it runs. Measured: the real program in a pseudo-terminal with a star on
// row 12 and no key pressed; its processor time, all threads, read from /proc.
//
//   bench_browser_idle               10 seconds each
//   bench_browser_idle --seconds 1   (for CI)
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "calc/program.h"
#include "console/boundary.h"
#include "console/console.h"
#include "console/key_trap.h"
#include "console/print.h"
#include "files/channels.h"
#include "files/drive_c.h"
#include "tests/e2e/harness.h"

namespace puntamov::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kCatalogue =
    "Sirio       001 CMa 0645089-1642 58 -1\r\n"
    "Canopo      002 Car 0623571-5241 44-.7\r\n"
    "Arturo      003 Boo 1415397+1910 56-.1\r\n";

struct Stop {};

// A backend that never sleeps: the first time the browser would, F1 is pressed; after
// that every wait returns at once, until the time is up.
class Spinner : public Backend {
 public:
  explicit Spinner(Clock::time_point end) : end_(end) {}
  void present(Screen&) override {}
  void wait_for_activity() override {
    if (passes_++ == 0) key_hook(&runtime(), Key::fn(1));
    if ((passes_ & 0xFF) == 0 && Clock::now() >= end_) throw Stop{};
  }
  long passes() const { return passes_; }

 private:
  Clock::time_point end_;
  long passes_ = 0;
};

double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The browser's loop without its sleep, for `seconds`: the share of one core it takes
// and the passes it makes per second.
void spinning_loop(double seconds, double& core_share, double& passes_per_second) {
  char tmpl[] = "/tmp/puntamov-bench-idle-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  std::filesystem::create_directory(dir + "/celest");
  std::ofstream(dir + "/celest/Stelle.txt", std::ios::binary) << kCatalogue;
  set_drive_c_root(dir);

  Spinner spinner(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                     std::chrono::duration<double>(seconds)));
  ConsoleSetup setup;
  setup.backend = &spinner;
  setup.stdin_redirected = true;
  set_console(setup);
  screen().clear();
  move_cursor(5, 1);
  const auto wall_start = Clock::now();
  const double cpu_start = thread_cpu_seconds();
  try {
    star_browser();
  } catch (const Stop&) {
  }
  const double cpu = thread_cpu_seconds() - cpu_start;
  const double wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
  close_all();
  set_console(ConsoleSetup{});
  runtime().reset();
  std::filesystem::remove_all(dir);
  core_share = cpu / wall;
  passes_per_second = static_cast<double>(spinner.passes()) / wall;
}

// Processor time of a process so far, all its threads, user and system, in seconds
// (the kernel counts it in clock ticks, 10 ms each).
double process_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  // The fields after the command name in parentheses, which may hold blanks.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string f;
  unsigned long long utime = 0, stime = 0;
  for (int k = 3; k <= 15 && fields >> f; ++k) {
    if (k == 14) utime = std::stoull(f);
    if (k == 15) stime = std::stoull(f);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int run(double seconds) {
  double spin_share = 0, passes = 0;
  spinning_loop(seconds, spin_share, passes);

  e2e::RunOptions options;
  options.files = {{"celest/UltPos", "5 30 0 45 10 20\r\n"}, {"celest/Stelle.txt", kCatalogue}};
  e2e::PtyRun run(options);
  if (!run.wait_for_text(4, "(1/2):? ")) {
    std::printf("no choice prompt on the screen\n");
    return 1;
  }
  run.send("2\r");
  run.wait_for_text(11, "Stella      Num Cos AR");
  run.send("\x1bOP");
  if (!run.wait_for_text(12, "Sirio") || !run.settle(200ms)) {
    std::printf("the browser does not show the first star\n");
    return 1;
  }
  const double cpu_start = process_cpu_seconds(run.pid());
  const auto wall_start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu = process_cpu_seconds(run.pid()) - cpu_start;
  const double wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
  run.send("\x1bOR");  // F3: the report, then the end
  run.wait_exit();
  const double idle_share = cpu / wall;

  std::printf("star browser with a star shown and no key pressed, %.0f s each\n", seconds);
  std::printf("  the loop spinning (baseline) : %7.2f%% of one core, %.0f passes per second\n",
              100 * spin_share, passes);
  std::printf(
      "  the program, idle            : %7.4f%% of one core (%.0f ms in %.1f s, counted"
      " in %.0f ms ticks)\n",
      100 * idle_share, 1000 * cpu, wall, 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK)));
  std::printf("  ratio spinning / idle        : %s\n",
              idle_share > 0 ? std::to_string(spin_share / idle_share).c_str() : "no time at all");
  std::printf("  goal under 1%% of one core    : %s\n", idle_share < 0.01 ? "met" : "not met");
  return 0;
}

}  // namespace
}  // namespace puntamov::bench

int main(int argc, char** argv) {
  double seconds = 10;
  if (argc > 2 && std::strcmp(argv[1], "--seconds") == 0) seconds = std::atof(argv[2]);
  return puntamov::bench::run(seconds > 0 ? seconds : 10);
}

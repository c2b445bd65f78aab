// Time from a key byte written into the pseudo-terminal to the screen showing it, for
// keystrokes typed one at a time at the choice prompt. Goal: under 5 ms at the median.
//
// Rounds of ten digits are typed into the line (columns 70 to 79 of the prompt's row), each timed
// until its glyph stands in its cell; Esc then clears the line and the next round waits
// for the cleared row, so a glyph left from an earlier round can never count.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace puntamov::bench {
namespace {

using Clock = std::chrono::steady_clock;
using e2e::PtyRun;

const std::string kChoice = "Vuoi Impostare una Coordinata a Mano o Scegliere una Stella? (1/2):? ";
constexpr int kKeystrokes = 200;
constexpr int kPerRound = 10;

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

int run() {
  e2e::RunOptions options;
  options.files = {{"celest/UltPos", "5 30 0 45 10 20\r\n"}};
  PtyRun run(options);
  if (!run.wait_for_text(kChoice) || !run.settle()) {
    std::printf("no choice prompt on the screen\n");
    return 1;
  }
  int row = 1;
  while (run.row(row).find(kChoice) == std::string::npos) ++row;
  const int first_col = static_cast<int>(e2e::utf8_length(kChoice)) + 1;
  std::vector<double> ms;
  const std::size_t bytes_before = run.bytes_received().size();
  for (int i = 0; i < kKeystrokes; ++i) {
    const int k = i % kPerRound;
    const char key = static_cast<char>('0' + k);
    const auto start = Clock::now();
    run.send(std::string(1, key));
    if (!run.wait_for(
            [&] { return run.glyph(row, first_col + k) == static_cast<char32_t>(key); })) {
      std::printf("keystroke %d never showed; the prompt row: |%s|\n", i, run.row(row).c_str());
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (k == kPerRound - 1) {
      run.send("\x1b");
      const bool cleared = run.wait_for([&] {
        for (int c = first_col; c < first_col + kPerRound; ++c)
          if (run.glyph(row, c) != 0 && run.glyph(row, c) != U' ') return false;
        return run.cursor() == e2e::Pos{row, first_col};
      });
      if (!cleared) {
        std::printf("Esc did not clear the line; the prompt row: |%s|\n", run.row(row).c_str());
        return 1;
      }
    }
  }
  const std::size_t bytes = run.bytes_received().size() - bytes_before;
  run.send("3\r");
  run.wait_exit();

  std::printf("keystroke to screen, %d keystrokes at the choice prompt\n", kKeystrokes);
  std::printf("  median          : %7.3f ms (goal under 5 ms)\n", percentile(ms, 0.5));
  std::printf("  95th percentile : %7.3f ms\n", percentile(ms, 0.95));
  std::printf("  worst           : %7.3f ms\n", *std::max_element(ms.begin(), ms.end()));
  std::printf("  bytes sent      : %7.1f per keystroke (Esc included)\n",
              static_cast<double>(bytes) / kKeystrokes);
  return 0;
}

}  // namespace
}  // namespace puntamov::bench

int main() { return puntamov::bench::run(); }

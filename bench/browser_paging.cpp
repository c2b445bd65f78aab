// Paging the star catalogue with F1 in a pseudo-terminal: the time from the F1 bytes
// written into the terminal to the new star line on row 12 (goal: under 5 ms at the
// median), and the bytes sent per page (goal: only the changed cells of row 12, under
// 128 bytes).
//
// Baselines from the same run: for the time, a character typed at the choice prompt
// until its echo shows, before the browser starts; for the bytes, a terminal that
// repaints row 12 whole, and one that repaints the whole screen, for each page.
//
//   bench_browser_paging           300 pages
//   bench_browser_paging --quick   60 pages (for CI)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace puntamov::bench {
namespace {

using Clock = std::chrono::steady_clock;
using e2e::PtyRun;

const std::string kChoice = "Vuoi Impostare una Coordinata a Mano o Scegliere una Stella? (1/2):? ";

// The sample catalogue's stars, numbered on through the catalogue.
const char* const kStars[] = {
    "Sirio       %03d CMa 0645089-1642 58 -1\r\n", "Canopo      %03d Car 0623571-5241 44-.7\r\n",
    "Arturo      %03d Boo 1415397+1910 56-.1\r\n", "Vega        %03d Lyr 1836562+3847 010.0\r\n",
    "Capella     %03d Aur 0516413+4559 530.1\r\n", "Rigel       %03d Ori 0514322-0812 060.1\r\n",
    "Procione    %03d CMi 0739182+0513 300.4\r\n", "Betelgeuse  %03d Ori 0555102+0724 250.5\r\n",
    "Altair      %03d Aql 1950470+0852 060.8\r\n", "Aldebaran   %03d Tau 0435552+1630 330.9\r\n",
};
constexpr int kStarCount = sizeof kStars / sizeof kStars[0];

std::string record(int n) {
  char line[64];
  std::snprintf(line, sizeof line, kStars[(n - 1) % kStarCount], n % 1000);
  return line;
}

// What row 12 shows for record n: its name and its number.
std::string shown(int n) { return record(n).substr(0, 15); }

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

// Bytes of a repaint of row r as it stands: the cursor placed, then every cell.
std::size_t row_repaint(const PtyRun& run, int r) {
  return std::strlen("\x1b[12;1H") + run.row(r).size();
}

int run(int pages) {
  std::string catalogue;
  for (int n = 1; n <= pages; ++n) catalogue += record(n);
  e2e::RunOptions options;
  options.files = {{"celest/UltPos", "5 30 0 45 10 20\r\n"}, {"celest/Stelle.txt", catalogue}};
  options.timeout = std::chrono::milliseconds(10000);
  PtyRun run(options);
  if (!run.wait_for_text(4, kChoice) || !run.settle()) {
    std::printf("no choice prompt on the screen\n");
    return 1;
  }

  // Baseline: characters typed at the choice prompt, each until its echo shows.
  const int first_col = static_cast<int>(e2e::utf8_length(kChoice)) + 1;
  std::vector<double> typed;
  for (int i = 0; i < 50; ++i) {
    const int k = i % 10;
    const char key = static_cast<char>('0' + k);
    const auto start = Clock::now();
    run.send(std::string(1, key));
    if (!run.wait_for([&] { return run.glyph(4, first_col + k) == static_cast<char32_t>(key); })) {
      std::printf("keystroke %d never showed\n", i);
      return 1;
    }
    typed.push_back(ms_since(start));
    if (k == 9) {
      run.send("\x1b");
      run.wait_for([&] { return run.cursor() == e2e::Pos{4, first_col}; });
    }
  }
  run.send("\x15");  // Ctrl-U: the line erased
  run.wait_for([&] { return run.cursor() == e2e::Pos{4, first_col}; });
  run.send("2\r");
  if (!run.wait_for_text(11, "Stella      Num Cos AR") || !run.settle()) {
    std::printf("no star browser\n");
    return 1;
  }

  std::vector<double> paged;
  std::vector<double> bytes;
  std::size_t row_bytes = 0, screen_bytes = 0;
  for (int n = 1; n <= pages; ++n) {
    const std::size_t before = run.byte_count();
    const auto start = Clock::now();
    run.send("\x1bOP");
    if (!run.wait_for([&] { return run.row(12).compare(0, 15, shown(n)) == 0; })) {
      std::printf("page %d never showed; row 12: |%s|\n", n, run.row(12).c_str());
      return 1;
    }
    paged.push_back(ms_since(start));
    run.settle(std::chrono::milliseconds(2));  // the rest of the frame, if it came in parts
    bytes.push_back(static_cast<double>(run.byte_count() - before));
    row_bytes += row_repaint(run, 12);
    for (int r = 1; r <= run.screen_rows(); ++r) screen_bytes += row_repaint(run, r);
  }
  run.send("\x1bOR");
  run.wait_exit();

  const double mean_bytes = [&] {
    double s = 0;
    for (double b : bytes) s += b;
    return s / static_cast<double>(bytes.size());
  }();
  std::printf("paging with F1, %d pages (and 50 characters typed at the choice prompt)\n", pages);
  std::printf("  F1 to the new star line: median %6.3f ms, 95th %6.3f ms, worst %6.3f ms"
              " (goal: median under 5 ms)\n",
              percentile(paged, 0.5), percentile(paged, 0.95),
              *std::max_element(paged.begin(), paged.end()));
  std::printf("  typed character to echo: median %6.3f ms, 95th %6.3f ms (baseline)\n",
              percentile(typed, 0.5), percentile(typed, 0.95));
  std::printf("  bytes per page         : mean %6.1f, most %4.0f (goal under 128)\n", mean_bytes,
              *std::max_element(bytes.begin(), bytes.end()));
  std::printf("  repaint of row 12      : mean %6.1f bytes per page\n",
              static_cast<double>(row_bytes) / pages);
  std::printf("  repaint of the screen  : mean %6.1f bytes per page\n",
              static_cast<double>(screen_bytes) / pages);
  std::printf("  goals met              : %s\n",
              percentile(paged, 0.5) < 5 && *std::max_element(bytes.begin(), bytes.end()) < 128
                  ? "yes"
                  : "no");
  return 0;
}

}  // namespace
}  // namespace puntamov::bench

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  return puntamov::bench::run(quick ? 60 : 300);
}

// Bytes for 100,000 redraws of an unchanged line through the screen model and the
// renderer, as the star browser does when it shows the same star on row 12 pass after
// pass. Goal: nothing at all after the first flush.
//
// Two baselines from the same run: a terminal that repaints every row the model marked
// changed, and one that repaints the whole 80x25 screen on every redraw.
#include <chrono>
#include <cstdio>
#include <string>

#include "bench/cp437_utf8.h"
#include "terminal/render.h"
#include "console/screen.h"

namespace puntamov::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRedraws = 100000;
// A catalogue line as the browser shows it.
const std::string kStarLine = "Prova       001 Ori 0530155 -1020 00 2.5";

void redraw(Screen& screen) {
  screen.set_cursor(12, 1);
  screen.put(kStarLine);
  screen.line_end();
}

std::size_t row_bytes(const Screen& screen, int r) {
  std::string out = "\x1b[" + std::to_string(r) + ";1H";
  for (int c = 1; c <= Screen::kCols; ++c) append_utf8(out, cp437_glyph(screen.cell(r, c).ch));
  return out.size();
}

int run() {
  Screen screen;
  Renderer renderer;
  std::string out;
  screen.clear();
  redraw(screen);
  renderer.frame(screen, out);
  const std::size_t first = out.size();

  out.clear();
  const auto start = Clock::now();
  for (int i = 0; i < kRedraws; ++i) {
    redraw(screen);
    renderer.frame(screen, out);
  }
  const double ns =
      std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kRedraws;
  const std::size_t after = out.size();

  // The baselines, on a screen of their own so that their change tracking is theirs.
  Screen base;
  base.clear();
  redraw(base);
  (void)base.take_dirty_rows();
  std::size_t rows_bytes = 0;
  std::size_t full_bytes = 0;
  for (int i = 0; i < kRedraws; ++i) {
    redraw(base);
    const std::uint32_t dirty = base.take_dirty_rows();
    for (int r = 1; r <= Screen::kRows; ++r)
      if (dirty & (1u << (r - 1))) rows_bytes += row_bytes(base, r);
    for (int r = 1; r <= Screen::kRows; ++r) full_bytes += row_bytes(base, r);
  }

  std::printf("%d redraws of an unchanged star line (row 12)\n", kRedraws);
  std::printf("  renderer, first flush      : %10zu bytes\n", first);
  std::printf("  renderer, after it         : %10zu bytes (goal 0), %.0f ns per redraw\n", after,
              ns);
  std::printf("  repaint the changed rows   : %10zu bytes\n", rows_bytes);
  std::printf("  repaint the whole screen   : %10zu bytes\n", full_bytes);
  if (after == 0)
    std::printf("  ratio whole screen / renderer: no bytes at all from the renderer\n");
  else
    std::printf("  ratio whole screen / renderer: %.1f\n",
                static_cast<double>(full_bytes) / static_cast<double>(after));
  std::printf("  goal met                   : %s\n", after == 0 ? "yes" : "no");
  return 0;
}

}  // namespace
}  // namespace puntamov::bench

int main() { return puntamov::bench::run(); }

// Bytes per frame against ncurses, and the time from the last key to the whole report.
//
// The program runs in an 80x25 pseudo-terminal (TERM=xterm-256color), one key at a
// time: the first screen, a whole manual-entry run, and the browser paged 50 times with
// F1 and left with F3. After each key the screen the terminal shows (every glyph, the
// cursor and whether it is shown) is taken as that key's frame. The baseline is this same
// binary started with --draw in a pseudo-terminal of its own: an ncursesw program that
// draws the very same frames (the whole grid into stdscr, the cursor placed and shown
// or hidden, one refresh() per frame, each on a key), so both are measured alike.
//
// The limit is this file's own calculation of the cheapest string for each frame from
// the one before it, over the moves every supported terminal has (CR, LF, BS, RI, the
// relative and absolute moves, rewriting the cells in between), an erase of a row's
// blank end, and scrolling rows 1 to 24 by any number of rows through a scroll region
// that is already set.
//
// Time: from the key that ends a run (the last Enter, F3) until the terminal shows the
// report's last line, the median of several runs of each, the program and ncurses
// alternating. --quick: fewer timed runs.
#include <curses.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace puntamov::bench {
namespace {

using e2e::Millis;
using e2e::Pos;
using e2e::PtyRun;
using e2e::RunOptions;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 25;
constexpr int kCols = 80;

const std::string kChoice = "Vuoi Impostare una Coordinata a Mano o Scegliere una Stella? (1/2):? ";
const std::string kF1 = "\x1bOP";
const std::string kF3 = "\x1bOR";
const std::string kReportEnd = "Passi in DEC";

// What the terminal shows: glyphs, the cursor, its visibility.
struct Shown {
  std::vector<std::u32string> rows;
  Pos cursor;
  bool visible = false;
  bool operator==(const Shown&) const = default;
};

struct Frame {
  std::string type;
  std::size_t bytes = 0;
  Shown shown;
};

struct Step {
  std::string type;
  std::string keys;
};

Shown shown_of(const PtyRun& run) {
  Shown s;
  for (int r = 1; r <= kRows; ++r) {
    std::u32string row;
    for (int c = 1; c <= kCols; ++c) {
      const char32_t g = run.glyph(r, c);
      row += g == 0 ? U' ' : g;
    }
    s.rows.push_back(row);
  }
  s.cursor = run.cursor();
  s.visible = run.cursor_visible();
  return s;
}

std::string catalogue(int n) {
  static const char* const kStars[] = {
      "Sirio       %03d CMa 0645089-1642 58 -1\r\n", "Canopo      %03d Car 0623571-5241 44-.7\r\n",
      "Arturo      %03d Boo 1415397+1910 56-.1\r\n", "Vega        %03d Lyr 1836562+3847 010.0\r\n",
      "Capella     %03d Aur 0516413+4559 530.1\r\n", "Rigel       %03d Ori 0514322-0812 060.1\r\n",
      "Procione    %03d CMi 0739182+0513 300.4\r\n", "Betelgeuse  %03d Ori 0555102+0724 250.5\r\n",
  };
  std::string out;
  for (int i = 1; i <= n; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, kStars[(i - 1) % 8], i % 1000);
    out += line;
  }
  return out;
}

RunOptions program_options() {
  RunOptions o;
  o.files = {{"celest/UltPos", "5 30 0 45 10 20\r\n"}, {"celest/Stelle.txt", catalogue(60)}};
  o.env = {"TERM=xterm-256color"};
  return o;
}

std::vector<Step> manual_steps() {
  std::vector<Step> steps;
  steps.push_back({"typed character", "1"});
  steps.push_back({"Enter", "\r"});
  for (const std::string line : {"6,45,30", "20,0,0"}) {
    for (char c : line) steps.push_back({"typed character", std::string(1, c)});
    steps.push_back({line == "20,0,0" ? "report" : "Enter", "\r"});
  }
  return steps;
}

std::vector<Step> browser_steps() {
  std::vector<Step> steps = {{"typed character", "2"}, {"Enter", "\r"}};
  for (int i = 0; i < 50; ++i) steps.push_back({"page", kF1});
  steps.push_back({"report", kF3});
  return steps;
}

// Waits for the frame of a key: output came and then stopped.
void settle(PtyRun& run, std::size_t before) {
  run.wait_for([&] { return run.byte_count() > before; }, Millis{2000});
  run.settle(Millis{40}, Millis{5000});
}

// The program through its steps; frame 0 is the first screen.
std::vector<Frame> program_frames(const std::vector<Step>& steps) {
  PtyRun run(program_options());
  std::vector<Frame> frames;
  run.wait_for_text(4, kChoice);
  run.wait_for([&] { return run.cursor_visible(); });
  run.settle(Millis{40});
  frames.push_back({"first screen", run.byte_count(), shown_of(run)});
  for (const Step& s : steps) {
    const std::size_t before = run.byte_count();
    run.send(s.keys);
    if (s.type == "report") {
      run.wait_for_text(kReportEnd);
      run.wait_exit();
    } else {
      settle(run, before);
    }
    std::size_t end = run.byte_count();
    if (s.type == "report") {
      // The run ends with the report: giving the terminal back (which starts with the
      // scroll region's reset) is not part of the frame, as ncurses' endwin is not.
      const std::size_t leave = run.bytes_received().rfind("\x1b[r");
      if (leave != std::string::npos && leave >= before) end = leave;
    }
    frames.push_back({s.type, end - before, shown_of(run)});
  }
  return frames;
}

// ---------------------------------------------------------------------------------
// The ncurses side: this binary with --draw FILE, in a pseudo-terminal of its own.

void write_frames(const std::string& path, const std::vector<Frame>& frames) {
  std::ofstream out(path, std::ios::binary);
  for (const Frame& f : frames) {
    out << f.shown.cursor.row << ' ' << f.shown.cursor.col << ' ' << f.shown.visible << '\n';
    for (const auto& row : f.shown.rows) {
      for (char32_t g : row) out << static_cast<std::uint32_t>(g) << ' ';
      out << '\n';
    }
  }
}

int draw_main(const char* path) {
  std::setlocale(LC_ALL, "C.UTF-8");
  std::ifstream in(path);
  std::vector<Shown> frames;
  for (;;) {
    Shown s;
    if (!(in >> s.cursor.row >> s.cursor.col >> s.visible)) break;
    for (int r = 0; r < kRows; ++r) {
      std::u32string row;
      for (int c = 0; c < kCols; ++c) {
        std::uint32_t g = 0;
        in >> g;
        row += static_cast<char32_t>(g);
      }
      s.rows.push_back(row);
    }
    frames.push_back(s);
  }
  initscr();
  raw();
  noecho();
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (i > 0) getch();  // each frame after the first on a key, as the program's
    const Shown& s = frames[i];
    for (int r = 0; r < kRows; ++r) {
      std::vector<cchar_t> cells(kCols);
      for (int c = 0; c < kCols; ++c) {
        wchar_t w[2] = {static_cast<wchar_t>(s.rows[r][c]), 0};
        setcchar(&cells[c], w, A_NORMAL, 0, nullptr);
      }
      mvadd_wchnstr(r, 0, cells.data(), kCols);
    }
    curs_set(s.visible ? 1 : 0);
    move(s.cursor.row - 1, s.cursor.col - 1);
    refresh();
  }
  getch();
  endwin();
  return 0;
}

std::string self_path() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

// ncurses drawing `frames`; returns the bytes of each.
std::vector<Frame> ncurses_frames(const std::vector<Frame>& frames, const std::string& path) {
  RunOptions o;
  o.argv = {self_path(), "--draw", path};
  o.env = {"TERM=xterm-256color"};
  PtyRun run(o);
  std::vector<Frame> out;
  run.wait_for([&] { return run.byte_count() > 0; });
  run.settle(Millis{40});
  out.push_back({frames[0].type, run.byte_count(), shown_of(run)});
  for (std::size_t i = 1; i < frames.size(); ++i) {
    const std::size_t before = run.byte_count();
    run.send("k");
    settle(run, before);
    out.push_back({frames[i].type, run.byte_count() - before, shown_of(run)});
  }
  run.send("k");
  run.wait_exit();
  return out;
}

// ---------------------------------------------------------------------------------
// The limit: the cheapest string for a frame from the one before it.

std::size_t utf8_len(char32_t g) { return g < 0x80 ? 1 : g < 0x800 ? 2 : 3; }
std::size_t digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// The cheapest move from (r, c) to (R, C); c == 0: column not known. `row` is the target
// row as the terminal shows it (for rewriting the cells in between).
std::size_t move_cost(int r, int c, int R, int C, const std::u32string& row) {
  if (r == R && c == C) return 0;
  std::size_t best = 3 + digits(R) + (C > 1 ? 1 + digits(C) : 0);  // CUP
  std::size_t v = 0;
  if (R > r)
    v = std::min<std::size_t>(R <= 24 ? static_cast<std::size_t>(R - r) : 99,
                              3 + (R - r > 1 ? digits(R - r) : 0));
  if (R < r) v = r - R == 1 ? 2 : 3 + digits(r - R);
  if (R != r) v = std::min(v, 3 + digits(R));  // VPA
  std::size_t h = 0;
  if (C != c) {
    h = C == 1 ? 1 : 3 + digits(C);  // CR, CHA
    if (c > C) h = std::min(h, std::min<std::size_t>(c - C, 3 + (c - C > 1 ? digits(c - C) : 0)));
    if (c > 0 && c < C) {
      h = std::min(h, 3 + (C - c > 1 ? digits(C - c) : 0));
      std::size_t cells = 0;
      for (int k = c; k < C; ++k) cells += utf8_len(row[k - 1]);
      h = std::min(h, cells);
    }
  }
  return std::min(best, v + h);
}

// The cost of bringing `have` to `want` with the cursor at (r, c), and where it ends.
std::size_t paint(std::vector<std::u32string> have, const Shown& want, int r, int c) {
  std::size_t cost = 0;
  for (int R = 1; R <= kRows; ++R) {
    const auto& h = have[R - 1];
    const auto& w = want.rows[R - 1];
    int tail = kCols;
    while (tail > 0 && w[tail - 1] == U' ') --tail;
    // Two ways to end the row: every changed cell, or one erase from the first changed
    // cell of the blank end; the cheaper one counts.
    auto run_row = [&](int from, int to, int& cr, int& cc) {
      std::size_t n = 0;
      for (int C = from; C <= to; ++C) {
        if (h[C - 1] == w[C - 1]) continue;
        n += move_cost(cr, cc, R, C, h) + utf8_len(w[C - 1]);
        cr = R;
        cc = C < kCols ? C + 1 : 0;
      }
      return n;
    };
    int r1 = r, c1 = c;
    const std::size_t all = run_row(1, kCols, r1, c1);
    int erase_at = tail + 1;
    while (erase_at <= kCols && h[erase_at - 1] == w[erase_at - 1]) ++erase_at;
    if (erase_at <= kCols) {
      int r2 = r, c2 = c;
      std::size_t er = run_row(1, erase_at - 1, r2, c2);
      er += move_cost(r2, c2, R, erase_at, h) + 3;
      if (er < all) {
        cost += er;
        r = R;
        c = erase_at;
        continue;
      }
    }
    cost += all;
    r = r1;
    c = c1;
  }
  if (want.visible)
    cost += move_cost(r, c, want.cursor.row, want.cursor.col, have[want.cursor.row - 1]);
  return cost;
}

std::size_t limit(const Shown& before, const Shown& after) {
  std::size_t best = paint(before.rows, after, before.cursor.row, before.cursor.col);
  for (int k = 1; k < 24; ++k) {
    std::vector<std::u32string> moved = before.rows;
    std::rotate(moved.begin(), moved.begin() + k, moved.begin() + 24);
    for (int r = 24 - k; r < 24; ++r) moved[r] = std::u32string(kCols, U' ');
    // The cursor to row 24 and k line feeds.
    const std::size_t scroll =
        move_cost(before.cursor.row, before.cursor.col, 24, before.cursor.col, before.rows[23]) + k;
    best = std::min(best, scroll + paint(moved, after, 24, before.cursor.col));
  }
  if (before.visible != after.visible) best += 6;
  return best;
}

// ---------------------------------------------------------------------------------
// Time from the last key to the report.

double report_ms(RunOptions o, const std::vector<Step>& steps) {
  PtyRun run(std::move(o));
  run.wait_for([&] { return run.byte_count() > 0; });
  run.settle(Millis{40});
  for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
    const std::size_t before = run.byte_count();
    run.send(steps[i].keys);
    settle(run, before);
  }
  const auto t0 = Clock::now();
  run.send(steps.back().keys);
  run.wait_for_text(kReportEnd);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  try {
    run.send("k");  // the ncurses baseline waits for a key to end; the program has ended
  } catch (const std::runtime_error&) {
  }
  run.wait_exit(Millis{2000});
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

struct Scenario {
  std::string name;
  std::vector<Step> steps;
};

int run(bool quick) {
  char dir[] = "/tmp/puntamov-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return 1;
  bool same = true;
  std::map<std::string, std::array<std::size_t, 4>> by_type;  // bytes: ours, ncurses, limit, n
  std::printf(
      "bytes per scenario, 80x25, TERM=xterm-256color (first screen: with taking "
      "the terminal over)\n");
  std::printf("  %-34s %9s %9s %9s %8s %8s\n", "scenario", "puntamov", "ncurses", "limit", "p/ncur",
              "p/limit");
  double times[2][2] = {};
  const Scenario scenarios[] = {{"whole manual run", manual_steps()},
                                {"browser: 50 x F1 then F3", browser_steps()}};
  for (const Scenario& sc : scenarios) {
    const std::vector<Frame> ours = program_frames(sc.steps);
    const std::string path = std::string(dir) + "/frames";
    write_frames(path, ours);
    const std::vector<Frame> theirs = ncurses_frames(ours, path);
    std::size_t a = 0, b = 0, l = 0;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      if (i >= theirs.size() || !(theirs[i].shown.rows == ours[i].shown.rows)) same = false;
      const std::size_t lim = i == 0 ? 0 : limit(ours[i - 1].shown, ours[i].shown);
      if (i == 0) {
        if (&sc == &scenarios[0])
          std::printf("  %-34s %9zu %9zu %9s %8.2f\n", "first screen", ours[0].bytes,
                      theirs[0].bytes, "-",
                      static_cast<double>(ours[0].bytes) / static_cast<double>(theirs[0].bytes));
        continue;  // the scenarios count from the first screen on
      }
      a += ours[i].bytes;
      b += theirs[i].bytes;
      l += lim;
      auto& t = by_type[ours[i].type];
      t[0] += ours[i].bytes;
      t[1] += theirs[i].bytes;
      t[2] += lim;
      t[3] += 1;
    }
    std::printf("  %-34s %9zu %9zu %9zu %8.2f %8.2f\n", (sc.name + ", frames only").c_str(), a, b,
                l, static_cast<double>(a) / static_cast<double>(b),
                static_cast<double>(a) / static_cast<double>(l));
  }
  std::printf("bytes per frame, mean by type\n");
  for (const auto& [type, t] : by_type) {
    const double n = static_cast<double>(t[3]);
    std::printf("  %-34s %9.1f %9.1f %9.1f %8.2f   (%zu frames)\n", type.c_str(),
                static_cast<double>(t[0]) / n, static_cast<double>(t[1]) / n,
                static_cast<double>(t[2]) / n,
                static_cast<double>(t[0]) / static_cast<double>(t[1]), t[3]);
  }

  // Times: the program and ncurses alternate, so that a loaded machine weighs on both.
  const int reps = quick ? 3 : 9;
  for (int s = 0; s < 2; ++s) {
    const std::vector<Frame> ours = program_frames(scenarios[s].steps);
    const std::string path = std::string(dir) + "/frames";
    write_frames(path, ours);
    std::vector<double> p, n;
    for (int i = 0; i < reps; ++i) {
      p.push_back(report_ms(program_options(), scenarios[s].steps));
      RunOptions o;
      o.argv = {self_path(), "--draw", path};
      o.env = {"TERM=xterm-256color"};
      std::vector<Step> keys(ours.size() - 1, Step{"", "k"});
      n.push_back(report_ms(o, keys));
    }
    times[s][0] = median(p);
    times[s][1] = median(n);
  }
  std::printf("from the last key to the report's last line, median of %d runs\n", reps);
  const char* const names[] = {"last Enter of a manual run", "F3 in the browser"};
  for (int s = 0; s < 2; ++s)
    std::printf("  %-34s %7.2f ms %7.2f ms (ncurses) %8.2f\n", names[s], times[s][0], times[s][1],
                times[s][0] / times[s][1]);
  std::printf("  ncurses drew the program's screens: %s\n", same ? "yes" : "NO");
  std::remove((std::string(dir) + "/frames").c_str());
  ::rmdir(dir);
  return same ? 0 : 1;
}

}  // namespace
}  // namespace puntamov::bench

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--draw") == 0) return puntamov::bench::draw_main(argv[2]);
  const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
  return puntamov::bench::run(quick);
}

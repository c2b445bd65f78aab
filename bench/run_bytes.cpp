// Bytes sent to the terminal for a whole run with manual entry, against a naive terminal
// that repaints all 80x25 cells after every change.
//
// The real program runs in a pseudo-terminal and the bytes it writes are counted. The
// baseline replays the same run (the same print statements and the same keystrokes, in
// order) through the screen model and charges one full frame for every step that changed
// the screen: cursor home, 25 rows of 80 glyphs in UTF-8, and the cursor placement. Both
// runs must end with the same screen, which is checked and printed.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bench/cp437_utf8.h"
#include "console/screen.h"
#include "tests/e2e/harness.h"

namespace puntamov::bench {
namespace {

using e2e::PtyRun;
using e2e::RunOptions;

const std::string kChoice = "Vuoi Impostare una Coordinata a Mano o Scegliere una Stella? (1/2):? ";
const std::string kPromptAr = "2 Posizione Finale  AR  - Coordinate -> Ore , Minuti , Secondi : ? ";
const std::string kPromptDec =
    "2 Posizione Finale  DEC - Coordinate -> Ore , Minuti , Secondi : ? ";

// The print statements of the run, as the screen shows them, "" for an empty line.
const std::vector<std::string> kPositionLines = {
    "Ultima Posizione Memorizzata AR :  5       30            0",
    "Ultima Posizione Memorizzata DEC:  45      10            20",
    "",
};
const std::vector<std::string> kCurrentLines = {
    "1 Posizione Attuale AR -  Coordinate -> Ore , Minuti , Secondi :  5 , 30 , 0 ",
    "1 Posizione Attuale DEC - Coordinate -> Ore , Minuti , Secondi :  45 , 10 , 20 ",
    "",
};
const std::vector<std::string> kReportLines = {
    "",
    "P.Iniziale Exp. in Secondi AR:  19800 ",
    "P.Iniziale Exp. in Secondi DEC: 162620 ",
    "P.Finale   Exp. in Secondi AR : 24330 ",
    "P.Finale   Exp. in Secondi DEC: 72000 ",
    "",
    "Sposta in Avanti   Telescopio in AR  di :  4530  Secondi",
    "Sposta in Indietro Telescopio in DEC di :  90620  Secondi",
    "Pari a: Ore:  1  Minuti:  15  Secondi:  30 ",
    "Pari a: Ore:  25  Minuti:  10  Secondi:  20 ",
    "",
    "Cio\x8a :  10251  Passi in AR",
    "Cio\x8a :  205078  Passi in DEC",
    "Fine ",
};

std::string frame_of(const Screen& screen) {
  std::string out = "\x1b[H";
  for (int r = 1; r <= Screen::kRows; ++r) {
    for (int c = 1; c <= Screen::kCols; ++c) append_utf8(out, cp437_glyph(screen.cell(r, c).ch));
    if (r < Screen::kRows) out += "\r\n";
  }
  const int col = screen.column() > Screen::kCols ? Screen::kCols : screen.column();
  out += "\x1b[" + std::to_string(screen.row()) + ";" + std::to_string(col) + "H";
  return out;
}

struct Baseline {
  Screen screen;
  std::uint64_t seen = 0;
  std::size_t frames = 0;
  std::size_t bytes = 0;

  void step() {
    if (screen.version() == seen) return;
    seen = screen.version();
    ++frames;
    bytes += frame_of(screen).size();
  }
  void lines(const std::vector<std::string>& texts) {
    for (const auto& t : texts) {
      screen.put(t);
      screen.line_end();
      step();
    }
  }
  void typed_line(const std::string& prompt, const std::string& keys) {
    screen.put(prompt);
    step();
    for (char k : keys) {
      screen.put(static_cast<std::uint8_t>(k));
      step();
    }
    screen.line_end();
    step();
  }
};

Baseline naive_run() {
  Baseline b;
  b.screen.clear();
  b.step();
  b.lines(kPositionLines);
  b.typed_line(kChoice, "1");
  b.lines(kCurrentLines);
  b.typed_line(kPromptAr, "6,45,30");
  b.typed_line(kPromptDec, "20,0,0");
  b.lines(kReportLines);
  return b;
}

std::string utf8_row(const Screen& screen, int r) {
  std::string out;
  for (int c = 1; c <= Screen::kCols; ++c) append_utf8(out, cp437_glyph(screen.cell(r, c).ch));
  return out;
}

int run() {
  RunOptions options;
  options.files = {{"celest/UltPos", "5 30 0 45 10 20\r\n"}};
  PtyRun run(options);
  bool ok = run.wait_for_text(4, kChoice);
  if (ok) {
    run.send("1\r");
    ok = run.wait_for_text(8, kPromptAr);
  }
  if (ok) {
    run.send("6,45,30\r");
    ok = run.wait_for_text(9, kPromptDec);
  }
  if (ok) run.send("20,0,0\r");
  const e2e::ExitStatus status = run.wait_exit();
  if (!ok || status != e2e::ExitStatus::exited(0)) {
    std::printf("the run did not go through (%s); the screen:\n", ok ? "bad exit" : "stuck");
    for (const auto& r : run.rows()) std::printf("  |%s|\n", r.c_str());
    return 1;
  }

  const Baseline naive = naive_run();
  bool same = true;
  for (int r = 1; r <= Screen::kRows; ++r) same = same && run.row(r) == utf8_row(naive.screen, r);

  const std::size_t real = run.bytes_received().size();
  std::printf("whole manual-entry run, bytes sent to the terminal\n");
  std::printf("  puntamov renderer            : %8zu bytes\n", real);
  std::printf("  full repaint on every change : %8zu bytes (%zu frames of %zu bytes or more)\n",
              naive.bytes, naive.frames, frame_of(Screen{}).size());
  std::printf("  ratio full / renderer        : %8.1f\n",
              static_cast<double>(naive.bytes) / static_cast<double>(real));
  std::printf("  final screens the same       : %s\n", same ? "yes" : "NO");
  return same ? 0 : 1;
}

}  // namespace
}  // namespace puntamov::bench

int main() { return puntamov::bench::run(); }

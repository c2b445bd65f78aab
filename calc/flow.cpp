// The program's flow: the screen is cleared, the last stored position shown, and the
// operator chooses between typing the target (1) and picking a star (2).
#include "calc/program.h"
#include "console/boundary.h"
#include "console/line_input.h"
#include "console/print.h"
#include "errors/ending.h"

namespace puntamov {

namespace {

using enum ItemEnd;

// Manual entry: the current position on two lines, then the target typed in two lines.
[[noreturn]] void manual_entry() {
  Program& g = program();
  const SkyPosition& c = g.current;
  statement(); print_text("1 Posizione Attuale AR -  Coordinate -> Ore , Minuti , Secondi : ", Adjacent);
               print_number(c.ar_h, Adjacent); print_text(",", Adjacent);
               print_number(c.ar_m, Adjacent); print_text(",", Adjacent);
               print_number(c.ar_s, NewLine);
  statement(); print_text("1 Posizione Attuale DEC - Coordinate -> Ore , Minuti , Secondi : ", Adjacent);
               print_number(c.dec_d, Adjacent); print_text(",", Adjacent);
               print_number(c.dec_m, Adjacent); print_text(",", Adjacent);
               print_number(c.dec_s, NewLine);
  statement(); print_text("", NewLine);
  statement(); input_numbers("2 Posizione Finale  AR  - Coordinate -> Ore , Minuti , Secondi : ",
                             {&g.target.ar_h, &g.target.ar_m, &g.target.ar_s});
  statement(); input_numbers("2 Posizione Finale  DEC - Coordinate -> Ore , Minuti , Secondi : ",
                             {&g.target.dec_d, &g.target.dec_m, &g.target.dec_s});
  move_report();
}

}  // namespace

[[noreturn]] void program_body() {
  Program& g = program();
  statement(); clear_screen();
  statement(); call_subroutine(load_last_position);
  statement(); input_numbers("Vuoi Impostare una Coordinata a Mano o Scegliere una Stella? (1/2):",
                             {&g.choice});
  statement(); if (g.choice == 1) manual_entry();
  statement(); if (g.choice == 2) star_browser();
  statement(); end_program();
}

}  // namespace puntamov

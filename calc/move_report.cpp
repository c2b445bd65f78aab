// The move report: both positions in seconds, the direction and size of each axis's
// move, the moves in hours, minutes and seconds, and the motor steps; then the target
// is stored for the next run and the program ends.
#include "calc/arith.h"
#include "calc/program.h"
#include "console/boundary.h"
#include "console/print.h"
#include "errors/ending.h"

namespace puntamov {

namespace {

constexpr Ext kSecondsPerHour = 3600;
constexpr Ext kSecondsPerMinute = 60;
constexpr Ext kStepsPerHour = 8147;  // motor steps per 3600 seconds of move, both axes

using enum ItemEnd;

// Seconds of an angle given as hours (or degrees), minutes and seconds: the two
// products are stored (rounded) before the sum, which is rounded once.
float to_seconds(float a, float b, float c) {
  Program& g = program();
  statement(); g.p = store(Ext(a) * kSecondsPerHour);
  statement(); g.q = store(Ext(b) * kSecondsPerMinute);
  statement(); return store((Ext(g.p) + Ext(g.q)) + Ext(c));
}

void split_hms(float d, Hms& x) {
  statement(); x.h = store(integer_part(Ext(d) / kSecondsPerHour));
  statement(); x.t = store(Ext(x.h) * kSecondsPerHour);
  statement(); x.r = store(Ext(d) - Ext(x.t));
  statement(); x.m = store(integer_part(Ext(x.r) / kSecondsPerMinute));
  statement(); x.u = store(Ext(x.m) * kSecondsPerMinute);
  statement(); x.s = store(Ext(x.r) - Ext(x.u));
}

// The product and the quotient stay in extended precision; only the whole number is
// stored. (A product rounded first would lose a step on an 11-hour move.)
float motor_steps(float d) { return store(integer_part((kStepsPerHour * Ext(d)) / kSecondsPerHour)); }

void print_split(const Hms& x) {
  print_text("Pari a: Ore: ", Adjacent);
  print_number(x.h, Adjacent);
  print_text(" Minuti: ", Adjacent);
  print_number(x.m, Adjacent);
  print_text(" Secondi: ", Adjacent);
  print_number(x.s, NewLine);
}

void print_move(const char* label, float move) {
  print_text(label, Adjacent);
  print_number(move, Adjacent);
  print_text(" Secondi", NewLine);
}

}  // namespace

void print_move_report() {
  Program& g = program();
  const SkyPosition& c = g.current;
  const SkyPosition& t = g.target;

  g.current_ar_seconds = to_seconds(c.ar_h, c.ar_m, c.ar_s);
  g.current_dec_seconds = to_seconds(c.dec_d, c.dec_m, c.dec_s);
  g.target_ar_seconds = to_seconds(t.ar_h, t.ar_m, t.ar_s);
  g.target_dec_seconds = to_seconds(t.dec_d, t.dec_m, t.dec_s);

  statement(); print_text("", NewLine);
  statement(); print_text("P.Iniziale Exp. in Secondi AR: ", Adjacent);
               print_number(g.current_ar_seconds, NewLine);
  statement(); print_text("P.Iniziale Exp. in Secondi DEC:", Adjacent);
               print_number(g.current_dec_seconds, NewLine);
  statement(); print_text("P.Finale   Exp. in Secondi AR :", Adjacent);
               print_number(g.target_ar_seconds, NewLine);
  statement(); print_text("P.Finale   Exp. in Secondi DEC:", Adjacent);
               print_number(g.target_dec_seconds, NewLine);
  statement(); print_text("", NewLine);

  // "Indietro" when the target value is smaller, "Avanti" when it is larger; equal
  // values print no line and leave the move at 0.
  statement(); if (g.current_ar_seconds > g.target_ar_seconds) {
    statement(); g.ar_move = store(Ext(g.current_ar_seconds) - Ext(g.target_ar_seconds));
    statement(); print_move("Sposta in Indietro Telescopio in AR  di : ", g.ar_move);
  }
  statement(); if (g.current_ar_seconds < g.target_ar_seconds) {
    statement(); g.ar_move = store(Ext(g.target_ar_seconds) - Ext(g.current_ar_seconds));
    statement(); print_move("Sposta in Avanti   Telescopio in AR  di : ", g.ar_move);
  }
  statement(); if (g.current_dec_seconds > g.target_dec_seconds) {
    statement(); g.dec_move = store(Ext(g.current_dec_seconds) - Ext(g.target_dec_seconds));
    statement(); print_move("Sposta in Indietro Telescopio in DEC di : ", g.dec_move);
  }
  statement(); if (g.current_dec_seconds < g.target_dec_seconds) {
    statement(); g.dec_move = store(Ext(g.target_dec_seconds) - Ext(g.current_dec_seconds));
    statement(); print_move("Sposta in Avanti   Telescopio in DEC di : ", g.dec_move);
  }

  split_hms(g.ar_move, g.ar_split);
  split_hms(g.dec_move, g.dec_split);
  statement(); print_split(g.ar_split);
  statement(); print_split(g.dec_split);
  statement(); print_text("", NewLine);

  statement(); g.step_count = motor_steps(g.ar_move);
  statement(); print_text("Cio\x8a : ", Adjacent);
               print_number(g.step_count, Adjacent);
               print_text(" Passi in AR", NewLine);
  statement(); g.step_count = motor_steps(g.dec_move);
  statement(); print_text("Cio\x8a : ", Adjacent);
               print_number(g.step_count, Adjacent);
               print_text(" Passi in DEC", NewLine);
}

void move_report() {
  print_move_report();
  statement(); call_subroutine(store_target);
  statement(); print_text("Fine ", NewLine);
  statement(); end_program();
}

}  // namespace puntamov

// The last-position file: where the telescope was left pointing at the end of the last
// run. It is read at start as the current position and rewritten with the target at
// the end of the move report, as one line of six numbers in 14-column zones.
#include "calc/program.h"
#include "console/boundary.h"
#include "console/print.h"
#include "files/channels.h"

namespace puntamov {

namespace {
using enum ItemEnd;
}  // namespace

// clang-format off
void load_last_position() {
  SkyPosition& c = program().current;
  statement(); open_file(kLastPositionPath, 1, kNoRecordLength, Mode::Input);
  statement(); input_from_channel(1, {&c.ar_h, &c.ar_m, &c.ar_s, &c.dec_d, &c.dec_m, &c.dec_s});
  statement(); move_cursor(1, 1);
  statement(); print_text("Ultima Posizione Memorizzata AR : ", Adjacent);
               print_number(c.ar_h, NextZone);
               print_number(c.ar_m, NextZone);
               print_number(c.ar_s, NextZone);
  statement(); move_cursor(2, 1);
  statement(); print_text("Ultima Posizione Memorizzata DEC: ", Adjacent);
               print_number(c.dec_d, NextZone);
               print_number(c.dec_m, NextZone);
               print_number(c.dec_s, NewLine);
  statement(); print_text("", NewLine);
  statement(); close_all();
}

// The store keeps the old line until the new one is safely on disk (see channels.h):
// a failure here never leaves the operator without the telescope's position.
void store_target() {
  const SkyPosition& t = program().target;
  statement(); open_file(kLastPositionPath, 1, kNoRecordLength, Mode::Output);
  statement(); print_to_channel(1, [&] {
                 print_number(t.ar_h, NextZone);
                 print_number(t.ar_m, NextZone);
                 print_number(t.ar_s, NextZone);
                 print_number(t.dec_d, NextZone);
                 print_number(t.dec_m, NextZone);
                 print_number(t.dec_s, NewLine);
               });
  statement(); close_all();
}
// clang-format on

}  // namespace puntamov

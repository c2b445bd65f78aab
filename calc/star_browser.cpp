// The star browser: the operator pages through the star catalogue with F1 (next) and F2
// (previous) and confirms the star on row 12 with F3, which runs the move report for it.
// The loop never reads the keyboard; the three keys are trapped and their handlers run
// between two statements of whatever is running. Paging past the last record ends the
// loop, and the browser's second opening of the catalogue ends the run with error 55:
// the only way out without storing a target.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "calc/arith.h"
#include "calc/program.h"
#include "console/boundary.h"
#include "console/console.h"
#include "console/key_trap.h"
#include "console/print.h"
#include "files/channels.h"

namespace puntamov {

namespace {

using A = ItemEnd;

constexpr int kCatalogue = 2;          // the channel of the catalogue
constexpr int kRecordLength = 40;      // a catalogue line of 38 characters, CR and LF
constexpr int kFieldWidth = 39;        // the field text: bytes 1 to 39 of the record
constexpr int kStarRow = 12;

// clang-format off
void next_record() {
  Program& g = program();
  statement(); g.record_cursor = store(Ext(g.record_cursor) + 1);
  statement(); read_record(kCatalogue, record_number_of(g.record_cursor));
  statement(); return_from_subroutine();
}

void previous_record() {
  Program& g = program();
  statement(); if (g.record_cursor <= 1) { return_from_subroutine(); return; }
  statement(); g.record_cursor = store(Ext(g.record_cursor) - 1);
  statement(); read_record(kCatalogue, record_number_of(g.record_cursor));
  statement(); return_from_subroutine();
}
// clang-format on

// Everything a pass of the loop can change when no handler runs in it: the star line on
// row 12 and the cursor after it, and the target position. With the record in the
// buffer and the count of started handlers, two equal snapshots around a pass mean that
// the next pass would do exactly the same again.
struct PassState {
  std::array<char, kFieldWidth> record{};
  std::array<char, Screen::kCols> star_row{};
  int row = 0, column = 0;
  std::array<unsigned char, sizeof(SkyPosition)> target{};
  std::uint64_t handlers = 0;

  bool operator==(const PassState&) const = default;
};

PassState pass_state() {
  const Program& g = program();
  PassState s;
  std::memcpy(s.record.data(), g.field_text.data(), std::min(g.field_text.size(), s.record.size()));
  const std::string_view row = screen().row_text(kStarRow);
  std::memcpy(s.star_row.data(), row.data(), s.star_row.size());
  s.row = screen().row();
  s.column = screen().column();
  std::memcpy(s.target.data(), &g.target, sizeof g.target);
  s.handlers = handlers_started();
  return s;
}

}  // namespace

// clang-format off
void star_browser() {
  Program& g = program();
  statement(); print_text("Scegliere Stella da Elenco:", A::NewLine);
  statement(); print_text("", A::NewLine);
  statement(); print_text("Premere F1 -> Avanti", A::NewLine);
  statement(); print_text("Premere F2 -> Indietro", A::NewLine);
  statement(); print_text("Premere F3 -> Conferma", A::NewLine);
  statement(); print_text("", A::NewLine);
  statement(); print_text("Stella      Num Cos AR       Dec     Mag", A::NewLine);
  statement(); arm_key(1);
  statement(); arm_key(2);
  statement(); arm_key(3);
  statement(); open_file(kCataloguePath, kCatalogue, kRecordLength, Mode::Random);
  statement(); map_record_field(kCatalogue, kFieldWidth, g.field_text);
  for (;;) {
    const PassState before = pass_state();
    statement(); if (at_end_of_file(kCatalogue) == -1) break;
    statement(); bind_key(1, next_record);
    statement(); bind_key(2, previous_record);
    statement(); bind_key(3, move_report);
    statement(); move_cursor(kStarRow, 1);
    statement(); call_subroutine(parse_star_record);
    // The loop has no delay: it shows the record again and again until a handler reads
    // another or ends the run. A pass that changed nothing would be repeated unchanged
    // until a key is latched, so the program sleeps until then instead of spinning.
    if (pass_state() == before && no_key_events()) wait_for_activity();
  }
  statement(); print_text("Fine File:", A::NewLine);
  statement(); call_subroutine(star_browser);
  std::abort();  // the restarted browser never returns: it ends the run
}
// clang-format on

}  // namespace puntamov

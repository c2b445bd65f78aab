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
#include "calc/star_record_layout.h"
#include "console/boundary.h"
#include "console/console.h"
#include "console/key_trap.h"
#include "console/print.h"
#include "files/channels.h"

namespace puntamov {

namespace {

using enum ItemEnd;

constexpr int kCatalogue = 2;  // the channel of the catalogue
// The catalogue's record and the part of it bound to the field text, as the parser reads
// them and the catalogue tool writes them.
constexpr int kRecordLength = static_cast<int>(star_record::kRecordLength);
constexpr int kFieldWidth = static_cast<int>(star_record::kFieldWidth);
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

// Everything a pass of the loop can change: the screen (the star line goes to row 12,
// but the control bytes of a record can move, clear or scroll), the target position,
// the record in the buffer (by a handler's read), and the count of started handlers.
// Two equal snapshots around a pass mean that the next pass would do exactly the same
// again. (A beep of a record's bell byte is not part of the screen: it sounds on the
// passes that show a new record, not for as long as the record stays shown.)
struct PassState {
  std::array<std::array<char, Screen::kCols>, Screen::kRows> rows{};
  int row = 0, column = 0;
  std::array<unsigned char, sizeof(SkyPosition)> target{};
  std::array<char, kFieldWidth> record{};
  std::uint64_t handlers = 0;

  bool operator==(const PassState&) const = default;
};

void take_pass_state(PassState& s) {
  const Program& g = program();
  const Screen& scr = screen();
  for (int r = 1; r <= Screen::kRows; ++r) {
    const std::string_view text = scr.row_text(r);
    std::memcpy(s.rows[static_cast<std::size_t>(r - 1)].data(), text.data(), Screen::kCols);
  }
  s.row = scr.row();
  s.column = scr.column();
  std::memcpy(s.target.data(), &g.target, sizeof g.target);
  s.record.fill(0);
  std::memcpy(s.record.data(), g.field_text.data(), std::min(g.field_text.size(), s.record.size()));
  s.handlers = handlers_started();
}

}  // namespace

// clang-format off
void star_browser() {
  Program& g = program();
  statement(); print_text("Scegliere Stella da Elenco:", NewLine);
  statement(); print_text("", NewLine);
  statement(); print_text("Premere F1 -> Avanti", NewLine);
  statement(); print_text("Premere F2 -> Indietro", NewLine);
  statement(); print_text("Premere F3 -> Conferma", NewLine);
  statement(); print_text("", NewLine);
  statement(); print_text("Stella      Num Cos AR       Dec     Mag", NewLine);
  statement(); arm_key(1);
  statement(); arm_key(2);
  statement(); arm_key(3);
  statement(); open_file(kCataloguePath, kCatalogue, kRecordLength, Mode::Random);
  statement(); map_record_field(kCatalogue, kFieldWidth, g.field_text);
  PassState before, after;
  for (;;) {
    take_pass_state(before);
    statement(); if (at_end_of_file(kCatalogue) == -1) break;
    statement(); bind_key(1, next_record);
    statement(); bind_key(2, previous_record);
    statement(); bind_key(3, move_report);
    statement(); move_cursor(kStarRow, 1);
    statement(); call_subroutine(parse_star_record);
    // The loop has no delay: it shows the record again and again until a handler reads
    // another or ends the run. A pass that changed nothing would be repeated unchanged
    // until a key is latched, so the program sleeps until then instead of spinning.
    take_pass_state(after);
    if (after == before && no_key_events()) wait_for_activity();
  }
  statement(); print_text("Fine File:", NewLine);
  statement(); call_subroutine(star_browser);
  std::abort();  // the restarted browser never returns: it ends the run
}
// clang-format on

}  // namespace puntamov

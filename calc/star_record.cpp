// A star catalogue record: the star line on the screen and the star's coordinates as
// the target position. The record is the 39-byte field text bound to channel 2's
// record buffer; it is copied into six texts first, so a record read by a key handler
// between two statements changes only the texts not yet taken.
#include <string>
#include <string_view>

#include "calc/arith.h"
#include "calc/program.h"
#include "calc/star_record_layout.h"
#include "console/boundary.h"
#include "console/number_syntax.h"
#include "console/print.h"
#include "errors/run_error.h"

namespace puntamov {

namespace {

using enum ItemEnd;
namespace rec = star_record;

// The characters of a field of text, as far as the text goes.
std::string mid(std::string_view text, rec::Field f) { return std::string(rec::part(text, f)); }

// The number a field of the record holds. A field the program cannot take (a "%" or
// "&" after a fraction) is a fault of the catalogue file, and the error says so.
float field_value(const std::string& text) {
  try {
    return text_to_single(text);
  } catch (RunError& e) {
    e.name_file(kCataloguePath);
    throw;
  }
}

// A star south of the equator has its minus sign in the degrees only, but the minutes
// and seconds lie south too: they take the degrees' sign (also for -00 degrees).
float dec_part(std::string_view dec_text, rec::Field f) {
  const float v = field_value(mid(dec_text, f));
  if (mid(dec_text, rec::kDecDegrees).find('-') == std::string::npos) return v;
  return store(Ext(0) - Ext(v));  // 0 - v, so that a zero stays +0
}

}  // namespace

// clang-format off
void parse_star_record() {
  Program& g = program();
  SkyPosition& t = g.target;
  statement(); g.name_text = mid(g.field_text, rec::kName);
  statement(); g.number_text = mid(g.field_text, rec::kNumber);
  statement(); g.constellation_text = mid(g.field_text, rec::kConstellation);
  statement(); g.ra_text = mid(g.field_text, rec::kRa);
  statement(); g.dec_text = mid(g.field_text, rec::kDec);
  statement(); g.magnitude_text = mid(g.field_text, rec::kMagnitude);
  statement(); print_text(g.name_text, Adjacent);
               print_text(g.number_text, Adjacent);
               print_text(" ", Adjacent);
               print_text(g.constellation_text, Adjacent);
               print_text(" ", Adjacent);
               print_text(g.ra_text, Adjacent);
               print_text(" ", Adjacent);
               print_text(g.dec_text, Adjacent);
               print_text(" ", Adjacent);
               print_text(g.magnitude_text, NewLine);
  statement(); t.ar_h = field_value(mid(g.ra_text, rec::kRaHours));
  statement(); t.ar_m = field_value(mid(g.ra_text, rec::kRaMinutes));
  statement(); g.whole_seconds = field_value(mid(g.ra_text, rec::kRaSeconds));
  statement(); g.tenths = field_value(mid(g.ra_text, rec::kRaTenths));
  statement(); t.ar_s = store(Ext(g.tenths) / 10 + Ext(g.whole_seconds));
  statement(); t.dec_d = field_value(mid(g.dec_text, rec::kDecDegrees));
  statement(); t.dec_m = dec_part(g.dec_text, rec::kDecMinutes);
  statement(); t.dec_s = dec_part(g.dec_text, rec::kDecSeconds);
}
// clang-format on

}  // namespace puntamov

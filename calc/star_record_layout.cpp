/*
 * Cuts fields out of record text, splits angles into digits' worth of parts, and lays a record
 * out. Both split functions round to a whole count of the smallest unit before dividing, so 59.96
 * seconds carries into the minute and never shows as 60. The put helpers overwrite a blank line in
 * place, turning positions counted from 1 into string offsets.
 */
#include "calc/star_record_layout.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace puntamov::star_record {

std::string_view part(std::string_view text, Field f) {
  // Without this test, a text that ends early could make substr throw.
  if (f.first > text.size()) return {};
  return text.substr(f.first - 1, f.width);
}

RaParts split_ra(double hours) {
  constexpr long long kDay = 24LL * 36000;
  long long t = std::llround(hours * 36000);
  // The second remainder brings negative counts into the day: -1 tenth becomes 863999.
  t = ((t % kDay) + kDay) % kDay;
  return {static_cast<int>(t / 36000), static_cast<int>(t / 600 % 60),
          static_cast<int>(t / 10 % 60), static_cast<int>(t % 10)};
}

DecParts split_dec(double degrees) {
  const long long s = std::llround(std::fabs(degrees) * 3600);
  // The sign is judged after rounding: -0.0001 degrees is 0.36 seconds, so s is 0 and south stays
  // false.
  return {degrees < 0 && s > 0, static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
          static_cast<int>(s % 60)};
}

namespace {

// Writes `text` into the field, cut to its width; the rest of the field stays blank.
void put_left(std::string& line, Field f, std::string_view text) {
  text = text.substr(0, std::min(text.size(), f.width));
  line.replace(f.first - 1, text.size(), text);
}

void put_right(std::string& line, Field f, std::string_view text) {
  text = text.substr(0, std::min(text.size(), f.width));
  line.replace(f.last() - text.size(), text.size(), text);
}

// Writes a non-negative number as `f.width` digits with leading zeros.
void put_digits(std::string& line, Field f, int value) {
  assert(value >= 0);
  for (std::size_t i = 0; i < f.width; ++i) {
    // Filled from the right: 7 in a two-digit field gives 07.
    line[f.last() - 1 - i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

std::string write_record(const RecordFields& r) {
  // Columns 16 and 20 and the DEC separator at 33 are never written and keep these blanks.
  std::string line(kLineLength, ' ');
  put_left(line, kName, r.name);
  put_right(line, kNumber, r.number);
  put_left(line, kConstellation, r.constellation);
  put_digits(line, in_record(kRa, kRaHours), r.ra_h);
  put_digits(line, in_record(kRa, kRaMinutes), r.ra_m);
  put_digits(line, in_record(kRa, kRaSeconds), r.ra_s);
  put_digits(line, in_record(kRa, kRaTenths), r.ra_tenths);
  const Field degrees = in_record(kDec, kDecDegrees);
  line[degrees.first - 1] = r.south ? '-' : '+';
  put_digits(line, {degrees.first + 1, degrees.width - 1}, r.dec_d);
  put_digits(line, in_record(kDec, kDecMinutes), r.dec_m);
  put_digits(line, in_record(kDec, kDecSeconds), r.dec_s);
  put_right(line, kMagnitude, r.magnitude);
  line += "\r\n";
  return line;
}

}  // namespace puntamov::star_record

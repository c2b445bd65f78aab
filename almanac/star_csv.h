// Reading a table of stars from CSV (RFC 4180: a header row, commas, fields quoted with
// double quotes where they hold commas, quotes or line ends; CR LF, LF or CR lines; a UTF-8
// byte order mark is skipped). A header with semicolons and no comma makes semicolons the
// separator and a comma the decimal point of numbers, as European spreadsheets export
// them. Columns, in any order: name, ra, dec, mag, and optionally number, constellation,
// pmra, pmdec, parallax, rv, hip, bayer, flamsteed; other columns are ignored.
//
// Every value is checked before it is used; the first fault stops the reading and is
// reported with the CSV line its row starts on.
#pragma once

#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include "sky/place.h"

namespace puntamov::almanac {

struct CsvStar {
  long line = 0;                    // the CSV line the row starts on
  long sequence = 0;                // 1 for the first star row, 2 for the next...
  std::string name;                 // code page 437, not yet shortened
  std::optional<int> number;        // 0 to 999, when the row gives one
  std::string constellation;        // code page 437, at most 3 characters
  sky::Place place;                 // ICRS, J2000
  std::optional<double> magnitude;  // none for an empty field
  double pmra = 0, pmdec = 0;       // milliarcseconds per year: μα·cos δ and μδ
  double parallax = 0;              // milliarcseconds; 0 when not known
  double rv = 0;                    // radial velocity, km/s, positive receding; 0 when not known
  int hip = 0;                      // Hipparcos number; 0 when not known
  std::string bayer;                // "alf", "omi1", "c", "A1"; empty when none
  int flamsteed = 0;                // Flamsteed number; 0 when none
};

struct CsvError {
  long line = 0;
  std::string message;
};

// RA as decimal hours ("6.7524") or h:m:s ("6:45:08.9"); nothing when it is not a
// place in [0, 24) hours.
std::optional<double> parse_ra(std::string_view text);
// DEC as decimal degrees ("-16.716") or d:m:s ("-0:17:57", the sign kept for 0
// degrees); nothing when it is not a place in [-90, +90] degrees.
std::optional<double> parse_dec(std::string_view text);

// Reads the CSV and hands each star to `star`, in order. Returns the first fault.
std::optional<CsvError> read_star_csv(std::istream& in,
                                      const std::function<void(const CsvStar&)>& star);

}  // namespace puntamov::almanac

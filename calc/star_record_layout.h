// The star catalogue record: where each field lies in its 40 bytes, and the one writer
// of a record. The program reads records by these offsets (parse_star_record); the
// catalogue tool writes and checks them by the same ones. Pure: no screen, no files.
//
// A record is a text line of 38 characters and CR LF, so that line k is record k:
//
//   Sirio       001 CMa 0645089-1642 58 -1\r\n
//   name        num con RA     DEC     mag
//
// The RA is hours, minutes, whole seconds and tenths without separators; the DEC is a
// sign and two digits of degrees, two of minutes, one character that is never read and
// two of seconds; the magnitude is three characters of free text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace puntamov::star_record {

// A field: its first character (counted from 1) and its width.
struct Field {
  std::size_t first;
  std::size_t width;
  constexpr std::size_t last() const { return first + width - 1; }
};

inline constexpr std::size_t kRecordLength = 40;  // bytes read per record
inline constexpr std::size_t kFieldWidth = 39;    // bytes bound to the field text
inline constexpr std::size_t kLineLength = 38;    // characters before CR LF

// Fields of the record (and of the field text).
inline constexpr Field kName{1, 12};
inline constexpr Field kNumber{13, 3};
inline constexpr Field kConstellation{17, 3};
inline constexpr Field kRa{21, 7};
inline constexpr Field kDec{28, 8};
inline constexpr Field kMagnitude{36, 3};

// Parts of the RA text.
inline constexpr Field kRaHours{1, 2};
inline constexpr Field kRaMinutes{3, 2};
inline constexpr Field kRaSeconds{5, 2};
inline constexpr Field kRaTenths{7, 1};

// Parts of the DEC text: the degrees carry the sign; the separator is never converted.
inline constexpr Field kDecDegrees{1, 3};
inline constexpr Field kDecMinutes{4, 2};
inline constexpr Field kDecSeparator{6, 1};
inline constexpr Field kDecSeconds{7, 2};

// Where a part of the RA or DEC text lies in the record.
constexpr Field in_record(Field text, Field part) {
  return {text.first + part.first - 1, part.width};
}

// Characters of `f` in text, as far as the text goes (a short text gives a short part).
std::string_view part(std::string_view text, Field f);

// A star's record as the catalogue tool writes it. The place is already rounded and
// split: RA to tenths of a second, DEC to whole seconds of arc.
struct RecordFields {
  std::string name;           // code page 437, at most 12 bytes; padded with blanks
  std::string number;         // at most 3 bytes, right-aligned
  std::string constellation;  // at most 3 bytes, left-aligned
  int ra_h = 0, ra_m = 0, ra_s = 0, ra_tenths = 0;
  bool south = false;  // written as "-" even for 0 degrees, so -00 keeps the star south
  int dec_d = 0, dec_m = 0, dec_s = 0;
  std::string magnitude;  // at most 3 bytes, right-aligned
};

// The RA of a record: hours rounded to tenths of a second of time, with carries into
// minutes and hours; 23h59m59.96s wraps to 0h. `hours` in [0, 24).
struct RaParts {
  int h = 0, m = 0, s = 0, tenths = 0;
};
RaParts split_ra(double hours);

// The DEC of a record: degrees rounded to whole seconds of arc with carries. A place
// south of the equator stays south also between 0 and -1 degree; a place that rounds
// to 0 is north. `degrees` in [-90, 90].
struct DecParts {
  bool south = false;
  int d = 0, m = 0, s = 0;
};
DecParts split_dec(double degrees);

// The 40 bytes of the record, CR LF included. Texts longer than their field are cut;
// numbers are written with leading zeros and must lie in their ranges (the caller
// rounds and carries).
std::string write_record(const RecordFields& r);

}  // namespace puntamov::star_record

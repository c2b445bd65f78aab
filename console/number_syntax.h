// The numeric text syntax: the one rule by which a text becomes a number, for typed
// items, number items read from a file and the fields of a catalogue record.
#pragma once

#include <cstddef>
#include <string_view>

namespace puntamov {

// What scanning one number found.
struct NumberScan {
  double value = 0;
  bool not_integer = false;    // a point, fraction digits, an exponent, no digits, or outside int32
  bool not_integer16 = false;  // not_integer, or outside -32768..32767
  bool overflow = false;       // magnitude too large for double precision
  int error = 0;               // 0, or 6 (Overflow) / 13 (Type mismatch) after the suffix rules
};

// Reads one number from text starting at `pos`: leading blanks are skipped; "&H" or "&O"
// (or "&") starts a hexadecimal or octal integer; otherwise a sign, digits with blanks
// allowed between them, a point, fraction digits and an exponent (E or D), then a type
// suffix (%, &, ! or #) and the overflow check. Advances `pos` past what was consumed.
// Never raises; the error field says which run-time error the text gives.
NumberScan scan_number(std::string_view text, std::size_t& pos);

// Rounds a scanned double to single precision, ties to even. Returns false (the caller
// raises 6 "Overflow") when the magnitude rounds beyond the largest single value.
bool to_single(double value, float& out);

// Reads one number from the start of text and returns the double; raises run-time
// error 6 or 13. Whatever follows the number is ignored.
double text_to_number(std::string_view text);

// text_to_number, then rounding to single precision (6 "Overflow" beyond its range).
float text_to_single(std::string_view text);

}  // namespace puntamov

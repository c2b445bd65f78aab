// The numeric text syntax: how a typed item, a number item of a file or a catalogue
// field becomes a number.
//
// The scan works on bytes and never looks past the end of the text it is given, nor more
// than 255 bytes past its start, so a field of the star catalogue that is not followed by
// anything (or followed by the next field) is read on its own.
//
// Decimal numbers keep their first 18 significant digits as an exact integer and a power
// of ten; the two are combined by a correctly rounded conversion to double precision, so
// the value of a text does not depend on how the power of ten is computed.
#include "console/number_syntax.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

#include "errors/messages.h"
#include "errors/run_error.h"

namespace puntamov {

namespace {

constexpr std::size_t kMaxNumberBytes = 255;
constexpr int kMaxSignificantDigits = 18;
constexpr int kExponentCap = 32767;
constexpr int kLowestPower = -346;
constexpr int kHighestPower = 314;

// Half a unit in the last place above the largest single: values from here on round to
// infinity, so a single-precision target cannot hold them.
constexpr double kSingleOverflow = 3.4028235677973366e38;
static_assert(kSingleOverflow == 0x1.ffffffp127, "largest single plus half its last unit");

// Blanks skipped before a number starts.
bool is_leading_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Blanks skipped anywhere inside a decimal number; a carriage return counts here too.
bool is_inner_blank(char c) { return is_leading_blank(c) || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_exponent_letter(char c) { return c == 'E' || c == 'e' || c == 'D' || c == 'd'; }

// The value of c as a digit of the radix, or -1.
int radix_digit(char c, int radix) {
  int d = -1;
  if (c >= '0' && c <= '9') {
    d = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    d = c - 'A' + 10;
  } else if (c >= 'a' && c <= 'f') {
    d = c - 'a' + 10;
  }
  return d < radix ? d : -1;
}

bool outside_int32(double v) { return !(v >= -2147483648.0 && v <= 2147483647.0); }

bool outside_int16(double v) { return !(v >= -32768.0 && v <= 32767.0); }

// The bytes a scan may read: from the start position to the end of the text or 255
// bytes on, whichever comes first.
class Reader {
 public:
  Reader(std::string_view text, std::size_t pos)
      : text_(text), pos_(pos), end_(pos + std::min(kMaxNumberBytes, text.size() - pos)) {}

  bool at_end() const { return pos_ >= end_; }
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  void advance() { ++pos_; }
  std::size_t pos() const { return pos_; }

  // True (and consumed) when the next byte is c.
  bool take(char c) {
    if (at_end() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  void skip_leading_blanks() {
    while (!at_end() && is_leading_blank(text_[pos_])) ++pos_;
  }
  void skip_inner_blanks() {
    while (!at_end() && is_inner_blank(text_[pos_])) ++pos_;
  }

 private:
  std::string_view text_;
  std::size_t pos_;
  std::size_t end_;
};

// What the number itself was, before its type suffix is looked at.
struct Scanned {
  NumberScan scan;
  bool radix = false;
  std::uint32_t radix_bits = 0;  // the accumulated radix digits, for a 32-bit reading
};

void set_integer_flags(NumberScan& s, bool integer_form) {
  s.not_integer = !integer_form || outside_int32(s.value);
  s.not_integer16 = s.not_integer || outside_int16(s.value);
}

// A radix number reads as a signed 16-bit integer while it fits in 16 bits, as a signed
// 32-bit integer beyond that or whenever it carries the long-integer suffix.
double radix_value(std::uint32_t bits, bool as_long) {
  if (as_long || bits > 0xFFFF) return static_cast<std::int32_t>(bits);
  return static_cast<std::int16_t>(bits);
}

// After "&": hexadecimal after H, octal after O or directly. No blanks are skipped.
Scanned scan_radix(Reader& in) {
  int radix = 8;
  if (in.take('H') || in.take('h')) {
    radix = 16;
  } else if (!in.take('O')) {
    in.take('o');
  }
  std::uint32_t bits = 0;
  for (int d; !in.at_end() && (d = radix_digit(in.peek(), radix)) >= 0; in.advance()) {
    // Wraps beyond 32 bits: only the low 32 bits of a longer number are kept.
    bits = bits * static_cast<std::uint32_t>(radix) + static_cast<std::uint32_t>(d);
  }
  Scanned r;
  r.radix = true;
  r.radix_bits = bits;
  r.scan.value = radix_value(bits, false);
  set_integer_flags(r.scan, true);
  return r;
}

// mantissa * 10^power, correctly rounded to double; infinity when it is too large.
// The mantissa has at most 18 digits and is not zero.
double scale_decimal(std::uint64_t mantissa, int power) {
  // "<18 digits>e<sign and 3 digits>": the mantissa's room is fixed so the exponent
  // always has its own.
  char buf[32];
  char* p = std::to_chars(buf, buf + 20, mantissa).ptr;
  *p++ = 'e';
  p = std::to_chars(p, buf + sizeof buf, power).ptr;
  double v = 0;
  const std::from_chars_result r = std::from_chars(buf, p, v);
  if (r.ec == std::errc::result_out_of_range) {
    // Out of range means the result rounded to zero or beyond the largest double; the
    // mantissa is at least 1, so the sign of the power tells which.
    return power < 0 ? 0.0 : std::numeric_limits<double>::infinity();
  }
  return v;
}

// Sign, digits with at most one point, exponent; blanks are skipped everywhere.
Scanned scan_decimal(Reader& in) {
  bool negative = false;
  in.skip_inner_blanks();
  if (in.take('-')) {
    negative = true;
  } else {
    in.take('+');
  }

  std::uint64_t mantissa = 0;
  int significant = 0;  // digits held in the mantissa
  int power = 0;        // of ten, from the point and from dropped integer digits
  bool any_digit = false;
  bool point = false;
  bool exponent = false;
  for (;;) {
    in.skip_inner_blanks();
    if (in.at_end()) break;
    const char c = in.peek();
    if (is_digit(c)) {
      in.advance();
      any_digit = true;
      const int d = c - '0';
      if (significant == 0 && d == 0) {
        if (point) --power;  // a zero between the point and the first significant digit
      } else if (significant < kMaxSignificantDigits) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(d);
        ++significant;
        if (point) --power;
      } else if (!point) {
        ++power;  // dropped, but it still makes the number ten times larger
      }
    } else if (c == '.' && !point) {
      in.advance();
      point = true;
    } else if (is_exponent_letter(c)) {
      in.advance();
      exponent = true;
      break;
    } else {
      break;
    }
  }

  if (exponent) {
    bool exponent_negative = false;
    in.skip_inner_blanks();
    if (in.take('-')) {
      exponent_negative = true;
    } else {
      in.take('+');
    }
    int e = 0;
    for (;;) {
      in.skip_inner_blanks();
      if (in.at_end() || !is_digit(in.peek())) break;
      e = std::min(e * 10 + (in.peek() - '0'), kExponentCap);
      in.advance();
    }
    power += exponent_negative ? -e : e;
  }
  power = std::clamp(power, kLowestPower, kHighestPower);

  Scanned r;
  // No digits, all zeros and a result too small for double all give +0, never -0.
  double value = mantissa == 0 ? 0.0 : scale_decimal(mantissa, power);
  if (value != 0 && negative) value = -value;
  r.scan.value = value;
  r.scan.overflow = value == std::numeric_limits<double>::infinity() ||
                    value == -std::numeric_limits<double>::infinity();
  set_integer_flags(r.scan, any_digit && !point && !exponent);
  return r;
}

// The type suffix right after the number, and the errors it and an overflow give.
void apply_suffix(Reader& in, Scanned& r) {
  NumberScan& s = r.scan;
  const char c = in.peek();
  if (in.at_end() || (c != '!' && c != '#' && c != '%' && c != '&')) {
    if (s.overflow) s.error = err::kOverflow;
    return;
  }
  in.advance();
  if (c == '&' && r.radix) {
    s.value = radix_value(r.radix_bits, true);
    set_integer_flags(s, true);
  } else if ((c == '%' && s.not_integer16) || (c == '&' && s.not_integer)) {
    s.error = err::kTypeMismatch;
    return;
  }
  if (s.overflow) s.error = err::kOverflow;
}

}  // namespace

NumberScan scan_number(std::string_view text, std::size_t& pos) {
  if (pos > text.size()) pos = text.size();
  Reader in(text, pos);
  in.skip_leading_blanks();
  Scanned r = in.take('&') ? scan_radix(in) : scan_decimal(in);
  apply_suffix(in, r);
  pos = in.pos();
  return r.scan;
}

bool to_single(double value, float& out) {
  if (!(value > -kSingleOverflow && value < kSingleOverflow)) return false;
  out = static_cast<float>(value);  // round to nearest, ties to even
  return true;
}

double text_to_number(std::string_view text) {
  std::size_t pos = 0;
  const NumberScan s = scan_number(text, pos);
  if (s.error != 0) raise_error(s.error);
  return s.value;
}

float text_to_single(std::string_view text) {
  float out = 0;
  if (!to_single(text_to_number(text), out)) raise_error(err::kOverflow);
  return out;
}

}  // namespace puntamov

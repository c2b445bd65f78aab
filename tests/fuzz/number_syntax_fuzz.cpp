// Fuzz target: the numeric text syntax on arbitrary bytes.
//
// Every scan, from every position a line split could start one at, must stay inside
// the text and its 255 bytes, report only 6 "Overflow" or 13 "Type mismatch", never give
// NaN or -0, and agree with text_to_number and the single-precision path. A text that
// is one plain number must give what the C library reads (strtod for a decimal of at
// most 18 significant digits, correctly rounded; strtoull for a radix number of at
// most 32 bits), with the type suffix rules on top. And every accepted single value
// must come back from its own number text within the precision the number text promises:
//
//   printing: the value is rounded to 16 significant digits, then to 7, both half up, so
//     the printed decimal P lies within 0.5e(E-6) + 0.5e(E-15) of |v|, where E is the
//     power of ten of v's first digit;
//   reading back: P is rounded to double and then to single, so the value read lies
//     within half a single's spacing at P, plus half a double's spacing, of P.
//
// The checker's own long double arithmetic (strtold, powl) is exact to 2^-62 of the
// value, which the bounds allow for; nothing else is loosened.
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "console/number_format.h"
#include "console/number_syntax.h"
#include "tests/fuzz/fuzz_check.h"

namespace puntamov::fuzz {
namespace {

std::string describe(long double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.21Lg", v);
  return buf;
}

// The power of ten of the first digit of a finite non-zero value, from its exact
// decimal expansion (a float has at most 112 significant digits).
int first_digit_power(float v) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%.160Le", static_cast<long double>(std::fabs(v)));
  return std::atoi(std::strchr(buf, 'e') + 1);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The form rules of a number text: a sign character, the digits in fixed or exponent
// form, one trailing blank. Returns the text without its trailing blank.
std::string check_form(float v, const std::string& t) {
  const auto ctx = [&] { return std::string("value " + describe(v) + " text " + shown(t)); };
  FUZZ_CHECK(t.size() >= 3 && t.size() <= 14, ctx());
  FUZZ_CHECK(t.back() == ' ', ctx());
  FUZZ_CHECK(t[0] == (std::signbit(v) && v != 0 ? '-' : ' '), ctx());
  const std::string body = t.substr(1, t.size() - 2);
  if (v == 0) {
    FUZZ_CHECK(body == "0", ctx());
    return t.substr(0, t.size() - 1);
  }
  // Split into the digits D (no leading or trailing zeros) and the power x of its last digit.
  std::string mantissa = body;
  int exponent = 0;
  const std::size_t e_at = body.find('E');
  const bool exponent_form = e_at != std::string::npos;
  if (exponent_form) {
    mantissa = body.substr(0, e_at);
    const std::string e = body.substr(e_at + 1);
    FUZZ_CHECK(e.size() == 3 && (e[0] == '+' || e[0] == '-') && is_digit(e[1]) && is_digit(e[2]),
               ctx());
    exponent = (e[1] - '0') * 10 + (e[2] - '0');
    if (e[0] == '-') exponent = -exponent;
    FUZZ_CHECK(mantissa.size() == 1 || (mantissa.size() > 2 && mantissa[1] == '.'), ctx());
    FUZZ_CHECK(mantissa[0] != '0', ctx());
  }
  const std::size_t point = mantissa.find('.');
  std::string digits = mantissa;
  int fraction = 0;
  if (point != std::string::npos) {
    digits.erase(point, 1);
    fraction = static_cast<int>(mantissa.size() - point - 1);
    FUZZ_CHECK(fraction > 0 && mantissa.back() != '0', ctx());  // trailing zeros are dropped
  }
  for (char c : digits) FUZZ_CHECK(is_digit(c), ctx());
  FUZZ_CHECK(mantissa[0] != '0', ctx() + " (no zero before the point)");
  int trailing = 0;
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++trailing;
  }
  std::size_t lead = 0;
  while (lead + 1 < digits.size() && digits[lead] == '0') ++lead;
  const int n = static_cast<int>(digits.size() - lead);
  FUZZ_CHECK(n >= 1 && n <= 7, ctx() + " (at most 7 significant digits)");
  const int x = exponent_form ? exponent - (n - 1) : trailing - fraction;
  const bool fixed = std::abs(x) <= 7 && x + n <= 7;
  FUZZ_CHECK(fixed == !exponent_form, ctx() + " (fixed form exactly when |x| <= 7 and x + n <= 7)");
  return t.substr(0, t.size() - 1);
}

void check_round_trip(float v, std::string_view source) {
  const std::string t = number_text(v);
  const std::string printed = check_form(v, t);
  float back = std::nanf("");
  const int error = error_of([&] { back = text_to_single(t); });
  const auto ctx = [&] {
    return std::string("text " + shown(source) + " value " + describe(v) + " printed " + shown(t) +
                       " read back " + describe(back));
  };
  FUZZ_CHECK(error == 0, ctx() + " error " + std::to_string(error));
  FUZZ_CHECK(std::isfinite(back), ctx());
  if (v == 0) {
    FUZZ_CHECK(back == 0 && !std::signbit(back), ctx());
    return;
  }
  FUZZ_CHECK(std::signbit(back) == std::signbit(v) || back == 0, ctx());

  const long double mag = std::fabs(static_cast<long double>(v));
  const long double p = std::fabs(std::strtold(printed.c_str(), nullptr));
  const int e = first_digit_power(v);
  const long double print_bound = 0.5L * std::pow(10.0L, static_cast<long double>(e - 6)) +
                                  0.5L * std::pow(10.0L, static_cast<long double>(e - 15));
  const long double checker = std::ldexp(std::fmax(mag, p), -62);
  FUZZ_CHECK(std::fabs(p - mag) <= print_bound + checker, ctx() + " printed decimal off by " +
                                                              describe(std::fabs(p - mag)) + " > " +
                                                              describe(print_bound));

  int ex = 0;
  (void)std::frexp(p, &ex);  // p = m * 2^ex, 0.5 <= m < 1
  const long double half_single =
      ex - 1 >= FLT_MIN_EXP - 1 ? std::ldexp(1.0L, ex - 25) : std::ldexp(1.0L, -150);
  const long double half_double = std::ldexp(1.0L, ex - 54);
  const long double read_off = std::fabs(std::fabs(static_cast<long double>(back)) - p);
  FUZZ_CHECK(read_off <= half_single + half_double + checker,
             ctx() + " read back off the printed decimal by " + describe(read_off));
}

// A text that is wholly one number with nothing after it, as the C library reads it.
struct Plain {
  std::string spelled;  // the number as strtod or strtoul spell it, blanks removed
  int radix = 10;       // 10, or 16 / 8 after "&"
  int significant = 0;  // decimal digits from the first non-zero one
  bool any_digit = false;
  bool integer = false;  // digits only: no point, no exponent
  char suffix = 0;       // the type suffix that ends the text, if any
};

// The decimal form once its blanks are removed: an optional sign, digits with at most
// one point, an optional exponent (E or D), and a type suffix at the very end.
bool plain_decimal(std::string_view text, Plain& p) {
  const std::size_t first = text.find_first_not_of(" \t\n");
  if (first != std::string_view::npos && text[first] == '&') return false;  // a radix number
  std::string& c = p.spelled;
  for (char ch : text) {
    if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') continue;
    c += (ch == 'D' || ch == 'd' || ch == 'E') ? 'e' : ch;
  }
  if (!c.empty() && std::strchr("!#%&", c.back()) != nullptr) {
    p.suffix = c.back();
    c.pop_back();
  }
  std::size_t i = 0;
  if (i < c.size() && (c[i] == '+' || c[i] == '-')) ++i;
  bool point = false;
  for (; i < c.size(); ++i) {
    if (is_digit(c[i])) {
      p.any_digit = true;
      if (p.significant > 0 || c[i] != '0') ++p.significant;
    } else if (c[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  p.integer = p.any_digit && !point && i == c.size();
  if (i < c.size() && c[i] == 'e') {
    ++i;
    if (i < c.size() && (c[i] == '+' || c[i] == '-')) ++i;
    while (i < c.size() && is_digit(c[i])) ++i;
  }
  return i == c.size();
}

// "&H" and hexadecimal digits, or "&", an optional "O" and octal digits, after leading
// blanks, with no blank inside and an optional type suffix at the end.
bool plain_radix(std::string_view text, Plain& p) {
  std::size_t i = text.find_first_not_of(" \t\n");
  if (i == std::string_view::npos || text[i] != '&') return false;
  ++i;
  p.radix = 8;
  if (i < text.size() && (text[i] == 'H' || text[i] == 'h')) {
    p.radix = 16;
    ++i;
  } else if (i < text.size() && (text[i] == 'O' || text[i] == 'o')) {
    ++i;
  }
  std::string_view digits = text.substr(i);
  if (!digits.empty() && std::strchr("!#%&", digits.back()) != nullptr) {
    p.suffix = digits.back();
    digits.remove_suffix(1);
  }
  if (digits.empty() || digits.size() > 11) return false;
  for (char ch : digits) {
    const bool ok =
        p.radix == 16 ? std::isxdigit(static_cast<unsigned char>(ch)) != 0 : ch >= '0' && ch <= '7';
    if (!ok) return false;
  }
  p.spelled = std::string(digits);
  return true;
}

void check_against_libc(std::string_view text, const NumberScan& s) {
  if (text.size() > 255) return;
  const auto ctx = [&] {
    return std::string("text " + shown(text) + " scanned " + describe(s.value));
  };
  Plain p;
  if (plain_radix(text, p)) {
    const unsigned long long bits = std::strtoull(p.spelled.c_str(), nullptr, p.radix);
    if (bits > 0xFFFFFFFFull) return;  // beyond 32 bits the value is not settled
    const bool as_long = p.suffix == '&' || bits > 0xFFFF;
    const double expected =
        as_long ? static_cast<std::int32_t>(bits) : static_cast<std::int16_t>(bits);
    if (p.suffix == '%' && (expected < -32768 || expected > 32767)) {
      FUZZ_CHECK(s.error == 13, ctx() + " expected 13 Type mismatch");
      return;
    }
    FUZZ_CHECK(s.error == 0 && s.value == expected, ctx() + " expected " + describe(expected));
    return;
  }
  p = Plain{};
  if (!plain_decimal(text, p) || p.significant > 18) return;
  double expected = 0;
  if (p.significant > 0) expected = std::strtod(p.spelled.c_str(), nullptr);
  if (p.suffix == '%' || p.suffix == '&') {
    const double low = p.suffix == '%' ? -32768 : -2147483648.0;
    const double high = p.suffix == '%' ? 32767 : 2147483647.0;
    if (!p.integer || !(expected >= low && expected <= high)) {
      FUZZ_CHECK(s.error == 13, ctx() + " expected 13 Type mismatch");
      return;
    }
  }
  if (std::isinf(expected)) {
    FUZZ_CHECK(s.error == 6, ctx() + " expected 6 Overflow");
    return;
  }
  FUZZ_CHECK(s.error == 0, ctx() + " error " + std::to_string(s.error));
  FUZZ_CHECK(s.value == expected, ctx() + " the C library gives " + describe(expected));
  FUZZ_CHECK(!(s.value == 0 && std::signbit(s.value)), ctx() + " -0");
}

// One scan from `start`, with everything that must hold of it.
std::size_t check_scan(std::string_view text, std::size_t start) {
  std::size_t pos = start;
  const NumberScan s = scan_number(text, pos);
  const auto ctx = [&] {
    return std::string("text " + shown(text) + " from " + std::to_string(start));
  };
  FUZZ_CHECK(pos >= start && pos <= text.size() && pos - start <= 255,
             ctx() + " stopped at " + std::to_string(pos));
  FUZZ_CHECK(s.error == 0 || s.error == 6 || s.error == 13, ctx());
  FUZZ_CHECK(!std::isnan(s.value), ctx());
  FUZZ_CHECK(!(s.value == 0 && std::signbit(s.value)), ctx() + " gave -0");
  FUZZ_CHECK(!s.overflow || s.error != 0, ctx() + " overflow without an error");
  FUZZ_CHECK(std::isfinite(s.value) || s.overflow, ctx());
  FUZZ_CHECK(!s.not_integer || s.not_integer16, ctx());

  // text_to_number reads the same number from the same start.
  const std::string_view rest = text.substr(start);
  double d = std::nan("");
  const int error = error_of([&] { d = text_to_number(rest); });
  FUZZ_CHECK(error == s.error, ctx() + " text_to_number error " + std::to_string(error));
  if (error != 0) return pos;
  FUZZ_CHECK(std::memcmp(&d, &s.value, sizeof d) == 0, ctx() + " text_to_number " + describe(d));

  // The single-precision path: to_single and text_to_single agree, 6 beyond the range.
  float f = 0;
  const bool fits = to_single(d, f);
  float g = std::nanf("");
  const int single_error = error_of([&] { g = text_to_single(rest); });
  FUZZ_CHECK(single_error == (fits ? 0 : 6),
             ctx() + " text_to_single error " + std::to_string(single_error));
  if (!fits) {
    FUZZ_CHECK(std::fabs(d) >= 0x1.ffffffp127, ctx() + " refused " + describe(d));
    return pos;
  }
  FUZZ_CHECK(std::memcmp(&f, &g, sizeof f) == 0, ctx());
  FUZZ_CHECK(std::isfinite(f), ctx());
  check_round_trip(f, rest);
  return pos;
}

}  // namespace
}  // namespace puntamov::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace puntamov::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // The first number against the reference conversion, then the scan from every place
  // a line split would go on from: after what was consumed, or one byte on.
  std::size_t pos = 0;
  {
    std::size_t p = 0;
    check_against_libc(text, puntamov::scan_number(text, p));
  }
  while (pos < text.size()) {
    const std::size_t next = check_scan(text, pos);
    pos = next > pos ? next : pos + 1;
  }
  check_scan(text, text.size());
  return 0;
}

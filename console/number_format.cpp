#include "console/number_format.h"

#include <charconv>
#include <cmath>
#include <string>

namespace puntamov {

namespace {

// Rounds the digit string `d` (no point, most significant first) half up to `n`
// digits. Returns the number of places the decimal exponent grew (0 or 1).
int round_half_up(std::string& d, std::size_t n) {
  if (d.size() <= n) return 0;
  bool up = d[n] >= '5';
  d.resize(n);
  if (!up) return 0;
  for (std::size_t i = n; i-- > 0;) {
    if (d[i] != '9') {
      ++d[i];
      return 0;
    }
    d[i] = '0';
  }
  // All nines: 999..9 + 1 = 1000..0, one more digit in front.
  d.insert(d.begin(), '1');
  d.resize(n);
  return 1;
}

}  // namespace

std::string number_text(float v) {
  std::string out;
  out += std::signbit(v) && v != 0 ? '-' : ' ';
  if (v == 0) {
    out += "0 ";
    return out;
  }

  // The exact decimal expansion of the value: a float widened to double is exact, and
  // 120 digits after the first cover every float (subnormals included) without rounding.
  char buf[160];
  double mag = std::fabs(static_cast<double>(v));
  auto res = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific, 120);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::size_t e_at = sci.find('e');
  int exp10 = 0;  // power of ten of the first digit
  std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exp10);
  std::string digits;
  digits += sci[0];
  for (std::size_t i = 2; i < e_at; ++i) digits += sci[i];

  // 7 significant digits half up, carrying through nines. Rounding to 16 digits first
  // could only change the result for a value whose 8th to 16th digits are 499999999 with
  // a 17th digit of 5 or more (the first rounding would then carry into the 8th digit);
  // no single-precision value has such digits (every finite one was checked), so the
  // exact digits are rounded once.
  exp10 += round_half_up(digits, 7);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  const int n = static_cast<int>(digits.size());
  const int x = exp10 - n + 1;  // power of ten of the last digit
  if (std::abs(x) <= 7 && x + n <= 7) {
    const int k = x + n;  // digits before the point
    if (k >= n) {
      out += digits;
      out.append(static_cast<std::size_t>(k - n), '0');
    } else if (k > 0) {
      out.append(digits, 0, static_cast<std::size_t>(k));
      out += '.';
      out.append(digits, static_cast<std::size_t>(k));
    } else {
      out += '.';
      out.append(static_cast<std::size_t>(-k), '0');
      out += digits;
    }
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits, 1);
    }
    const int e = x + n - 1;
    out += 'E';
    out += e < 0 ? '-' : '+';
    const int a = std::abs(e);
    out += static_cast<char>('0' + a / 10);
    out += static_cast<char>('0' + a % 10);
  }
  out += ' ';
  return out;
}

}  // namespace puntamov

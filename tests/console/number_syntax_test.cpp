// Numeric text: how typed items, number items of files and catalogue fields become numbers.
#include "console/number_syntax.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

#include "errors/run_error.h"
#include "tests/errors/error_of.h"

namespace puntamov {
namespace {

using namespace std::string_view_literals;

// The text as a C++ literal, so that a failing case shows its blanks and control bytes.
std::string shown(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", b);
      out += buf;
    }
  }
  out += "' (" + std::to_string(text.size()) + " bytes)";
  return out;
}

struct ValueCase {
  std::string_view text;
  double value;
};

// Exact comparison, sign of zero included: no text gives -0.
void expect_values(const ValueCase* begin, const ValueCase* end) {
  for (const ValueCase* c = begin; c != end; ++c) {
    SCOPED_TRACE("text " + shown(c->text));
    double got = std::nan("");
    ASSERT_EQ(error_of([&] { got = text_to_number(c->text); }), 0);
    EXPECT_EQ(got, c->value);
    EXPECT_EQ(std::signbit(got), std::signbit(c->value)) << "zero must be +0";
  }
}

template <std::size_t N>
void expect_values(const ValueCase (&cases)[N]) {
  expect_values(cases, cases + N);
}

struct ErrorCase {
  std::string_view text;
  int error;
};

template <std::size_t N>
void expect_errors(const ErrorCase (&cases)[N]) {
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE("text " + shown(c.text));
    EXPECT_EQ(error_of([&] { text_to_number(c.text); }), c.error);
  }
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// A zero byte between two digits: the number ends at it.
const std::string kOneNulTwo{'1', '\0', '2'};

TEST(TextToNumber, CatalogueFieldsAndEverydayTexts) {
  const ValueCase cases[] = {
      {"", 0},
      {"\0\0\0"sv, 0},
      {"   ", 0},
      {"05", 5},
      {"+23", 23},
      {"-05", -5},
      {"  -  5", -5},
      {"1.2.3", 1.2},
      {"12AB", 12},
      {"5 7", 57},
      {"1D2", 100},
      {"1e2", 100},
      {"1d2", 100},
      {"1E2", 100},
      {"&HFFFF", -1},
      {"&HFFFF&", 65535},
      {"&17", 15},
      {"5%", 5},
      {"1E-400", 0},
      // Two-character fields of a catalogue record: blank and 5, 0 and 5, 5 and blank.
      {" 5", 5},
      {"5 ", 5},
      {"3", 3},
      {"12", 12},
      {"+07", 7},
      {"-00", 0},
      {" ", 0},
  };
  expect_values(cases);
}

TEST(TextToNumber, DecimalForms) {
  const ValueCase cases[] = {
      // Blanks anywhere, a carriage return too, but only inside the decimal form.
      {"1 2 3", 123},
      {" - 5", -5},
      {"1 E 2", 100},
      {"\t\n 7", 7},
      {"\r7", 7},
      {"1\r2", 12},
      {"1 e - 2", 0.01},
      // Points, exponents, and texts without digits.
      {"5.", 5},
      {".5", 0.5},
      {"5.25", 5.25},
      {"-.25", -0.25},
      {"1.5E3", 1500},
      {"2.5d-1", 0.25},
      {"123.456e-2", 1.23456},
      {"0.000123", 0.000123},
      {"1E", 1},
      {"1E+", 1},
      {"1E-", 1},
      {"E5", 0},
      {".", 0},
      {"+", 0},
      {"-", 0},
      {"-0", 0},
      {"-0.000", 0},
      {"-.0E3", 0},
      {"-1E-400", 0},
      // Where the number stops.
      {"1E2.5", 100},
      {"1E5E3", 1e5},
      {"1,5", 1},
      {"1\"5", 1},
      {"+-5", 0},
      {"5-3", 5},
      {"5+3", 5},
      {kOneNulTwo, 1},
      // The ends of the double range.
      {"1.7976931348623157E308", DBL_MAX},
      {"1.79769313486231580E308", DBL_MAX},
      {"2.2250738585072014E-308", DBL_MIN},
      {"4.9406564584124654E-324", std::numeric_limits<double>::denorm_min()},
      {"-4.9406564584124654E-324", -std::numeric_limits<double>::denorm_min()},
      {"2E-324", 0},
  };
  expect_values(cases);
}

// Only 18 significant digits take part in the value; 2^53 + 1 lies exactly between two
// doubles, so the digits right after it decide which way the value goes.
TEST(TextToNumber, EighteenSignificantDigits) {
  const std::string many_zeros = "1" + repeat('0', 200) + "E-190";
  const std::string ones_then_exponent = "1" + repeat('0', 240) + "E-240";
  const ValueCase cases[] = {
      {"9007199254740993.01", 9007199254740994.0},             // 18th digit: above the middle
      {"9007199254740993.0001", 9007199254740992.0},           // 19th+ dropped: a tie, to even
      {"9007199254740993.001", 9007199254740992.0},            // the 19th digit would round up
      {"000000000009007199254740993.01", 9007199254740994.0},  // leading zeros do not count
      {"90071992547409930001", 90071992547409930000.0},        // dropped, still count for size
      {"123456789012345678999", 123456789012345678000.0},
      {"0.123456789012345678999", 0.123456789012345678},
      {many_zeros, 1e10},
      {ones_then_exponent, 1},
      // 19 digits: the first 18 stay below the overflow point.
      {"1.797693134862315808E+308", DBL_MAX},
  };
  expect_values(cases);
}

TEST(TextToNumber, RadixForms) {
  const ValueCase cases[] = {
      {"&H1F", 31},
      {"&h1f", 31},
      {"&HaB", 171},
      {"&O17", 15},
      {"&o17", 15},
      {"&17", 15},
      {"&H7FFF", 32767},
      {"&H8000", -32768},
      {"&HFFFF", -1},
      {"&O177777", -1},
      {"&H10000", 65536},
      {"&H7FFFFFFF", 2147483647},
      {"&H80000000", -2147483648.0},
      {"&HFFFFFFFF", -1},
      {"&37777777777", -1},
      {"&HFFFF&", 65535},
      {"&H8000&", 32768},
      {"&HFFFFFFFF&", -1},
      {"&H10000&", 65536},
      {"&H8000%", -32768},
      {"&H1!", 1},
      {"&H1#", 1},
      {"  &H1", 1},
      {"\t\n&H1", 1},
      // A first byte that is not a digit of the radix gives 0; no blanks inside.
      {"&", 0},
      {"&H", 0},
      {"&HG", 0},
      {"&8", 0},
      {"&18", 1},
      {"&O8", 0},
      {"& H1", 0},
      {"&H 1", 0},
      {"&H-1", 0},
      {"&H1 2", 1},
  };
  expect_values(cases);
}

TEST(TextToNumber, TypeSuffixes) {
  const ValueCase values[] = {
      {"32767%", 32767},
      {"-32768%", -32768},
      {"0%", 0},
      {"2147483647&", 2147483647},
      {"-2147483648&", -2147483648.0},
      {"5.5!", 5.5},
      {"5.5#", 5.5},
      {"1E3!", 1000},
      {"5 %", 5},
      {"05%", 5},
      {"&HFFFFFFFF%", -1},  // read as 32 bits, -1 fits 16
  };
  expect_values(values);
  const ErrorCase errors[] = {
      {"5.5%", 13},
      {".5%", 13},
      {"1.0%", 13},
      {"5.%", 13},
      {"1E0%", 13},
      {"32768%", 13},
      {"-32769%", 13},
      {"40000%", 13},
      {"2147483648&", 13},
      {"-2147483649&", 13},
      {"1.5&", 13},
      {"1E2&", 13},
      // No digit is no integer, so even an empty number refuses these suffixes.
      {"%", 13},
      {"-&", 13},
      {"&H10000%", 13},
      {"&H7FFFFFFF%", 13},
  };
  expect_errors(errors);
}

TEST(TextToNumber, OverflowAndExponentCaps) {
  const std::string huge_exponent = "1E" + repeat('9', 250);
  const std::string tiny_exponent = "1E-" + repeat('9', 250);
  const std::string huge_mantissa = "9" + repeat('0', 240) + "E70";  // 9E310
  const std::string long_zeros_tiny = "1" + repeat('0', 240) + "E-32767";
  const ErrorCase errors[] = {
      {"1E400", 6},       {"-1E400", 6},
      {"1E309", 6},       {"1.79769313486231581E308", 6},
      {"1 E 4 0 0", 6},   {"1E32767", 6},
      {"1E99999999", 6},  {huge_exponent, 6},
      {huge_mantissa, 6}, {"1E400!", 6},
      {"1E400#", 6},      {"1E400%", 13},  // the suffix is judged before the overflow
      {"1E400&", 13},
  };
  expect_errors(errors);
  const ValueCase values[] = {
      {tiny_exponent, 0}, {"1E-32767", 0}, {"1E-99999999", 0}, {"0E99999", 0}, {long_zeros_tiny, 0},
  };
  expect_values(values);
}

// What a caller that reads several items from one line relies on: where the scan stops,
// what it consumed, and the flags and error it reports instead of raising.
TEST(ScanNumber, StopPositionFlagsAndError) {
  struct Case {
    std::string_view text;
    std::size_t start;
    double value;
    std::size_t end;
    bool not_integer;
    bool not_integer16;
    int error;
  };
  const std::string long_blanks = repeat(' ', 254) + "12";
  const std::string offset_blanks = "9," + repeat(' ', 254) + "12";
  const Case cases[] = {
      {"1.2.3", 0, 1.2, 3, true, true, 0},
      {"12AB", 0, 12, 2, false, false, 0},
      {"1 2 , 3", 0, 12, 4, false, false, 0},  // blanks before the "," are consumed
      {"1.2 .3", 0, 1.2, 4, true, true, 0},
      {"1E", 0, 1, 2, true, true, 0},
      {"1E+", 0, 1, 3, true, true, 0},
      {"1E+ x", 0, 1, 4, true, true, 0},
      {"e", 0, 0, 1, true, true, 0},
      {"   x", 0, 0, 3, true, true, 0},
      {"", 0, 0, 0, true, true, 0},
      {"5%x", 0, 5, 2, false, false, 0},
      {"5 %", 0, 5, 3, false, false, 0},
      {"5.5%x", 0, 5.5, 4, true, true, 13},
      {"&H1FZ", 0, 31, 4, false, false, 0},
      {"&H1 ", 0, 1, 3, false, false, 0},  // no blanks after a radix number
      {"&H10000", 0, 65536, 7, false, true, 0},
      {"&HFFFF&,", 0, 65535, 7, false, true, 0},
      {"1,2", 2, 2, 3, false, false, 0},
      {"1, 2 ,3", 2, 2, 5, false, false, 0},
      {"40000", 0, 40000, 5, false, true, 0},
      {"-32768", 0, -32768, 6, false, false, 0},
      {"32768", 0, 32768, 5, false, true, 0},
      {"2147483647", 0, 2147483647, 10, false, true, 0},
      {"2147483648", 0, 2147483648.0, 10, true, true, 0},
      {"-2147483648", 0, -2147483648.0, 11, false, true, 0},
      {kOneNulTwo, 0, 1, 1, false, false, 0},
      {"12", 2, 0, 2, true, true, 0},
      // At most 255 bytes are read, counted from the start position.
      {long_blanks, 0, 1, 255, false, false, 0},
      {offset_blanks, 2, 1, 257, false, false, 0},
      // Nothing beyond the end of the text is read, even when the buffer goes on.
      {std::string_view("12345", 2), 0, 12, 2, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text " + shown(c.text) + " from " + std::to_string(c.start));
    std::size_t pos = c.start;
    const NumberScan s = scan_number(c.text, pos);
    EXPECT_EQ(s.value, c.value);
    EXPECT_EQ(pos, c.end);
    EXPECT_EQ(s.not_integer, c.not_integer);
    EXPECT_EQ(s.not_integer16, c.not_integer16);
    EXPECT_FALSE(s.overflow);
    EXPECT_EQ(s.error, c.error);
  }
}

TEST(ScanNumber, OverflowIsReportedNotRaised) {
  const std::string_view texts[] = {"1E400,5", "-1E400,5", "1E400!,5"};
  for (std::string_view text : texts) {
    SCOPED_TRACE("text " + shown(text));
    std::size_t pos = 0;
    NumberScan s;
    ASSERT_EQ(error_of([&] { s = scan_number(text, pos); }), 0);
    EXPECT_TRUE(s.overflow);
    EXPECT_TRUE(s.not_integer);
    EXPECT_EQ(s.error, 6);
    EXPECT_EQ(text.substr(pos), ",5");
  }
}

TEST(TextToSingle, RoundsToNearestEven) {
  struct Case {
    std::string_view text;
    float value;
  };
  const Case cases[] = {
      {"1.00000001", 1.0f},  // closer to 1 than to the next single
      {"1.0000001", std::nextafter(1.0f, 2.0f)},
      {"16777217", 16777216.0f},  // a tie: to the even neighbour below
      {"16777219", 16777220.0f},  // a tie: to the even neighbour above
      {"0.1", 0.1f},
      {"1.5", 1.5f},
      {"3.4E38", 3.4e38f},
      {"-3.4E38", -3.4e38f},
      {"3.4028235677973362E38", FLT_MAX},
      {"1.1754943508222875E-38", FLT_MIN},
      {"1E-45", std::numeric_limits<float>::denorm_min()},
      {"1E-46", 0.0f},
      {"&HFFFF&", 65535.0f},
      {"15.5", 15.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("text " + shown(c.text));
    float got = std::nanf("");
    ASSERT_EQ(error_of([&] { got = text_to_single(c.text); }), 0);
    EXPECT_EQ(got, c.value);
  }
  const ErrorCase errors[] = {
      {"1E39", 6},   {"-1E39", 6}, {"3.4028235677973366E38", 6},
      {"3.5E38", 6}, {"1E400", 6}, {"1.5%", 13},
  };
  for (const ErrorCase& c : errors) {
    SCOPED_TRACE("text " + shown(c.text));
    EXPECT_EQ(error_of([&] { text_to_single(c.text); }), c.error);
  }
}

TEST(ToSingle, RangeLimit) {
  // Half a unit in the last place above the largest single: from here on rounding
  // would give infinity.
  const double limit = 0x1.ffffffp127;
  struct Case {
    double value;
    bool fits;
    float result;
  };
  const Case cases[] = {
      {limit, false, 0},
      {-limit, false, 0},
      {std::nextafter(limit, 0.0), true, FLT_MAX},
      {-std::nextafter(limit, 0.0), true, -FLT_MAX},
      {DBL_MAX, false, 0},
      {std::numeric_limits<double>::infinity(), false, 0},
      {16777217.0, true, 16777216.0f},
      {1.5e-45, true, std::numeric_limits<float>::denorm_min()},
      {1e-50, true, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    float out = 42.0f;
    EXPECT_EQ(to_single(c.value, out), c.fits);
    if (c.fits) {
      EXPECT_EQ(out, c.result);
    }
  }
}

}  // namespace
}  // namespace puntamov

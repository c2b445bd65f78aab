// Number text: the printed form of a single-precision value.
#include "console/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace puntamov {
namespace {

struct Case {
  float value;
  const char* text;
};

TEST(NumberText, FixedAndExponentForms) {
  const Case cases[] = {
      {0.0f, " 0 "},
      {-0.0f, " 0 "},
      {5.0f, " 5 "},
      {-5.0f, "-5 "},
      {0.5f, " .5 "},
      {-0.5f, "-.5 "},
      {1.0f / 3.0f, " .3333333 "},
      {2.0f / 3.0f, " .6666667 "},
      {123456.7f, " 123456.7 "},
      {27815.0f, " 27815 "},
      {9999999.0f, " 9999999 "},
      {1e7f, " 1E+07 "},
      {12345678.0f, " 1.234568E+07 "},
      {-12345678.0f, "-1.234568E+07 "},
      {0.0123f, " .0123 "},
      {0.01234567f, " 1.234567E-02 "},
      {1e-7f, " .0000001 "},
      {1.5e-7f, " 1.5E-07 "},
      {1234567.5f, " 1234568 "},
      {1000000.0f, " 1000000 "},
      {100.0f, " 100 "},
      {19800.0f, " 19800 "},
      {90.5f, " 90.5 "},
      {15.5f, " 15.5 "},
      {-10.0f, "-10 "},
      {0.1f, " .1 "},
      {3.4028235e38f, " 3.402823E+38 "},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    EXPECT_EQ(number_text(c.value), c.text);
  }
}

// Rounding is half up on the magnitude (never to even), and seven nines with an eighth
// digit of 5 or more carry into a new leading digit, which may leave the fixed form.
TEST(NumberText, RoundingHalfUpAndCarry) {
  const Case cases[] = {
      {1234568.5f, " 1234569 "},    // to even would give 1234568
      {-1234568.5f, "-1234569 "},
      {123456.75f, " 123456.8 "},
      {8388607.5f, " 8388608 "},
      {9999999.5f, " 1E+07 "},      // stored as 10000000
      {1.9999999f, " 2 "},          // 1.99999988079... -> 2.000000 -> 2
      {0.99999994f, " .9999999 "},  // the eighth digit is 4: no carry
      {999999.94f, " 999999.9 "},   // 999999.9375
      {99999992.0f, " 9.999999E+07 "},
      {0.3f, " .3 "},               // .300000011920928955: trailing zeros dropped
      {1.0000001f, " 1 "},
      {9.999999e-39f, " 9.999999E-39 "},
      {4.5e-8f, " 4.5E-08 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << c.value);
    EXPECT_EQ(number_text(c.value), c.text);
  }
}

TEST(NumberText, NeverLongerThanFourteen) {
  for (float v = 1e-45f; std::isfinite(v); v *= 1.7f) {
    EXPECT_LE(number_text(v).size(), 14u) << v;
    EXPECT_LE(number_text(-v).size(), 14u) << v;
  }
}

}  // namespace
}  // namespace puntamov

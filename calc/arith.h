// The program's arithmetic: every assignment is evaluated in extended precision
// (64-bit significand, round to nearest even) from single-precision operands and is
// rounded once to single precision when it is stored.
#pragma once

#include <cmath>
#include <limits>

#include "errors/messages.h"
#include "errors/run_error.h"

static_assert(std::numeric_limits<long double>::digits == 64,
              "the move arithmetic needs the x87 extended format (64-bit significand)");
static_assert(std::numeric_limits<float>::is_iec559, "single precision must be IEEE 754");

namespace puntamov {

using Ext = long double;

// Stores an assignment's extended result: one rounding to single precision, and
// 6 "Overflow" when the result lies beyond the single-precision range.
inline float store(Ext v) {
  const float f = static_cast<float>(v);
  if (!std::isfinite(f)) raise_error(err::kOverflow);
  return f;
}

// The whole-number part, truncated toward zero, kept in extended precision.
inline Ext integer_part(Ext x) { return std::trunc(x); }

}  // namespace puntamov

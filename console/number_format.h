// Number text: the one printed form of a single-precision value, on the screen and in
// files alike: a sign character (blank or "-"), at most 7 significant digits in fixed
// or exponent form with no zero before the point, and one trailing blank.
#pragma once

#include <string>

namespace puntamov {

// The full item text of v, e.g. " 5 ", "-.5 ", " 1.234568E+07 ". At most 14 characters.
std::string number_text(float v);

}  // namespace puntamov

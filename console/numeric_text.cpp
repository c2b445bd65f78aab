// Placeholder numeric text conversion.
#include "console/numeric_text.h"

namespace puntamov {

// Consumes nothing: the caller's position stays where it was, and the result is a
// value-initialized NumberScan.
NumberScan scan_number(std::string_view, std::size_t&) { return {}; }
bool to_single(double value, float& out) {
  out = static_cast<float>(value);
  return true;
}
double text_to_number(std::string_view) { return 0; }
float text_to_single(std::string_view) { return 0; }

}  // namespace puntamov

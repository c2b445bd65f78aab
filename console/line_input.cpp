// Placeholder line input: takes no keys; every value is 0.
#include "console/line_input.h"

namespace puntamov {

void input_numbers(std::string_view, std::initializer_list<float*> targets) {
  for (float* t : targets) *t = 0;
}

}  // namespace puntamov

// The run-time error a piece of the program raises, for the tests of every layer.
#pragma once

#include "errors/run_error.h"

namespace puntamov {

// The number of the run-time error that `f` raises, or 0 when it returns.
template <class F>
int error_of(F&& f) {
  try {
    f();
  } catch (const RunError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace puntamov

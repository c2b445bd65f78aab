// The star browser (not built yet): the answer 2 ends the run in order.
#include "calc/program.h"
#include "errors/ending.h"

namespace puntamov {

void star_browser() { end_program(); }

}  // namespace puntamov

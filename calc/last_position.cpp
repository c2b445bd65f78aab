// The last-position file (placeholder until the file channels exist).
#include "calc/program.h"

namespace puntamov {

void load_last_position() {}
void store_target() {}

}  // namespace puntamov

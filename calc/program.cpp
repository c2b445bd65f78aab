#include "calc/program.h"


namespace puntamov {

Program& program() {
  static Program g;
  return g;
}

}  // namespace puntamov

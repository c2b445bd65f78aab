#include "calc/program.h"
#include "console/session.h"
#include "errors/ending.h"

namespace puntamov {

int run_program() {
  ConsoleSession session;
  try {
    program_body();
  } catch (const RunError& e) {
    return finish_run(e);
  } catch (const RunEnd& e) {
    return finish_run(e);
  }
}

}  // namespace puntamov

#include <memory>

#include "calc/program.h"
#include "console/session.h"
#include "errors/ending.h"
#include "files/channels.h"
#include "files/drive_c.h"

namespace puntamov {

int run_program() {
  // The directory the program starts in is drive C for the whole run; every channel
  // still open is closed at the end, whichever way the run ends.
  drive_c_root();
  set_close_hook(close_all);
  std::unique_ptr<ConsoleSession> session;
  try {
    session = std::make_unique<ConsoleSession>();
  } catch (const RunEnd& e) {
    return finish_run(e);  // the console could not be set up: the report goes out plainly
  }
  try {
    program_body();
  } catch (const RunError& e) {
    return finish_run(e);
  } catch (const RunEnd& e) {
    return finish_run(e);
  }
}

}  // namespace puntamov

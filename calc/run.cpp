#include <memory>
#include <new>

#include "calc/program.h"
#include "console/session.h"
#include "errors/messages.h"
#include "errors/ending.h"
#include "files/channels.h"

namespace puntamov {

int run_program() {
  // Every channel still open is closed at the end, whichever way the run ends. (Drive C
  // is the directory the program starts in; the program never changes directory.)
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
  } catch (const std::bad_alloc&) {
    return finish_run(RunError(err::kOutOfMemory, current_site()));
  }
}

}  // namespace puntamov

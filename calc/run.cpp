// A run of the program: wires the layers together. The console session takes the
// terminal, the body runs, and whichever way it ends the end sequence reports it
// through this run's console and closes every channel. After an error about a file of
// drive C, one line on standard error names the file once the terminal is given back.
// The whole run, from before the position is read to its end, holds the run lock beside
// the program (files/run_lock.h), so that the planetarium link's GoTos wait for it.
#include <unistd.h>

#include <memory>
#include <new>
#include <string>

#include "calc/file_hint.h"
#include "calc/program.h"
#include "console/console.h"
#include "errors/ending.h"
#include "errors/messages.h"
#include "files/channels.h"
#include "files/drive_c.h"
#include "files/run_lock.h"
#include "terminal/posix_io.h"
#include "terminal/session.h"

namespace puntamov {

namespace {

// The end sequence's view of this run: the screen and keys of the console, standard
// output as plain bytes when it is redirected (or when there is no console at all), and
// the channel table.
class RunConsole final : public EndConsole {
 public:
  explicit RunConsole(bool plain) : plain_(plain) {}

  void report(std::string_view text) override {
    if (plain_) {
      posix_io::write_all(STDOUT_FILENO, text);
    } else {
      screen().put(text);
    }
  }
  void report_line_end() override {
    if (plain_) {
      posix_io::write_all(STDOUT_FILENO, "\r\n");
    } else {
      screen().line_end();
    }
  }
  void show(std::string_view text) override { screen().put(text); }
  void show_line_end() override { screen().line_end(); }
  void flush() override { flush_screen(); }
  bool operator_present() const override {
    return !console().stdin_redirected && !console().stdout_redirected;
  }
  void discard_typed_ahead() override { line_keys().discard_typed_ahead(); }
  void wait_any_key() override { line_keys().wait_any_key(); }
  void close_channels() override { close_all(); }

 private:
  bool plain_;
};

}  // namespace

int run_program() {
  // Shared: two runs at once go on as they always have; a GoTo in progress is waited
  // for a moment. Where no lock can be had the run goes on without.
  const RunLock held = RunLock::shared();
  std::unique_ptr<ConsoleSession> session;
  try {
    session = std::make_unique<ConsoleSession>();
  } catch (const RunEnd& e) {
    RunConsole plain(true);  // the console could not be set up: the report goes out plainly
    return finish_run(e, plain);
  }
  RunConsole con(console().stdout_redirected);
  int status = kExitOrderly;
  std::string hint;
  try {
    program_body();
  } catch (const RunError& e) {
    status = finish_run(e, con);
    hint = file_hint(e.number(), e.file(), {drive_c_root(), sample_drive_c()});
  } catch (const RunEnd& e) {
    status = finish_run(e, con);
  } catch (const std::bad_alloc&) {
    status = finish_run(RunError(err::kOutOfMemory, current_site()), con);
  }
  // The terminal first, as it was found: the line then stands below the program's last
  // screen, where the shell's prompt follows it, and the screen keeps every cell.
  session.reset();
  if (!hint.empty()) posix_io::write_all(STDERR_FILENO, hint + "\n");
  return status;
}

}  // namespace puntamov

// A run of the program: wires the layers together. The console session takes the
// terminal, the body runs, and whichever way it ends the end sequence reports it
// through this run's console and closes every channel.
#include <unistd.h>

#include <memory>
#include <new>

#include "calc/program.h"
#include "console/console.h"
#include "errors/ending.h"
#include "errors/messages.h"
#include "files/channels.h"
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
  std::unique_ptr<ConsoleSession> session;
  try {
    session = std::make_unique<ConsoleSession>();
  } catch (const RunEnd& e) {
    RunConsole plain(true);  // the console could not be set up: the report goes out plainly
    return finish_run(e, plain);
  }
  RunConsole con(console().stdout_redirected);
  try {
    program_body();
  } catch (const RunError& e) {
    return finish_run(e, con);
  } catch (const RunEnd& e) {
    return finish_run(e, con);
  } catch (const std::bad_alloc&) {
    return finish_run(RunError(err::kOutOfMemory, current_site()), con);
  }
}

}  // namespace puntamov

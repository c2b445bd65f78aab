// The end of a run. Every run ends through one end sequence: an orderly end
// (end_program), a run-time error (RunError from raise_error, or raise_fatal for the
// fatal "Out of stack space"), a break typed during line input, or a start-up failure. The routines here never return: they throw
// RunEnd (or RunError), which unwinds to main, and main calls finish_run.
//
// The end sequence shows its texts, waits for the closing key and closes the files
// through an EndConsole that the run supplies: this layer knows nothing of the screen,
// the keyboard or the channel table above it.
#pragma once

#include <string_view>

#include "errors/run_error.h"

namespace puntamov {

enum class Ending { Orderly, Break, StartupFailure };

class RunEnd {
 public:
  explicit RunEnd(Ending how, std::string_view text = {}) : how_(how), text_(text) {}
  Ending how() const { return how_; }
  std::string_view text() const { return text_; }  // a start-up failure's text

 private:
  Ending how_;
  std::string_view text_;
};

// Exit statuses handed to the operating system.
inline constexpr int kExitOrderly = 0;
inline constexpr int kExitBreak = 130;
inline constexpr int kExitFatal = 255;
inline constexpr int kExitStartup = 1;
// A run-time error exits with its error number.

[[noreturn]] void end_program();
// The break ending: the editor has put the cursor at the end of the typed text.
[[noreturn]] void break_run();

// What the end sequence needs from the run.
class EndConsole {
 public:
  virtual ~EndConsole() = default;
  // Plain characters of a report: on the screen when standard output is the console,
  // as bytes (line ends as CR LF) when it is redirected.
  virtual void report(std::string_view text) = 0;
  virtual void report_line_end() = 0;
  // Text and line ends on the screen itself, at its cursor.
  virtual void show(std::string_view text) = 0;
  virtual void show_line_end() = 0;
  // Shows the screen as it stands now.
  virtual void flush() = 0;
  // Whether the closing key prompt may wait for a key: only when the operator sits at
  // the console (neither standard input nor standard output is redirected).
  virtual bool operator_present() const = 0;
  virtual void discard_typed_ahead() = 0;
  virtual void wait_any_key() = 0;
  // Closes every open file. An error raised here must not stop the end.
  virtual void close_channels() = 0;
};

// The report of a run-time error, then the end sequence. Returns the exit status.
int finish_run(const RunError& error, EndConsole& console);
// The end sequence for the other endings. Returns the exit status.
int finish_run(const RunEnd& end, EndConsole& console);

// Milliseconds of the pause before "Hit any key" waits (keys typed during it are dropped).
inline constexpr int kKeyPromptPauseMs = 500;

}  // namespace puntamov

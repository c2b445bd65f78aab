// The end of a run. Every run ends through one end sequence: an orderly end
// (end_program), a run-time error (RunError from raise_error), a break typed during
// line input, or a low-level fatal error. The routines here never return: they throw
// RunEnd (or RunError), which unwinds to main, and main calls finish_run.
#pragma once

#include <string_view>

#include "errors/run_error.h"

namespace puntamov {

enum class Ending { Orderly, Break, Fatal, StartupFailure };

class RunEnd {
 public:
  explicit RunEnd(Ending how, std::string_view code = {}, std::string_view text = {})
      : how_(how), code_(code), text_(text) {}
  Ending how() const { return how_; }
  std::string_view code() const { return code_; }  // "R6000" for a fatal error
  std::string_view text() const { return text_; }  // its text, or a start-up failure's

 private:
  Ending how_;
  std::string_view code_;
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
// A low-level fatal error such as R6000 "- stack overflow".
[[noreturn]] void fatal_error(std::string_view code, std::string_view text);

// What the end sequence closes first (the files layer installs close_all here).
using CloseHook = void (*)();
void set_close_hook(CloseHook hook);

// The report of a run-time error, then the end sequence. Returns the exit status.
int finish_run(const RunError& error);
// The end sequence for the other endings. Returns the exit status.
int finish_run(const RunEnd& end);

// Milliseconds of the pause before "Hit any key" waits (keys typed during it are dropped).
inline constexpr int kKeyPromptPauseMs = 500;

}  // namespace puntamov

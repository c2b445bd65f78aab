// The console session of a run: takes over the terminal (or runs headless), installs
// the console (console.h) and gives everything back when it is destroyed, on every path.
#pragma once

#include <memory>

namespace puntamov {

class ConsoleSession {
 public:
  ConsoleSession();
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace puntamov

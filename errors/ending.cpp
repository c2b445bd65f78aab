#include "errors/ending.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "console/console.h"
#include "errors/messages.h"

namespace puntamov {

namespace {

CloseHook g_close = nullptr;

// Closes every channel. An error while closing must not stop the run from ending.
void close_channels() {
  if (g_close == nullptr) return;
  try {
    g_close();
  } catch (...) {
  }
}

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;  // nothing sensible to do when standard output is gone
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Plain characters on standard output: through the screen when it is the console,
// as bytes with CR LF when it is redirected. A CR LF pair is one line end on the screen.
void out_text(std::string_view text) {
  if (console().stdout_redirected) {
    write_all(STDOUT_FILENO, text);
  } else {
    screen().put(text);
  }
}

void out_line_end() {
  if (console().stdout_redirected) {
    write_all(STDOUT_FILENO, "\r\n");
  } else {
    screen().line_end();
  }
}

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFFu);
  return buf;
}

bool key_prompt_allowed() { return !console().stdin_redirected && !console().stdout_redirected; }

// The closing key prompt after an error or a break.
void key_prompt() {
  screen().line_end();
  screen().put(msg::hit_any_key);
  flush_screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(kKeyPromptPauseMs));
  line_keys().discard_typed_ahead();
  line_keys().wait_any_key();
  screen().line_end();
}

}  // namespace

void set_close_hook(CloseHook hook) { g_close = hook; }

void end_program() { throw RunEnd(Ending::Orderly); }
void break_run() { throw RunEnd(Ending::Break); }
void fatal_error(std::string_view code, std::string_view text) {
  throw RunEnd(Ending::Fatal, code, text);
}

int finish_run(const RunError& error) {
  const Address a = address_of(error.site());
  out_line_end();
  out_text(error.text());
  std::string where;
  where += msg::in;
  where += msg::module;
  where += msg::module_name;
  where += msg::at_address;
  where += hex4(a.block);
  where += ':';
  where += hex4(a.point);
  out_text(where);
  out_line_end();
  close_channels();
  if (key_prompt_allowed()) key_prompt();
  flush_screen();
  return error.number();
}

int finish_run(const RunEnd& end) {
  switch (end.how()) {
    case Ending::Orderly:
      close_channels();
      flush_screen();
      return kExitOrderly;
    case Ending::Break:
      line_keys().discard_typed_ahead();
      screen().put(msg::break_text);
      close_channels();
      if (key_prompt_allowed()) key_prompt();
      flush_screen();
      return kExitBreak;
    case Ending::Fatal:
      out_line_end();
      out_text("run-time error ");
      out_text(end.code());
      out_line_end();
      out_text(end.text());
      out_line_end();
      close_channels();
      flush_screen();
      return kExitFatal;
    case Ending::StartupFailure:
      // There is no console to show it on: plain characters on standard output.
      write_all(STDOUT_FILENO, "\r\n");
      write_all(STDOUT_FILENO, end.text());
      write_all(STDOUT_FILENO, "\r\n");
      return kExitStartup;
  }
  return kExitOrderly;
}

}  // namespace puntamov

#include "errors/ending.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "errors/messages.h"

namespace puntamov {

namespace {

// Closes every channel. An error while closing must not stop the run from ending.
void close_channels(EndConsole& con) {
  try {
    con.close_channels();
  } catch (...) {
  }
}

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v & 0xFFFFu);
  return buf;
}

// The closing key prompt after an error or a break.
void key_prompt(EndConsole& con) {
  if (!con.operator_present()) return;
  con.show_line_end();
  con.show(msg::hit_any_key);
  con.flush();
  std::this_thread::sleep_for(std::chrono::milliseconds(kKeyPromptPauseMs));
  con.discard_typed_ahead();
  con.wait_any_key();
  con.show_line_end();
}

}  // namespace

void end_program() { throw RunEnd(Ending::Orderly); }
void break_run() { throw RunEnd(Ending::Break); }

int finish_run(const RunError& error, EndConsole& con) {
  const Address a = address_of(error.site());
  std::string line(error.text());
  line += msg::in;
  line += msg::module;
  line += msg::module_name;
  line += msg::at_address;
  line += hex4(a.block);
  line += ':';
  line += hex4(a.point);
  con.report_line_end();
  con.report(line);
  con.report_line_end();
  close_channels(con);
  key_prompt(con);
  con.flush();
  return error.number();
}

int finish_run(const RunEnd& end, EndConsole& con) {
  switch (end.how()) {
    case Ending::Orderly:
      close_channels(con);
      con.flush();
      return kExitOrderly;
    case Ending::Break:
      con.discard_typed_ahead();
      con.show(msg::break_text);
      close_channels(con);
      key_prompt(con);
      con.flush();
      return kExitBreak;
    case Ending::StartupFailure:
      // There is no console yet: the run hands in one that writes plain characters.
      con.report_line_end();
      con.report(end.text());
      con.report_line_end();
      return kExitStartup;
  }
  return kExitOrderly;
}

}  // namespace puntamov

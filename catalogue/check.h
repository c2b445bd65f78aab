// Checking a star catalogue before the operator pages it at the telescope.
//
// The program reads 40-byte records: line k is record k only while every line is 38
// characters plus CR LF, so one line of another length shifts every later record. The
// check reads the file once, in constant memory, and reports each fault as
// "FILE:LINE:COLUMN: message", line by line and on each line by column: lines of the
// wrong length, line ends that are not CR LF, control bytes, RA and DEC fields that
// hold no digit where the program reads one or lie out of range, and records beyond the
// reach of the browser's record counter; then a last record cut short, or an empty file.
#pragma once

#include <istream>
#include <ostream>
#include <string_view>

#include "catalogue/command_line.h"

namespace puntamov::catalogue {

struct CheckResult {
  long long faults = 0;      // all faults found, also those not shown
  long long records = 0;     // 40-byte records, the last one counted even when cut short
  bool read_failed = false;  // the input went bad: the report stops where it failed
};

// Checks the catalogue read from `in`, naming it `name` in the report. Shows at most
// `max_shown` faults, then one line with the full count.
CheckResult check_catalogue(std::istream& in, std::string_view name, std::ostream& report,
                            long long max_shown = 100);

// The tool's `check FILE` command.
Command check_command();

}  // namespace puntamov::catalogue

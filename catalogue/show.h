// One record as the program sees it: the star line it shows on row 12 and the target
// position it takes, both from the program's own parse_star_record.
#pragma once

#include <istream>
#include <string>

#include "calc/program.h"
#include "catalogue/command_line.h"

namespace puntamov::catalogue {

struct ShownRecord {
  std::string star_line;  // 40 code page 437 bytes, as on the screen
  SkyPosition target;
  int error = 0;             // the run-time error the record raises, or 0
  bool past_end = false;     // the record lies (partly) beyond the end of the file
  bool beyond_end = false;   // not one byte of the record is in the file
  bool read_failed = false;  // the input went bad before the record was read whole
};

// Reads record n (from 1) as the program reads it, 40 bytes at (n - 1) * 40 and zero
// bytes where the file ends, and runs the program's parsing on a screen in memory. An
// input that cannot seek (a pipe) is read up to the record.
ShownRecord show_record(std::istream& catalogue, long long n);

// The tool's `show FILE N` command.
Command show_command();

}  // namespace puntamov::catalogue

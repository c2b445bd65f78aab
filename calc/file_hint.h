// The line on standard error after a run that ended on an error about a file of drive C.
//
// The report on the screen names no file ("Path not found in module PUNTAMOV at
// address ..."), and the screen must stay as it is. So once the terminal is given back,
// one more line tells the operator which file it was, beneath which drive C, why, and
// what to do:
//
//   puntamov: no 'celest/UltPos' in drive C '/home/anna': copy /usr/share/puntamov/drive-c
//   there, or give -C DIR
//
// (one line). Errors that concern no file (a typed overflow, the browser's way out,
// faults of the program) get none.
#pragma once

#include <string>
#include <string_view>

namespace puntamov {

struct FileHintPlace {
  std::string_view drive_c;         // the root of drive C, for people to read
  std::string_view sample_drive_c;  // the sample drive C to copy, as installed
};

// The line (without its line end) for run-time error `error` about `dos_file` (the path
// as the program names it, "c:\celest/UltPos"); empty when there is none to give.
std::string file_hint(int error, std::string_view dos_file, const FileHintPlace& place);

// The sample drive C an operator can copy, the same for the program and the catalogue
// tool: beside the installed program (BIN/../share/puntamov/drive-c, wherever it was
// installed), else the source tree's for a program run from its build, else where the
// build was meant to be installed.
std::string sample_drive_c();

// The path beneath drive C of a path as the program names it: "c:\celest\Stelle.txt"
// is "celest/Stelle.txt".
std::string beneath_drive_c(std::string_view dos_file);

}  // namespace puntamov

// Where an object is in a catalogue, for the tool's `find NAME [FILE]` command and the
// link's page. The name is any a plan takes; each record of the object is told with its
// number, its star line as the program's browser shows it and the presses of F1 that
// bring it up from the browser's first screen (the empty record 0).
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "almanac/tables.h"

namespace puntamov::almanac {

// "150  M42 Orione  150 Ori 0536456 -0525 59 4.0  (F1 x150)": record n and its star line
// (code page 437, as show_record gives it), UTF-8.
std::string found_line(long long n, const std::string& star_line);

// The name a record holds, UTF-8, without its padding.
std::string record_name_of(std::string_view record);

// The keys (name_key) of the record names the object `wanted` goes by in a catalogue
// tonight wrote, in one from-csv wrote, and the name as given for a catalogue of other
// names.
std::set<std::string> record_keys(const ObjectTables& tables, const std::string& wanted);

}  // namespace puntamov::almanac

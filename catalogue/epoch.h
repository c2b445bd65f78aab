// The epoch a catalogue is made for, as the command line gives it, and the year of now
// from the system clock (the astronomy in sky/ reads no clock).
#pragma once

#include <optional>
#include <string_view>

namespace puntamov::catalogue {

// The Julian year of now, from the system clock.
double julian_year_now();

// An epoch as given on the command line: a Julian year such as "2027.0" or "2027",
// optionally with a leading "J", or "now". Nothing for anything else or for a year
// outside 1000 to 3000, where the precession model is not meant to be used.
std::optional<double> parse_epoch(std::string_view text);

}  // namespace puntamov::catalogue

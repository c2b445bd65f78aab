/*
 * Writes the tool's messages to a stream given by the caller, which must outlive the Report, and
 * flushes after each one. Quiet mode silences note() and summary() but not fail().
 */
#include "almanac/report.h"

#include <cstdio>

namespace puntamov::almanac {

Report::Report(bool quiet, std::ostream& to) : quiet_(quiet), to_(to) {}

void Report::note(std::string_view location, std::string_view text) {
  if (!quiet_) to_ << location << ": note: " << text << '\n' << std::flush;
}

void Report::summary(std::string_view text) {
  if (!quiet_) to_ << text << '\n' << std::flush;
}

int Report::fail(std::string_view text) {
  to_ << "puntamov-catalogue: " << text << '\n' << std::flush;
  return kExitFinding;
}

std::string records_written(long long records, std::optional<double> epoch,
                            std::string_view where) {
  std::string at = "J2000";
  if (epoch) {
    char year[32];
    std::snprintf(year, sizeof year, "%.2f", *epoch);
    at = year;
  }
  // Only a count of 1 takes the singular: 0 gives "0 records", and an epoch of 2026.979 is shown
  // as 2026.98.
  return std::to_string(records) + (records == 1 ? " record" : " records") + " at epoch " + at +
         " written to " + std::string(where);
}

}  // namespace puntamov::almanac

// What the tool tells the user on standard error besides its results: its own messages
// ("puntamov-catalogue: cannot open 'x': ..."), notes about the input, and the one line
// that sums up a command's work; -q drops the notes and that line.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace puntamov::almanac {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFinding = 1;  // a fault in a file, a file that cannot be used
inline constexpr int kExitUsage = 2;    // a bad command line

class Report {
 public:
  explicit Report(bool quiet, std::ostream& to);

  bool quiet() const { return quiet_; }
  // "LOCATION: note: text", unless quiet.
  void note(std::string_view location, std::string_view text);
  // The line that sums up the work, unless quiet.
  void summary(std::string_view text);
  // "puntamov-catalogue: text"; returns kExitFinding.
  int fail(std::string_view text);

 private:
  bool quiet_;
  std::ostream& to_;
};

// "288 records at epoch 2026.98 written to celest/Stelle.txt"; without an epoch the
// places are the CSV's own, J2000.
std::string records_written(long long records, std::optional<double> epoch, std::string_view where);

}  // namespace puntamov::almanac

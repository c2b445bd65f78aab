#include "catalogue/epoch.h"

#include <erfam.h>

#include <charconv>
#include <ctime>

namespace puntamov::catalogue {

double julian_year_now() {
  // Unix time is UTC; the minute between UTC and TT moves no star by a tenth of a second.
  const double jd = 2440587.5 + static_cast<double>(std::time(nullptr)) / 86400.0;
  return 2000.0 + (jd - ERFA_DJ00) / ERFA_DJY;
}

std::optional<double> parse_epoch(std::string_view text) {
  if (text == "now") return julian_year_now();
  if (!text.empty() && (text.front() == 'J' || text.front() == 'j')) text.remove_prefix(1);
  double year = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), year);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (!(year >= 1000 && year <= 3000)) return std::nullopt;
  return year;
}

}  // namespace puntamov::catalogue

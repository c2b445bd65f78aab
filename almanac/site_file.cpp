/*
 * Writes a site as text in two forms: signed numbers for the file, and for people two decimals
 * with hemisphere letters, where "-45.07" becomes "45.07S" and needs abs.
 */
#include "almanac/site_file.h"

#include <cmath>
#include <cstdio>

namespace puntamov::almanac {

std::string site_file_text(const sky::Site& site) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.4f,%.4f,%.0f", site.latitude, site.longitude, site.height);
  return buf;
}

std::string site_text(const sky::Site& site) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f%c %.2f%c", std::abs(site.latitude),
                site.latitude < 0 ? 'S' : 'N', std::abs(site.longitude),
                site.longitude < 0 ? 'W' : 'E');
  return buf;
}

}  // namespace puntamov::almanac

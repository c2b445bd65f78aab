/*
 * Reads the first line of a kept site from a descriptor and formats a site in two ways, with four
 * decimals for the file and with hemisphere letters for the summary. The descriptor stays the
 * caller's to close.
 */
#include "catalogue/site_file.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace puntamov::catalogue {

std::optional<SiteLine> read_site_line(int fd) {
  constexpr std::size_t kLongest = sky::kLongestSiteLine;
  SiteLine line;
  // The one byte beyond the limit tells a line that just fits from one that is too long. An empty
  // file gives an empty line, not a read error.
  char bytes[kLongest + 1];
  std::size_t have = 0;
  while (have < sizeof bytes) {
    const ssize_t n = ::read(fd, bytes + have, sizeof bytes - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    const std::string_view got(bytes + have, static_cast<std::size_t>(n));
    have += static_cast<std::size_t>(n);
    if (got.find('\n') != std::string_view::npos) break;
  }
  std::string_view text(bytes, have);
  text = text.substr(0, text.find('\n'));
  line.cut = text.size() > kLongest;
  line.text = std::string(text.substr(0, kLongest));
  if (!line.cut && !line.text.empty() && line.text.back() == '\r') line.text.pop_back();
  return line;
}

std::string site_file_text(const sky::Site& site) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.4f,%.4f,%.0f", site.latitude, site.longitude, site.height);
  return buf;
}

std::string site_text(const sky::Site& site) {
  char buf[64];
  // The sign becomes the letter, zero counting as N and E: -33.87, -70.5 gives "33.87S 70.50W".
  std::snprintf(buf, sizeof buf, "%.2f%c %.2f%c", std::abs(site.latitude),
                site.latitude < 0 ? 'S' : 'N', std::abs(site.longitude),
                site.longitude < 0 ? 'W' : 'E');
  return buf;
}

}  // namespace puntamov::catalogue

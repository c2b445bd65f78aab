// The kept site, Sito.txt beside the catalogue: one line "45.0700,7.6900,300" (degrees
// north and east, metres; sky::parse_site reads it), written when --site is given and
// read when it is not; and the site as the summary line shows it.
#pragma once

#include <optional>
#include <string>

#include "sky/observer.h"
#include "sky/site.h"

namespace puntamov::catalogue {

// The first line of the kept site (sky::kSiteFileName), and no more of it than a site can
// take (sky::kLongestSiteLine): a file that is no site is not read whole, nor shown
// whole. Nothing (errno set) on a read error.
struct SiteLine {
  std::string text;
  bool cut = false;  // longer than any site: `text` is its beginning
};
std::optional<SiteLine> read_site_line(int fd);

// The site as its file holds it: "45.0700,7.6900,300".
std::string site_file_text(const sky::Site& site);
// The site as the summary line shows it: "45.07N 7.69E".
std::string site_text(const sky::Site& site);

}  // namespace puntamov::catalogue

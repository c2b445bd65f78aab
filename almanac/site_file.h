// The kept site, Sito.txt beside the catalogue: one line "45.0700,7.6900,300" (degrees
// north and east, metres; sky::parse_site reads it), written when --site is given and
// read when it is not (its first line, no longer than sky::kLongestSiteLine, by
// files/host_file.h's read_first_line); and the site as the summary line shows it.
#pragma once

#include <string>

#include "sky/observer.h"
#include "sky/site.h"

namespace puntamov::almanac {

// The site as its file holds it: "45.0700,7.6900,300".
std::string site_file_text(const sky::Site& site);
// The site as the summary line shows it: "45.07N 7.69E".
std::string site_text(const sky::Site& site);

}  // namespace puntamov::almanac

// An observing site as text: how --site gives it and how the kept site file Sito.txt
// (beside tonight's catalogue, in celest/) holds it, for every tool that reads it. The
// catalogue tool writes that file (almanac/site_file.h: site_file_text).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "sky/observer.h"

namespace puntamov::sky {

// The name of the file in celest/ where `tonight` keeps the site it was given.
inline constexpr std::string_view kSiteFileName = "Sito.txt";
// The longest first line of that file that can be a site: no more of it is read.
inline constexpr std::size_t kLongestSiteLine = 64;

// "LAT,LON" or "LAT,LON,HEIGHT": degrees north and east (negative south and west) and
// metres; latitude -90..90, longitude -180..180, height -500..10000.
std::optional<Site> parse_site(std::string_view text);
}  // namespace puntamov::sky

// The tool's `tonight` command: the catalogue of what is up tonight from the site.
//
//   puntamov-catalogue tonight [--site=LAT,LON[,HEIGHT]] [--at=TIME] [--min-alt=DEG]
//       [--max-mag=M] [--only=SET] [--sun-distance=DEG] [--plan=FILE] [--order=setting]
//       [--all] [--data=DIR] [-o FILE]
//
// Without -o the catalogue is celest/Stelle.txt of the current directory. The site is
// kept in Sito.txt beside the catalogue (almanac/site_file.h), so that it need be given
// only once. The tables come from the data directory (almanac/tables.h).
#pragma once

#include <optional>
#include <string_view>

#include "almanac/tonight.h"
#include "catalogue/command_line.h"

namespace puntamov::catalogue {

Command tonight_command();

// The value of --only, "stars,messier,planets,moon" or any of them: `options` with only
// those set; nothing for a text it cannot take.
std::optional<almanac::TonightOptions> parse_only(std::string_view text,
                                                  almanac::TonightOptions options);

}  // namespace puntamov::catalogue

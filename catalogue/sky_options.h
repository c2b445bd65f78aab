// What tonight and finder read alike from their command lines: numbers within a range,
// the time of --at (dusk worked out once the site is known), the site of --site or the
// one kept in a file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "catalogue/command_line.h"
#include "catalogue/output.h"
#include "sky/site.h"

namespace puntamov::catalogue {

// "option '--min-alt' takes an altitude from -5 to 89 degrees, not '90'"
int refuse(const Invocation& inv, std::string_view option, std::string_view takes,
           std::string_view value);

// The number of `text` (a leading '+' allowed) when it lies from `low` to `high`.
std::optional<double> number_in(std::string_view text, double low, double high);

// --at: now when it is not given; `dusk` when it names the dusk to come, which needs the
// site. A bad time is told in `refusal`.
struct AtOption {
  double now = 0;           // Unix seconds
  double unix_seconds = 0;  // the time asked for
  bool dusk = false;
  std::string refusal;
};
AtOption at_option(const Invocation& inv);

// Nautical dusk after `now` (Unix seconds) at the site, to the second; nothing, with the
// failure told, when the Sun does not sink 12° below the horizon there within a year.
std::optional<double> nautical_dusk(const sky::Site& site, double now, Report& report);

// A site read: the site, or the exit status of the refusal or failure already told.
struct SiteRead {
  std::optional<sky::Site> site;
  int status = kExitSuccess;
};
// The site of --site=`value`.
SiteRead given_site(const Invocation& inv, const std::string& value);
// The site kept in the first line of `kept`, opened by the same rules as it is written;
// `no_site` refuses when there is none.
SiteRead kept_site(const Invocation& inv, Report& report, CatalogueOutput& kept,
                   std::string_view no_site);

}  // namespace puntamov::catalogue

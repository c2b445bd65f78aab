/*
 * Turns the options for time and site into checked values, and reports what cannot be used. A site
 * comes either from the option's text through given_site or from the kept file through kept_site;
 * both return a SiteRead whose status is set when no site was obtained. at_option only passes on a
 * wish for dusk, because finding that moment takes a site, which nautical_dusk is given.
 */
#include "catalogue/sky_options.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <iostream>

#include "almanac/fields.h"
#include "almanac/site_file.h"
#include "almanac/when.h"
#include "errors/quote.h"
#include "files/host_file.h"
#include "sky/bodies.h"

namespace puntamov::catalogue {

int refuse(const Invocation& inv, std::string_view option, std::string_view takes,
           std::string_view value) {
  return inv.refuse("option '--" + std::string(option) + "' takes " + std::string(takes) +
                    ", not " + quote_name(value));
}

std::optional<double> number_in(std::string_view t, double low, double high) {
  double v = 0;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // Written as a negated range test so that "nan", which from_chars accepts, is turned away too:
  // every comparison with it is false.
  if (t.empty() || ec != std::errc{} || end != t.data() + t.size() || !(v >= low && v <= high))
    return std::nullopt;
  return v;
}

AtOption at_option(const Invocation& inv) {
  AtOption at;
  at.now = static_cast<double>(std::time(nullptr));
  at.unix_seconds = at.now;
  if (const std::string* v = inv.option("at")) {
    const almanac::AtTime given = almanac::parse_at(*v, at.now);
    at.refusal = given.refusal;
    at.dusk = given.dusk;
    // Without seconds from parse_at, unix_seconds stays at the present time set above.
    if (given.seconds) at.unix_seconds = *given.seconds;
  }
  return at;
}

std::optional<double> nautical_dusk(const sky::Site& site, double now, Report& report) {
  // Nautical dusk: the Sun 12 degrees down, dark enough for the bright stars and the
  // Messier objects, the horizon still to be seen.
  const auto dusk = sky::next_sun_sinking(site, sky::moment_of_unix(now), -12);
  if (!dusk) {
    report.fail("no nautical dusk from " + almanac::site_text(site) +
                " within a year: the Sun does not sink 12° below the horizon there");
    return std::nullopt;
  }
  // 2440587.5 is the Julian date of 1970-01-01 0h. It is taken from the large part before the
  // fraction is added, which keeps the fraction's digits: 2440588.5 and 0.25 give 1.25 days, or
  // 108000 seconds.
  return std::round((dusk->ut1 - 2440587.5 + dusk->ut1_fraction) * 86400);
}

SiteRead given_site(const Invocation& inv, const std::string& value) {
  SiteRead read;
  read.site = sky::parse_site(value);
  if (!read.site)
    read.status = refuse(inv, "site",
                         "LAT,LON[,HEIGHT]: a latitude from -90 to 90, a longitude from -180 to "
                         "180, a height from -500 to 10000 m",
                         value);
  return read;
}

SiteRead kept_site(const Invocation& inv, Report& report, CatalogueOutput& kept,
                   std::string_view no_site) {
  SiteRead read;
  // A link out of the folder, a FIFO or a device is refused before a byte is read.
  const int fd = kept.open_for_reading();
  if (fd < 0 && !kept.problem().empty()) {
    read.status = report.fail(kept.problem());
    return read;
  }
  // No descriptor and no problem means there is no kept file, so the caller's no_site text is the
  // answer.
  if (fd < 0) {
    read.status = inv.refuse(no_site);
    return read;
  }
  const std::optional<FirstLine> line = read_first_line(fd, sky::kLongestSiteLine);
  ::close(fd);
  if (!line) {
    read.status =
        report.fail("cannot read " + quote_name(kept.path()) + ": " + std::strerror(errno));
    return read;
  }
  // A cut line is not parsed, since its beginning alone might read as a valid site.
  read.site = line->cut ? std::nullopt : sky::parse_site(line->text);
  if (!read.site) {
    std::cerr << lead_name(kept.path())
              << ":1: not a site LAT,LON,HEIGHT: " << quote_name(line->text)
              << (line->cut ? "..." : "") << '\n';
    read.status = kExitFinding;
  }
  return read;
}

}  // namespace puntamov::catalogue

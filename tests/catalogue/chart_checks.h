// What the tests of the charts work out for themselves, apart from the tool: a tag's
// attributes in the SVG; the altitude and azimuth of a place of date from a site
// (Meeus' mean sidereal time, 12.4, and the spherical triangle; the equation of the
// equinoxes, at most 1.2 s of time, left out), and the angle between two of them.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <regex>
#include <string>

namespace puntamov::catalogue::tool_test {

inline constexpr double kDegree = std::numbers::pi / 180;

// The attributes of an SVG tag (or of its text after the name), by name.
inline std::map<std::string, std::string> attributes(const std::string& tag) {
  std::map<std::string, std::string> a;
  static const std::regex attribute("([a-z][a-z-]*)=\"([^\"]*)\"");
  for (std::sregex_iterator i(tag.begin(), tag.end(), attribute), end; i != end; ++i)
    a[(*i)[1]] = (*i)[2];
  return a;
}

// Degrees; the azimuth from the north through the east.
struct AltAz {
  double altitude, azimuth;
};
inline AltAz alt_az(double ra_hours, double dec_degrees, double latitude, double longitude,
                    double unix_seconds) {
  const double jd = 2440587.5 + unix_seconds / 86400;
  const double t = (jd - 2451545) / 36525;
  const double gmst = 280.46061837 + 360.98564736629 * (jd - 2451545) + 0.000387933 * t * t;
  const double h = (gmst + longitude - ra_hours * 15) * kDegree;
  const double phi = latitude * kDegree, dec = dec_degrees * kDegree;
  const double alt =
      std::asin(std::sin(phi) * std::sin(dec) + std::cos(phi) * std::cos(dec) * std::cos(h));
  const double az =
      std::atan2(-std::cos(dec) * std::sin(h),
                 std::sin(dec) * std::cos(phi) - std::cos(dec) * std::cos(h) * std::sin(phi));
  return {alt / kDegree, std::fmod(az / kDegree + 360, 360)};
}

inline double degrees_apart(AltAz a, AltAz b) {
  const double x1 = a.altitude * kDegree, x2 = b.altitude * kDegree;
  const double c = std::sin(x1) * std::sin(x2) +
                   std::cos(x1) * std::cos(x2) * std::cos((a.azimuth - b.azimuth) * kDegree);
  return std::acos(std::clamp(c, -1.0, 1.0)) / kDegree;
}

}  // namespace puntamov::catalogue::tool_test

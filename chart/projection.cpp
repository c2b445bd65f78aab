/*
 * Turns places in degrees into chart positions and angles, keeping no state. zenith_point gives
 * picture coordinates; gnomonic gives plane coordinates still to be scaled and oriented, which
 * gnomonic_distance_degrees turns back into an angle. The last two functions work on the sphere,
 * without a projection.
 */
#include "chart/projection.h"

#include <cmath>
#include <numbers>

namespace puntamov::chart {

namespace {
constexpr double kDegree = std::numbers::pi / 180;
}

Point zenith_point(double altitude, double azimuth, Point centre, double scale) {
  const double r = (90 - altitude) * scale;
  // SVG's y grows downwards: altitude 30, azimuth 90 and scale 2 give r = 120, a point 120 units
  // left of the centre.
  return {centre.x - r * std::sin(azimuth * kDegree), centre.y - r * std::cos(azimuth * kDegree)};
}

std::optional<Standard> gnomonic(double ra0, double dec0, double ra, double dec) {
  const double a0 = ra0 * kDegree, d0 = dec0 * kDegree, a = ra * kDegree, d = dec * kDegree;
  const double cos_c = std::sin(d0) * std::sin(d) + std::cos(d0) * std::cos(d) * std::cos(a - a0);
  // cos_c divides below; the negated test turns away NaN as well.
  if (!(cos_c > 1e-9)) return std::nullopt;
  return Standard{
      std::cos(d) * std::sin(a - a0) / cos_c,
      (std::cos(d0) * std::sin(d) - std::sin(d0) * std::cos(d) * std::cos(a - a0)) / cos_c};
}

double gnomonic_distance_degrees(const Standard& s) {
  return std::atan(std::hypot(s.xi, s.eta)) / kDegree;
}

double angle_between_degrees(double ra1, double dec1, double ra2, double dec2) {
  const double a1 = ra1 * kDegree, d1 = dec1 * kDegree, a2 = ra2 * kDegree, d2 = dec2 * kDegree;
  // The haversine form, well conditioned for small angles.
  const double h = std::pow(std::sin((d2 - d1) / 2), 2) +
                   std::cos(d1) * std::cos(d2) * std::pow(std::sin((a2 - a1) / 2), 2);
  // Rounding can lift the root past 1, where asin gives NaN.
  return 2 * std::asin(std::min(1.0, std::sqrt(h))) / kDegree;
}

double position_angle_degrees(double ra1, double dec1, double ra2, double dec2) {
  const double d1 = dec1 * kDegree, d2 = dec2 * kDegree, da = (ra2 - ra1) * kDegree;
  const double pa =
      std::atan2(std::sin(da) * std::cos(d2),
                 std::cos(d1) * std::sin(d2) - std::sin(d1) * std::cos(d2) * std::cos(da));
  // atan2 gives -180 to 180: -90 becomes 270, and 90 passes through 450 back to 90.
  const double deg = std::fmod(pa / kDegree + 360, 360);
  return deg >= 360 ? 0 : deg;
}

}  // namespace puntamov::chart

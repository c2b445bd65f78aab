#include "sky/rising.h"

#include <cmath>

namespace puntamov::sky {

namespace {

constexpr double kStepHours = 10.0 / 60;

}  // namespace

std::optional<double> hours_to_climb(const PlaceAt& apparent_at, const Site& site,
                                     const Moment& now, double altitude, double within_hours) {
  const auto height = [&](double hours) {
    const Moment m = later(now, hours);
    return altitude_degrees(apparent_at(hours), local_sidereal_hours(site, m), site.latitude) -
           altitude;
  };
  double before = 0;
  double h_before = height(0);
  for (double after = kStepHours;; after += kStepHours) {
    if (after > within_hours) after = within_hours;
    const double h_after = height(after);
    if (h_before <= 0 && h_after > 0) {
      // Halve the step until it is under a second.
      double low = before, high = after;
      while (high - low > 0.2 / 3600) {
        const double mid = (low + high) / 2;
        (height(mid) > 0 ? high : low) = mid;
      }
      return high;
    }
    if (after >= within_hours) return std::nullopt;
    before = after;
    h_before = h_after;
  }
}

double highest_altitude_degrees(Place apparent, double latitude) {
  return 90 - std::fabs(latitude - apparent.dec_degrees);
}

}  // namespace puntamov::sky

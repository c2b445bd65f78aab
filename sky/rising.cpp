#include "sky/rising.h"

#include <cmath>

namespace puntamov::sky {

namespace {

constexpr double kStepHours = 10.0 / 60;

}  // namespace

std::optional<double> first_climb(const std::function<double(double)>& f, double span_hours,
                                  double step_hours) {
  // From `low` (at most 0) to `high` (above 0): halved until under a fifth of a second.
  const auto crossing = [&](double low, double high) {
    while (high - low > 0.2 / 3600) {
      const double mid = (low + high) / 2;
      (f(mid) > 0 ? high : low) = mid;
    }
    return high;
  };
  double a = 0, b = 0;  // the two samples before the current one (b the later)
  double fa = 0, fb = f(0);
  bool have_a = false;
  for (double c = step_hours;; c += step_hours) {
    if (c > span_hours) c = span_hours;
    const double fc = f(c);
    if (fb <= 0 && fc > 0) return crossing(b, c);
    if (have_a && fa <= 0 && fb <= 0 && fc <= 0 && fb >= fa && fb >= fc && (fb > fa || fb > fc)) {
      // A sampled maximum below zero: the peak between a and c, by golden section to a
      // minute, may still rise above it.
      constexpr double kGolden = 0.6180339887498949;
      double lo = a, hi = c;
      double x1 = hi - kGolden * (hi - lo), x2 = lo + kGolden * (hi - lo);
      double f1 = f(x1), f2 = f(x2);
      while (hi - lo > 1.0 / 60 && f1 <= 0 && f2 <= 0) {
        if (f1 < f2) {
          lo = x1;
          x1 = x2;
          f1 = f2;
          x2 = lo + kGolden * (hi - lo);
          f2 = f(x2);
        } else {
          hi = x2;
          x2 = x1;
          f2 = f1;
          x1 = hi - kGolden * (hi - lo);
          f1 = f(x1);
        }
      }
      if (f1 > 0) return crossing(a, x1);
      if (f2 > 0) return crossing(a, x2);
    }
    if (c >= span_hours) return std::nullopt;
    a = b;
    fa = fb;
    b = c;
    fb = fc;
    have_a = true;
  }
}

std::optional<double> hours_to_climb(const PlaceAt& apparent_at, const Site& site,
                                     const Moment& now, double altitude, double within_hours) {
  const auto height = [&](double hours) {
    const Moment m = later(now, hours);
    return altitude_degrees(apparent_at(hours), local_sidereal_hours(site, m), site.latitude) -
           altitude;
  };
  return first_climb(height, within_hours, kStepHours);
}

double highest_altitude_degrees(Place apparent, double latitude) {
  return 90 - std::fabs(latitude - apparent.dec_degrees);
}

}  // namespace puntamov::sky

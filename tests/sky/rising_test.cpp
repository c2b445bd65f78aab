// When an object next climbs through an altitude, against the rise formula worked here
// from the mean sidereal time of Meeus (12.4) and the hour angle of a place at an
// altitude: a fixed place within 2 minutes, the Moon (its place taken again at each
// estimate, as an observer's almanac does) within 5.
#include "sky/rising.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

#include "sky/bodies.h"
#include "sky/observer.h"

namespace puntamov::sky {
namespace {

constexpr double kDegree = std::numbers::pi / 180;
constexpr double kSidereal = 1.00273790935;  // sidereal hours in an hour of civil time

// Local mean sidereal time in hours, Meeus (12.4), from a Julian date of UT.
double mean_lst_hours(double jd_ut, double longitude) {
  const double t = (jd_ut - 2451545.0) / 36525;
  const double theta = 280.46061837 + 360.98564736629 * (jd_ut - 2451545.0) + 0.000387933 * t * t -
                       t * t * t / 38710000 + longitude;
  return std::fmod(std::fmod(theta, 360) + 360, 360) / 15;
}

// Hours after jd_ut until a place rises through `altitude`, by the rise formula: the
// hour angle H0 at that altitude, the rise at RA - H0. Nothing when it never rises.
std::optional<double> rise_hours(Place p, double jd_ut, const Site& site, double altitude) {
  const double phi = site.latitude * kDegree, delta = p.dec_degrees * kDegree;
  const double c = (std::sin(altitude * kDegree) - std::sin(phi) * std::sin(delta)) /
                   (std::cos(phi) * std::cos(delta));
  if (c < -1 || c > 1) return std::nullopt;
  const double h0 = std::acos(c) / kDegree / 15;
  const double lst_rise = p.ra_hours - h0;
  const double wait =
      std::fmod(std::fmod(lst_rise - mean_lst_hours(jd_ut, site.longitude), 24) + 24, 24);
  return wait / kSidereal;
}

double jd_of_unix(double seconds) { return seconds / 86400 + 2440587.5; }

// 2027-01-01 20:00 UTC, 21:00 at Turin.
constexpr double kEvening = 1798833600;
const Site kTurin{45.07, 7.69, 240};

TEST(Rising, AFixedPlaceClimbsWhenTheRiseFormulaSays) {
  const struct {
    const char* what;
    Place place;  // apparent, of date
    Site site;
    double altitude;
  } cases[] = {
      {"Vega, low in the north-west, climbs again before dawn", {18.62, 38.80}, kTurin, 15},
      {"Spica rises after midnight", {13.43, -11.30}, kTurin, 15},
      {"Antares climbs through 5 degrees in the morning", {16.50, -26.47}, kTurin, 5},
      {"Altair from Sydney", {19.85, 8.87}, {-33.87, 151.21, 50}, 10},
      {"Canopus from Quito, on the equator", {6.40, -52.70}, {-0.18, -78.47, 2850}, 20},
  };
  const Moment now = moment_of_unix(kEvening);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Place p = c.place;
    const double lst = local_sidereal_hours(c.site, now);
    ASSERT_LT(altitude_degrees(p, lst, c.site.latitude), c.altitude)
        << "below when the test starts";
    const auto expected = rise_hours(p, jd_of_unix(kEvening), c.site, c.altitude);
    ASSERT_TRUE(expected);
    const auto got = hours_to_climb([p](double) { return p; }, c.site, now, c.altitude);
    ASSERT_TRUE(got);
    EXPECT_NEAR(*got * 60, *expected * 60, 2);  // minutes
  }
}

TEST(Rising, WhatNeverClimbsWithinADayIsNothing) {
  const Moment now = moment_of_unix(kEvening);
  const Place canopus{6.40, -52.70};
  EXPECT_FALSE(hours_to_climb([&](double) { return canopus; }, kTurin, now, 15));
  EXPECT_LT(highest_altitude_degrees(canopus, kTurin.latitude), 0);
  EXPECT_NEAR(highest_altitude_degrees({12, 45.07}, kTurin.latitude), 90, 1e-9);
  // Only a climb counts: Polaris stays above 15 degrees from Turin all day.
  const Place polaris{3.0, 89.37};
  EXPECT_FALSE(hours_to_climb([&](double) { return polaris; }, kTurin, now, 15));
}

TEST(Rising, AClimbShorterThanTheStepIsFound) {
  // Vega culminates at 83.73 degrees from Turin: above 83.70 for 6.6 minutes, above
  // 83.72 for 3.8. Started at every minute of a ten-minute step, each climb is found
  // when the rise formula puts it.
  const Place vega{18.62, 38.80};
  for (const double altitude : {83.70, 83.72}) {
    for (int minute = 0; minute < 10; ++minute) {
      SCOPED_TRACE(testing::Message() << altitude << " degrees, start +" << minute << " min");
      const double start = kEvening + minute * 60;
      const auto expected = rise_hours(vega, jd_of_unix(start), kTurin, altitude);
      ASSERT_TRUE(expected);
      const auto got =
          hours_to_climb([&](double) { return vega; }, kTurin, moment_of_unix(start), altitude);
      ASSERT_TRUE(got);
      EXPECT_NEAR(*got * 60, *expected * 60, 1);  // minutes
    }
  }
  // Above 83.74 it never is.
  EXPECT_FALSE(
      hours_to_climb([&](double) { return vega; }, kTurin, moment_of_unix(kEvening), 83.74));
}

TEST(Rising, TheMoonClimbsWhenTheRiseFormulaSaysOfItsPlaceThen) {
  // The Moon moves about 13 degrees a day and its parallax lowers it by up to a degree:
  // the formula is worked again with its place from the site at each estimate.
  const struct {
    double unix_seconds;
    Site site;
    double altitude;
  } cases[] = {
      {kEvening, kTurin, 15},                            // 2027-01-01, rising after midnight
      {kEvening + 10 * 86400, kTurin, 0},                // 2027-01-11
      {kEvening + 20 * 86400, {-33.87, 151.21, 50}, 5},  // 2027-01-21, Sydney
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unix_seconds);
    const Moment now = moment_of_unix(c.unix_seconds);
    const auto moon_at = [&](double hours) {
      const Moment m = later(now, hours);
      double observer[3];
      site_in_gcrs(c.site, m, observer);
      return body_place(Body::Moon, m.tt, m.tt_fraction, observer).apparent;
    };
    const auto got = hours_to_climb(moon_at, c.site, now, c.altitude);
    ASSERT_TRUE(got);
    // The Moon must be below at the start for the formula's next rise to be its climb.
    ASSERT_LT(altitude_degrees(moon_at(0), local_sidereal_hours(c.site, now), c.site.latitude),
              c.altitude);
    double estimate = 0;
    for (int pass = 0; pass < 5; ++pass) {
      const auto r = rise_hours(moon_at(estimate), jd_of_unix(c.unix_seconds), c.site, c.altitude);
      ASSERT_TRUE(r);
      estimate = *r;
    }
    EXPECT_NEAR(*got * 60, estimate * 60, 5);  // minutes
  }
}

}  // namespace
}  // namespace puntamov::sky

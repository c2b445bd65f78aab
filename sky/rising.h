// When an object next climbs through an altitude: a fixed place, or a body that moves
// among the stars (the Moon seen from the site), found by stepping through the hours to
// come and refining the step where the altitude crosses.
#pragma once

#include <functional>
#include <optional>

#include "sky/observer.h"
#include "sky/place.h"

namespace puntamov::sky {

// The apparent place of date of an object `hours` after the starting moment.
using PlaceAt = std::function<Place(double hours)>;

// The first time in (0, span_hours] at which `f` climbs from at most 0 to above it,
// stepping by `step_hours`: around each sampled maximum that stays at or below 0 the
// true maximum is sought to a minute, so that a climb shorter than the step is found
// too. The time is good to a fifth of a second; nothing when there is no such climb.
std::optional<double> first_climb(const std::function<double(double)>& f, double span_hours,
                                  double step_hours);

// Hours from `now` until the object climbs from below `altitude` to above it, within
// `within_hours`; nothing when it does not within that time. An object already above
// counts only once it has set and climbs again. The time is good to a few seconds of
// civil time; a climb of a minute or more is found however short.
std::optional<double> hours_to_climb(const PlaceAt& apparent_at, const Site& site,
                                     const Moment& now, double altitude, double within_hours = 24);

// The highest a fixed apparent place ever stands from a latitude, degrees.
double highest_altitude_degrees(Place apparent, double latitude);

}  // namespace puntamov::sky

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

// Hours from `now` until the object climbs from below `altitude` to above it, within
// `within_hours`; nothing when it does not within that time. An object already above
// counts only once it has set and climbs again. The time is good to a few seconds of
// civil time; a climb that lasts less than the ten-minute step may be missed.
std::optional<double> hours_to_climb(const PlaceAt& apparent_at, const Site& site,
                                     const Moment& now, double altitude, double within_hours = 24);

// The highest a fixed apparent place ever stands from a latitude, degrees.
double highest_altitude_degrees(Place apparent, double latitude);

}  // namespace puntamov::sky

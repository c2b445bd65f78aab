// The equinox of the places a Stellarium client sends and is sent. Stellarium speaks
// ICRS/J2000 unless it is set to JNow; the stored position and the catalogue are of
// date (the apparent place, as `tonight` computes it). A goto is turned to the place of
// date at the moment it arrives, the reported position back to J2000 at the moment it
// is sent.
#pragma once

#include "link/mount.h"
#include "link/stellarium.h"

namespace puntamov::link {

enum class Equinox { J2000, JNow };

// The place of date of a place the client sent, at `unix_seconds` (UTC), before the
// rounding of a record.
Place place_of_date(WirePlace sent, Equinox e, double unix_seconds);
// The same, rounded as a catalogue record holds it: the target of the GoTo.
Target target_of(Place of_date);
// The place of date as the client expects it.
WirePlace place_for_client(Place of_date, Equinox e, double unix_seconds);

}  // namespace puntamov::link

// What a planetarium's client asks of the telescope, as the link's protocols see it:
// the stored position, a GoTo, a sync, and the site and clock when one is remembered.
// The protocols (lx200.h, stellarium.h) talk to a Mount and know nothing of files or
// of the move report; the telescope of a run (telescope.h) is one Mount, a test's
// recording mount another.
#pragma once

#include <optional>
#include <string>

#include "calc/star_record_layout.h"

namespace puntamov::link {

// A place of date as a catalogue record holds it: RA to a tenth of a second of time,
// DEC to a second of arc (south also between 0 and -1 degree).
struct Target {
  star_record::RaParts ra;
  star_record::DecParts dec;
};

// RA in hours and DEC in degrees, for places given to a client.
struct Place {
  double ra_hours = 0;
  double dec_degrees = 0;
};

// The hours of a target's RA and the degrees of its DEC.
Place place_of(const Target& t);

// Altitude and azimuth (from the north through the east) in degrees.
struct Horizon {
  double altitude = 0;
  double azimuth = 0;
};

// The answer to a GoTo or a sync: done, or refused with the reason (one line, without
// the program's name) that the client may be shown.
struct Outcome {
  bool done = false;
  std::string refusal;
  bool below_horizon = false;  // refused because the target is below the horizon
};

// The site and the clock of the machine, for the clients that ask a mount for them. The
// clock and the zone are always the machine's; the site's values only when one is known.
struct SiteClock {
  bool known = false;                // a site is remembered; else latitude to sidereal are 0
  double latitude = 0;               // degrees, north positive
  double longitude = 0;              // degrees, east positive
  int utc_offset_minutes = 0;        // local time minus UTC
  int year = 0, month = 0, day = 0;  // local date
  int hour = 0, minute = 0, second = 0;
  double height = 0;          // metres above the ellipsoid, when a site is known
  double sidereal_hours = 0;  // the local sidereal time now, when a site is known
};

class Mount {
 public:
  virtual ~Mount() = default;
  // The stored position, read again when its file changed; 0,0 when none can be read.
  virtual Place position() = 0;
  // A GoTo from the client named `client`: the move report, then the store.
  virtual Outcome go_to(const Target& target, const std::string& client) = 0;
  // A sync: the target stored as the position, without a report.
  virtual Outcome sync(const Target& target, const std::string& client) = 0;
  virtual SiteClock site_clock() = 0;
  // Altitude and azimuth of the stored position now, when a site is known.
  virtual std::optional<Horizon> horizon() = 0;
};

}  // namespace puntamov::link

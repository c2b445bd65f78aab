// When tonight is: the times --at takes (a civil time in full, the next HH:MM on the
// clock, or dusk), local time as TZ gives it, and the check that TZ names a zone at all
// (the C library takes a zone it cannot read for UTC without a word).
//
// A local time the clocks skip (the spring change) or show twice (the autumn change) is
// refused rather than moved: a catalogue an hour off would point the telescope 15
// degrees off.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace puntamov::almanac {

// Why TZ gives no local time, or nothing when it does (or is not set): it must name a
// zone file (as "Europe/Rome", ":Europe/Rome" or a path; beneath `tzdir`, or
// /usr/share/zoneinfo when that is null) or be a POSIX rule ("CET-1CEST,M3.5.0,M10.5.0/3").
// An empty TZ is UTC.
std::optional<std::string> tz_problem(const char* tz, const char* tzdir);

// A civil time as the command line gives it: ISO 8601, "2026-12-25T21:00", a blank for
// the T, seconds optional, then optionally "Z" or an offset "+01:00", "+0100", "+01".
// Years 1900 to 2100. Nothing for a text it cannot take.
struct CivilTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::optional<int> offset_minutes;  // east of Greenwich; nothing for local time
};
std::optional<CivilTime> parse_civil_time(std::string_view text);

// The moments (Unix seconds) at which the clock of the local zone shows a civil time:
// none when the clocks skip it, two when they show it twice (the earlier first).
struct LocalMoments {
  int count = 0;
  double first = 0, second = 0;
  long first_offset = 0, second_offset = 0;  // seconds east of Greenwich at each
  long offset_before = 0, offset_after = 0;  // a day before and after: the change
};
LocalMoments local_moments(const CivilTime& t);

// What --at asks for, given the present moment `now` (Unix seconds).
struct AtTime {
  std::optional<double> seconds;  // the moment; nothing for dusk or a refusal
  bool dusk = false;              // the next nautical dusk, found from the site
  std::string refusal;            // one line why the text is refused, or empty
};
// A civil time in full; "HH:MM", the next time the local clock shows it (this minute
// included); "dusk".
AtTime parse_at(std::string_view text, double now);

}  // namespace puntamov::almanac

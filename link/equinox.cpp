/*
 * Converts places between a client's equinox and the mount's place of date, at the time the caller
 * gives. With JNow both directions pass the numbers through untouched, and unix_seconds has no
 * effect.
 */
#include "link/equinox.h"

#include "sky/observer.h"

namespace puntamov::link {

Place place_of_date(WirePlace sent, Equinox e, double unix_seconds) {
  if (e == Equinox::JNow) return {sent.ra_hours, sent.dec_degrees};
  const sky::Moment m = sky::moment_of_unix(unix_seconds);
  const sky::Place p =
      sky::apparent_star({sent.ra_hours, sent.dec_degrees}, 0, 0, 0, 0, m.tt, m.tt_fraction);
  return {p.ra_hours, p.dec_degrees};
}

// Applies no equinox: it expects a place already of date, such as place_of_date returns.
Target target_of(Place of_date) {
  return {star_record::split_ra(of_date.ra_hours), star_record::split_dec(of_date.dec_degrees)};
}

WirePlace place_for_client(Place of_date, Equinox e, double unix_seconds) {
  if (e == Equinox::JNow) return {of_date.ra_hours, of_date.dec_degrees};
  const sky::Moment m = sky::moment_of_unix(unix_seconds);
  const sky::Place p =
      sky::icrs_of_apparent({of_date.ra_hours, of_date.dec_degrees}, m.tt, m.tt_fraction);
  return {p.ra_hours, p.dec_degrees};
}

}  // namespace puntamov::link

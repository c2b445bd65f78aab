/*
 * Assembles the sky of a finder chart around one requested object. finder_sky first builds one
 * apparent frame for the moment and places the target in it, since every later distance is
 * measured from the target. It then gathers field stars, deep-sky objects, planets and the Moon
 * within reach, and last picks a bright named star to start from. Stars are first cut by their
 * catalogue places, which is cheap, and only the survivors are carried to the date.
 * finder_altitude works on the finished sky.
 */
#include "almanac/finder.h"

#include <algorithm>
#include <iterator>
#include <map>

#include "almanac/fields.h"
#include "almanac/site_file.h"
#include "almanac/tonight_chart.h"
#include "sky/apparent_frame.h"
#include "sky/bodies.h"

namespace puntamov::almanac {

namespace {

// Uses the star's own proper motion, parallax and radial velocity, unlike the faint stars, which
// pass only a place to the frame.
sky::Place fixed_apparent(const CsvStar& s, const sky::ApparentFrame& frame) {
  return frame.star(s.place, s.pmra, s.pmdec, s.parallax, s.rv);
}

// Places hold RA in hours, the chart's sky holds it in degrees: 24 hours are 360 degrees, so 6 h
// becomes 90.
double ra_degrees(const sky::Place& p) { return p.ra_hours * 15; }

}  // namespace

chart::FinderSky finder_sky(const FinderRequest& request, const ObjectTables& tables,
                            const KnownObjects& known, const ChartTables& chart_tables) {
  const sky::Moment& at = request.at;
  double observer[3];
  // The observer's position is needed for the bodies only; the stars go through the frame.
  sky::site_in_gcrs(request.site, at, observer);
  const sky::ApparentFrame frame(at.tt, at.tt_fraction);

  chart::FinderSky sky;
  sky.field = request.field;
  sky.magnitude_limit = request.magnitude_limit;
  sky.mirror = request.mirror;
  sky.site = site_text(request.site);
  sky.time = clock_text(request.unix_seconds);
  const std::string record_name = utf8_of_cp437(known.record_name(request.ref));
  sky.target.name = record_name;
  sky.target_label = request.label.empty() ? record_name : request.label;

  // The object's place.
  sky::Place target;
  // The target must be set before near is used below, because near captures it by reference and
  // measures from it.
  switch (request.ref.kind) {
    case ObjectRef::Kind::Star: {
      const CsvStar& s = tables.stars.at(request.ref.index);
      target = fixed_apparent(s, frame);
      sky.target.magnitude = s.magnitude;
      sky.target.symbol = chart::Symbol::Star;
      break;
    }
    case ObjectRef::Kind::Messier: {
      const CsvStar& s = tables.messier.at(request.ref.index);
      target = fixed_apparent(s, frame);
      sky.target.magnitude = s.magnitude;
      sky.target.symbol = messier_symbol(chart_tables, s.number);
      break;
    }
    case ObjectRef::Kind::Body: {
      const sky::Body b = sky::kBodies[request.ref.index];
      const sky::BodyPlace p = sky::body_place(b, at.tt, at.tt_fraction, observer);
      target = p.apparent;
      sky.target.magnitude = p.magnitude;
      sky.target.symbol = b == sky::Body::Moon ? chart::Symbol::Moon : chart::Symbol::Planet;
      break;
    }
  }
  sky.target.ra = ra_degrees(target);
  sky.target.dec = target.dec_degrees;
  sky.heading = "Finder chart: " + sky.target_label + ", " + sky.time;

  // The stars: a quick cut on the J2000 places (precession moves them by well under a
  // degree in a lifetime), then each one's apparent place.
  const double reach = chart::finder_radius_degrees(request.field) * 1.5 + 1;
  // The reach is wider than the field's radius, so that objects near the edge survive the rough
  // cut: a radius of 2.5 degrees gives 2.5 * 1.5 + 1 = 4.75.
  const auto near = [&](const sky::Place& p, double degrees) {
    return sky::separation_degrees(p, target) < degrees;
  };
  // Links the two star tables by Hipparcos number. Stars without a positive number are left out
  // and can only be drawn by the second pass.
  std::map<int, std::size_t> bright_by_hip;
  for (std::size_t i = 0; i < tables.stars.size(); ++i)
    if (tables.stars[i].hip > 0) bright_by_hip[tables.stars[i].hip] = i;
  // Marks the bright stars already added, so the second pass doesn't add them again.
  std::vector<bool> bright_drawn(tables.stars.size(), false);
  const auto bright_star = [&](std::size_t i) {
    const CsvStar& s = tables.stars[i];
    const sky::Place p = fixed_apparent(s, frame);
    bright_drawn[i] = true;
    // The target is still added as a star, but without a name here, since sky.target carries its
    // own label. Anonymous stars go unnamed too.
    const bool is_target = request.ref == ObjectRef{ObjectRef::Kind::Star, i};
    sky.stars.push_back({ra_degrees(p), p.dec_degrees, s.magnitude.value_or(8),
                         known.anonymous(i) || is_target
                             ? ""
                             : utf8_of_cp437(known.record_name({ObjectRef::Kind::Star, i}))});
  };
  for (const FaintStar& f : chart_tables.stars) {
    if (f.magnitude > request.magnitude_limit || !near(f.place, reach)) continue;
    // A star in both tables is drawn from its bright entry, which has the motions and the name.
    // The cuts above have used the faint table's magnitude and place for it.
    if (const auto b = bright_by_hip.find(f.hip); b != bright_by_hip.end()) {
      bright_star(b->second);
      continue;
    }
    const sky::Place p = frame.star(f.place);
    sky.stars.push_back({ra_degrees(p), p.dec_degrees, f.magnitude, ""});
  }
  // Catches the bright stars that the first pass didn't draw, such as those with no matching
  // number. A missing magnitude counts as 99 here, so at a usual limit such a star stays out.
  for (std::size_t i = 0; i < tables.stars.size(); ++i) {
    const CsvStar& s = tables.stars[i];
    if (!bright_drawn[i] && s.magnitude.value_or(99) <= request.magnitude_limit &&
        near(s.place, reach))
      bright_star(i);
  }

  // The deep-sky objects, the planets and the Moon in the field, the object itself aside.
  for (std::size_t i = 0; i < tables.messier.size(); ++i) {
    const CsvStar& s = tables.messier[i];
    // The target is skipped because sky.target already holds it; the same goes for the bodies
    // below.
    if (request.ref == ObjectRef{ObjectRef::Kind::Messier, i} || !near(s.place, reach)) continue;
    const sky::Place p = fixed_apparent(s, frame);
    sky.deep_sky.push_back({ra_degrees(p), p.dec_degrees, s.magnitude,
                            messier_symbol(chart_tables, s.number),
                            utf8_of_cp437(known.record_name({ObjectRef::Kind::Messier, i}))});
  }
  for (std::size_t i = 0; i < std::size(sky::kBodies); ++i) {
    const sky::Body b = sky::kBodies[i];
    if (request.ref == ObjectRef{ObjectRef::Kind::Body, i}) continue;
    // Bodies move, so there is no fixed place for a rough cut: each is computed in full and then
    // tested.
    const sky::BodyPlace p = sky::body_place(b, at.tt, at.tt_fraction, observer);
    if (!near(p.apparent, reach)) continue;
    sky.deep_sky.push_back({ra_degrees(p.apparent), p.apparent.dec_degrees, p.magnitude,
                            b == sky::Body::Moon ? chart::Symbol::Moon : chart::Symbol::Planet,
                            std::string(sky::body_name(b))});
  }

  // The star to start from: the brightest with a name within reach, the object aside.
  std::optional<std::size_t> start;
  // Neither the field's reach nor the magnitude limit applies here, so the start may lie outside
  // the chart's field, up to kStartReach from the target.
  for (std::size_t i = 0; i < tables.stars.size(); ++i) {
    const CsvStar& s = tables.stars[i];
    if (known.anonymous(i) || !s.magnitude || request.ref == ObjectRef{ObjectRef::Kind::Star, i})
      continue;
    // Comparing brightness first avoids the costlier place work for most candidates. On a tie the
    // earlier star in the table stays.
    if (start && *s.magnitude >= *tables.stars[*start].magnitude) continue;
    // The extra degree allows for the shift between the J2000 and apparent places; the exact limit
    // is tested on the apparent place below.
    if (!near(s.place, kStartReach + 1)) continue;
    const sky::Place p = fixed_apparent(s, frame);
    if (sky::separation_degrees(p, target) < kStartReach) start = i;
  }
  // With no suitable star sky.start is left unset.
  if (start) {
    const CsvStar& s = tables.stars[*start];
    const sky::Place p = fixed_apparent(s, frame);
    sky.start =
        chart::FinderStart{utf8_of_cp437(known.record_name({ObjectRef::Kind::Star, *start})),
                           ra_degrees(p), p.dec_degrees, *s.magnitude};
  }
  return sky;
}

double finder_altitude(const chart::FinderSky& sky, const sky::Site& site, const sky::Moment& at) {
  // The target's RA goes back from degrees to hours, as sky::Place expects. The moment must be the
  // one the sky was made for, because the target's place belongs to that date.
  return sky::altitude_degrees({sky.target.ra / 15, sky.target.dec},
                               sky::local_sidereal_hours(site, at), site.latitude);
}

}  // namespace puntamov::almanac

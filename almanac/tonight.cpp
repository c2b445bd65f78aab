/*
 * Works out which objects stand above the altitude limit at a given moment, when they set and why
 * others are left out, and puts the result into words. tonight_sky first finds the Sun's place and
 * the hours to dawn, which the later steps read. add_fixed and add_body then turn each candidate
 * into a TonightObject for consider, which either keeps it in t.up or counts it as left out,
 * calling leave_out where a reason is to be told. The list is put in order before its records are
 * numbered. The text functions only format what tonight_sky returned.
 */
#include "almanac/tonight.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>

#include "almanac/fields.h"
#include "almanac/site_file.h"
#include "errors/quote.h"
#include "sky/bodies.h"
#include "sky/rising.h"

namespace puntamov::almanac {

using namespace puntamov::sky;  // NOLINT(google-build-using-namespace): the astronomy these files are made of

namespace {

// The twilight that counts as dark enough, and as dawn when the Sun climbs through it.
constexpr double kTwilight = -6;

// A number for the summary: "15", "12.5".
std::string degrees_text(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  std::string t = buf;
  // "15.0" becomes "15" and "12.5" stays. A value such as -0.04 prints as "-0.0", is cut to "-0"
  // and ends as "0".
  if (t.size() > 2 && t.compare(t.size() - 2, 2, ".0") == 0) t.resize(t.size() - 2);
  if (t == "-0") t = "0";
  return t;
}

std::string record_of(const TonightObject& o, long number) {
  return object_record(o.name, number, o.constellation, o.apparent.ra_hours, o.apparent.dec_degrees,
                       o.magnitude);
}

}  // namespace

Tonight tonight_sky(const std::vector<CsvStar>& stars, const std::vector<CsvStar>& messier,
                    const Constellations& bounds, const TonightOptions& options) {
  const Site& site = options.site;
  const Moment& now = options.at;
  const double lst = local_sidereal_hours(site, now);
  Tonight t;

  // The Sun: how high now, and dawn, when it next climbs through the twilight altitude
  // (once more with the Sun's place of that morning).
  const Place sun = sun_place(now.tt, now.tt_fraction);
  t.sun_altitude = altitude_degrees(sun, lst, site.latitude);
  if (const auto rise = hours_to_rise(sun, lst, site.latitude, kTwilight)) {
    const Moment dawn = later(now, *rise);
    const Place sun_then = sun_place(dawn.tt, dawn.tt_fraction);
    // Only the Sun's place is renewed; the sidereal time is still that of now, so the result again
    // counts from now. If the renewed place never crosses the altitude, the first estimate stands.
    t.hours_to_dawn = hours_to_rise(sun_then, lst, site.latitude, kTwilight).value_or(*rise);
  } else {
    // The Sun stays above the twilight altitude (no night) or below it (no dawn).
    t.hours_to_dawn = t.sun_altitude > kTwilight ? 0 : 24;
  }

  // What is left out is told for the plan's objects, and without a plan for the Moon
  // and the planets.
  const auto leave_out = [&](const TonightObject& o, const PlaceAt& place_at, LeftOut::Why why,
                             const PlanObject* planned) {
    LeftOut l;
    l.name = o.name;
    l.why = why;
    // An empty place_at marks a fixed object; the Moon and planets bring a function.
    l.moves = place_at != nullptr;
    if (planned) l.line = planned->line, l.text = planned->text;
    if (why == LeftOut::Why::NearSun) l.sun_degrees = separation_degrees(o.apparent, sun);
    if (why == LeftOut::Why::Below) {
      // A fixed object that culminates no higher than the limit never passes it, so no search is
      // needed. A moving body skips this shortcut because its place changes.
      if (!l.moves && highest_altitude_degrees(o.apparent, site.latitude) <= options.min_altitude) {
        l.why = LeftOut::Why::Never;
      } else {
        const Place fixed = o.apparent;
        // hours_to_climb works on a function of time, so a fixed object gets one that returns the
        // same place for every hour.
        const PlaceAt at = l.moves ? place_at : PlaceAt([&](double) { return fixed; });
        l.hours_to_rise = hours_to_climb(at, site, now, options.min_altitude);
        // No climb found also means Never, so an entry that stays Below has its hours_to_rise.
        if (!l.hours_to_rise) l.why = LeftOut::Why::Never;
        l.after_dawn = l.hours_to_rise && *l.hours_to_rise > t.hours_to_dawn;
      }
    }
    t.left_out.push_back(std::move(l));
  };

  const auto consider = [&](TonightObject o, const PlaceAt& place_at, const PlanObject* planned) {
    // Fainter objects have larger magnitudes: with a limit of 4, one of 4.5 is dropped without
    // being counted. Planned objects and those without a magnitude are not held to the limit.
    if (!planned && options.max_magnitude && o.magnitude && *o.magnitude > *options.max_magnitude)
      return;
    const bool told = planned || place_at;
    const Horizontal where = horizontal(o.apparent, lst, site.latitude);
    o.altitude = where.altitude;
    o.azimuth = where.azimuth;
    // An object exactly at the limit counts as below. This test comes before the Sun's, so a low
    // object near the Sun is counted once, as below.
    if (!(o.altitude > options.min_altitude)) {
      ++t.below;
      if (told) leave_out(o, place_at, LeftOut::Why::Below, planned);
      return;
    }
    if (separation_degrees(o.apparent, sun) < options.sun_distance) {
      ++t.near_sun;
      if (told) leave_out(o, place_at, LeftOut::Why::NearSun, planned);
      return;
    }
    o.hours_to_set = hours_to_set(o.apparent, lst, site.latitude, options.min_altitude);
    // A body moves among the stars: look again where it stands when it sets.
    for (int pass = 0; place_at && o.hours_to_set && pass < 2; ++pass) {
      const Moment then = later(now, *o.hours_to_set);
      const Place p = place_at(*o.hours_to_set);
      const auto more =
          hours_to_set(p, local_sidereal_hours(site, then), site.latitude, options.min_altitude);
      if (!more) {
        // At its later place the body no longer sets, so it is treated as staying up.
        o.hours_to_set.reset();
      } else if (*more < 12) {
        *o.hours_to_set += *more;
      } else {
        *o.hours_to_set -= 24 / 1.00273790935 - *more;  // it had set a little earlier
      }
    }
    if (planned) o.planned = true, o.plan_line = planned->line;
    t.up.push_back(std::move(o));
  };

  const auto constellation_of = [&](const CsvStar& s) {
    // The table's own constellation wins; the boundaries are searched only when that field is
    // empty, with the J2000 place rather than the apparent one.
    return s.constellation.empty() ? bounds.of(s.place) : s.constellation;
  };
  const auto add_fixed = [&](const CsvStar& s, const PlanObject* planned) {
    TonightObject o;
    o.name = s.name;
    o.constellation = constellation_of(s);
    o.apparent = apparent_star(s.place, s.pmra, s.pmdec, s.parallax, s.rv, now.tt, now.tt_fraction);
    o.magnitude = s.magnitude;
    consider(std::move(o), nullptr, planned);
  };
  const auto add_body = [&](Body b, const PlanObject* planned) {
    // The observer's position is worked out anew for each hour asked, because the Moon is near
    // enough for its place to shift with it. site and now are held by reference, so this must not
    // outlive the call.
    const auto body_at = [&site, &now, b](double hours) {
      const Moment m = later(now, hours);
      double observer[3];
      site_in_gcrs(site, m, observer);
      return body_place(b, m.tt, m.tt_fraction, observer);
    };
    const BodyPlace p = body_at(0);
    TonightObject o;
    o.name = body_name(b);
    o.body = true;
    o.constellation = bounds.of(p.astrometric);
    o.apparent = p.apparent;
    o.magnitude = p.magnitude;
    consider(std::move(o), [&](double hours) { return body_at(hours).apparent; }, planned);
  };

  if (options.plan) {
    for (const PlanObject& p : *options.plan) {
      switch (p.ref.kind) {
        case ObjectRef::Kind::Star:
          // The plan's indexes refer to the same tables that are passed in here; at() throws if
          // one lies outside them.
          add_fixed(stars.at(p.ref.index), &p);
          break;
        case ObjectRef::Kind::Messier:
          add_fixed(messier.at(p.ref.index), &p);
          break;
        case ObjectRef::Kind::Body:
          add_body(kBodies[p.ref.index], &p);
          break;
      }
    }
  } else {
    if (options.stars)
      for (const CsvStar& s : stars) add_fixed(s, nullptr);
    if (options.messier)
      for (const CsvStar& s : messier) add_fixed(s, nullptr);
    for (const Body b : kBodies) {
      if (b == Body::Moon ? !options.moon : !options.planets) continue;
      add_body(b, nullptr);
    }
  }

  // Soonest setting first; what stays up until dawn after, brightest first.
  const auto sets_tonight = [&](const TonightObject& o) {
    return o.hours_to_set && *o.hours_to_set < t.hours_to_dawn;
  };
  // A plan keeps its own order unless sorting by setting time is asked for.
  if (!options.plan || options.order_setting) {
    std::stable_sort(t.up.begin(), t.up.end(), [&](const TonightObject& a, const TonightObject& b) {
      const bool sa = sets_tonight(a), sb = sets_tonight(b);
      if (sa != sb) return sa;
      if (sa) return *a.hours_to_set < *b.hours_to_set;
      // An object without a magnitude is ranked as 99, behind those of known brightness.
      const double ma = a.magnitude.value_or(99), mb = b.magnitude.value_or(99);
      if (ma != mb) return ma < mb;
      return a.name < b.name;
    });
  }
  long number = 0;
  // Numbering starts at 1 after the sort, so a record's number is its position in t.up.
  for (const TonightObject& o : t.up) t.records += record_of(o, ++number);
  return t;
}

std::string summary_line(const Tonight& t, const TonightOptions& options, double unix_seconds) {
  // floor, not a plain cast, so that times before 1970 also go to the earlier second: -0.5 becomes
  // -1.
  const std::time_t when = static_cast<std::time_t>(std::floor(unix_seconds));
  std::tm tm{};
  localtime_r(&when, &tm);
  char time_text[64];
  std::strftime(time_text, sizeof time_text, "%Y-%m-%d %H:%M %Z", &tm);
  const std::size_t n = t.up.size();
  std::string line = std::to_string(n) + (n == 1 ? " object" : " objects") + " above " +
                     degrees_text(options.min_altitude) + "° at " + time_text + " from " +
                     site_text(options.site) + ", " + std::to_string(t.below) + " left out below";
  if (t.near_sun > 0) line += ", " + std::to_string(t.near_sun) + " too near the Sun";
  if (t.sun_altitude > kTwilight)
    line += "; the Sun is at " + degrees_text(t.sun_altitude) + "°, the sky is not dark";
  return line;
}

namespace {

// "21:00", the local clock time `hours` after the moment, to the nearest minute.
std::string clock_text(double unix_seconds, double hours) {
  // strftime drops the seconds, so half a minute is added first: 21:00:40 becomes 21:01:10 and
  // shows 21:01, while 21:00:20 still shows 21:00.
  const std::time_t when = static_cast<std::time_t>(std::floor(unix_seconds + hours * 3600 + 30));
  std::tm tm{};
  localtime_r(&when, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M", &tm);
  return buf;
}

// "45.07N", as the site's text begins.
std::string latitude_text(double latitude) {
  // site_text puts a space after the latitude, which is where it is cut; the longitude and height
  // of 0 are only fillers.
  const std::string site = site_text(Site{latitude, 0, 0});
  return site.substr(0, site.find(' '));
}

// "is 9° from the Sun": whole degrees, never rounded up to the limit.
std::string sun_text(const LeftOut& o) {
  // With a limit of 10, a distance of 9.7 reads as 9; rounded to 10 it would seem far enough.
  return "is " + std::to_string(static_cast<long>(std::floor(o.sun_degrees))) + "° from the Sun";
}

}  // namespace

std::string left_out_text(const LeftOut& o, const TonightOptions& options, double unix_seconds) {
  const std::string above = degrees_text(options.min_altitude) + "°";
  // A planned object is quoted as the plan wrote it; without such text its name is converted from
  // code page 437.
  std::string text = quote_name(o.text.empty() ? utf8_of_cp437(o.name) : o.text) + " ";
  switch (o.why) {
    case LeftOut::Why::NearSun:
      return text + sun_text(o);
    case LeftOut::Why::Never:
      return text + "is never above " + above +
             (o.moves ? " tonight" : " from " + latitude_text(options.site.latitude));
    case LeftOut::Why::Below:
      break;
  }
  text += "is below " + above + " at " + clock_text(unix_seconds, 0) + " (it rises above " + above +
          " at " + clock_text(unix_seconds, o.hours_to_rise.value_or(0)) +
          (o.after_dawn ? ", after dawn)" : ")");
  return text;
}

std::string left_out_line(const Tonight& t, const TonightOptions& options, double unix_seconds) {
  const std::string above = degrees_text(options.min_altitude) + "°";
  std::string line;
  // When nothing was left out the loop does not run and the result is an empty string.
  for (const LeftOut& o : t.left_out) {
    line += line.empty() ? "left out: " : ", ";
    line += utf8_of_cp437(o.name) + " ";
    switch (o.why) {
      case LeftOut::Why::NearSun:
        line += sun_text(o);
        break;
      case LeftOut::Why::Below:
        // Up only by day is no use tonight.
        if (!o.after_dawn) {
          line += "rises above " + above + " at " +
                  clock_text(unix_seconds, o.hours_to_rise.value_or(0));
          break;
        }
        // An object that rises only after dawn gets the wording of Never here, whereas
        // left_out_text still gives its time and adds "after dawn".
        [[fallthrough]];
      case LeftOut::Why::Never:
        line += "never above " + above + " tonight";
        break;
    }
  }
  return line;
}

}  // namespace puntamov::almanac

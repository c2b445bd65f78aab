/*
 * Works out the apparent place of date of one object, or of a J2000 place, and prints it with the
 * numbers to type for it. run_where settles the time and the site, then fills j2000 and apparent
 * in one of three ways: from two operands, from the computed place of a body, or from a row of the
 * tables. The result is made into a catalogue record and read back, so that the printed numbers
 * carry the record's rounding. The site comes from site_of and serves the Moon, the planets and
 * dusk.
 */
#include "catalogue/where.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "almanac/fields.h"
#include "almanac/find.h"
#include "almanac/names.h"
#include "almanac/star_csv.h"
#include "almanac/tables.h"
#include "almanac/tonight.h"
#include "almanac/when.h"
#include "catalogue/output.h"
#include "catalogue/show.h"
#include "console/number_format.h"
#include "errors/quote.h"
#include "files/host_file.h"
#include "sky/bodies.h"
#include "sky/observer.h"
#include "sky/site.h"

namespace puntamov::catalogue {

using namespace almanac;  // NOLINT(google-build-using-namespace)

namespace {

// Must stay equal to the default site path of the tonight command, or its kept site is not found.
// A site kept beside a catalogue written elsewhere with -o is not looked for.
constexpr const char* kKeptSite = "celest/Sito.txt";

// "6h46m19.6s -16°44′51″", rounded as a record rounds it.
std::string place_text(sky::Place p) {
  const RaParts ra = split_ra(p.ra_hours);
  const DecParts dec = split_dec(p.dec_degrees);
  char buf[64];
  // The sign is printed from dec.south, not from the degrees: half a degree south has 0 whole
  // degrees, and a plain 0 would lose the minus.
  std::snprintf(buf, sizeof buf, "%dh%02dm%02d.%ds %c%d°%02d′%02d″", ra.h, ra.m, ra.s, ra.tenths,
                dec.south ? '-' : '+', dec.d, dec.m, dec.s);
  return buf;
}

// A number as the program prints it, without its blanks.
std::string trimmed(float v) {
  std::string t = number_text(v);
  while (!t.empty() && t.back() == ' ') t.pop_back();
  // The text may be empty by now, and front() on an empty string is undefined, hence the test.
  if (!t.empty() && t.front() == ' ') t.erase(0, 1);
  return t;
}

// The site from --site, else the one tonight keeps beneath drive C; nothing when there
// is neither (a problem with the kept file is told in `problem`).
std::optional<sky::Site> site_of(const Invocation& inv, std::string& problem) {
  // A --site that cannot be read gives nothing; the kept file does not quietly take its place.
  if (const std::string* v = inv.option("site")) {
    const auto s = sky::parse_site(*v);
    if (!s) problem = "option '--site' takes LAT,LON[,HEIGHT], not " + quote_name(*v);
    return s;
  }
  CatalogueOutput kept = CatalogueOutput::in_drive_c(kKeptSite);
  const int fd = kept.open_for_reading();
  if (fd < 0) {
    problem = kept.problem();
    return std::nullopt;
  }
  const std::optional<FirstLine> line = read_first_line(fd, sky::kLongestSiteLine);
  ::close(fd);
  // A line cut at the length limit is rejected even if it parses, since a number that lost its
  // last digits can still look like a valid site.
  if (!line || line->cut || !sky::parse_site(line->text)) {
    problem = "the kept site " + quote_name(kept.path()) + " is no site LAT,LON,HEIGHT";
    return std::nullopt;
  }
  return sky::parse_site(line->text);
}

int run_where(const Invocation& inv, Report& report) {
  if (const auto problem = tz_problem(std::getenv("TZ"), std::getenv("TZDIR")))
    return inv.refuse(*problem);
  std::string site_problem;
  const std::optional<sky::Site> site = site_of(inv, site_problem);
  // Just a bad --site stops the run here. Trouble with the kept site is held in site_problem,
  // because a star or a planet can be placed without it.
  if (inv.option("site") && !site) return inv.refuse(site_problem);

  const double now = static_cast<double>(std::time(nullptr));
  double unix_seconds = now;
  if (const std::string* v = inv.option("at")) {
    const AtTime at = parse_at(*v, now);
    if (!at.refusal.empty()) return inv.refuse(at.refusal);
    if (at.dusk) {
      if (!site) return inv.refuse("--at dusk needs the site: give --site=LAT,LON");
      const auto dusk = sky::next_sun_sinking(*site, sky::moment_of_unix(now), -12);
      if (!dusk) return report.fail("no nautical dusk from the site within a year");
      // 2440587.5 is the Julian date of the Unix epoch. It is subtracted before the fraction is
      // added, which keeps the fraction's precision. A ut1 of 2440588.5 with fraction 0.25 gives
      // 1.25 days, or 108000 seconds.
      unix_seconds = (dusk->ut1 - 2440587.5 + dusk->ut1_fraction) * 86400;
    }
    if (at.seconds) unix_seconds = *at.seconds;
  }
  const sky::Moment m = sky::moment_of_unix(unix_seconds);

  std::string name;  // code page 437, as a record holds it
  sky::Place j2000, apparent;
  std::optional<double> magnitude;
  bool moves = false;
  if (inv.operands.size() == 2) {
    // An atlas place: J2000, no motion of its own.
    const auto ra = parse_ra(inv.operands[0]);
    if (!ra)
      return inv.refuse("RA is hours from 0 to below 24 (6.7524 or 6:45:08.9), not " +
                        quote_name(inv.operands[0]));
    const auto dec = parse_dec(inv.operands[1]);
    if (!dec)
      return inv.refuse("DEC is degrees from -90 to +90 (-16.716 or -16:42:58), not " +
                        quote_name(inv.operands[1]));
    j2000 = {*ra, *dec};
    // The zeros stand for proper motion in RA and DEC, parallax and radial velocity, in the order
    // of the table stars' call below.
    apparent = sky::apparent_star(j2000, 0, 0, 0, 0, m.tt, m.tt_fraction);
    name = "Target";
  } else {
    ObjectTables tables;
    const std::string* data_option = inv.option("data");
    if (!read_object_tables(data_option ? *data_option : "", tables, report)) return kExitFinding;
    // Pointers into tables.names, so that vector must not change while known is in use.
    std::vector<const NameTable*> names;
    for (const NameTable& t : tables.names) names.push_back(&t);
    const KnownObjects known(tables.stars, tables.messier, names);
    const std::string& wanted = inv.operands[0];
    const std::vector<ObjectRef> refs = known.find(wanted);
    if (refs.size() > 1) {
      std::string message = quote_name(wanted) + " names more than one object: ";
      for (std::size_t i = 0; i < refs.size(); ++i)
        message += (i == 0 ? "" : ", ") + utf8_of_cp437(known.record_name(refs[i]));
      return report.fail(message);
    }
    if (refs.empty()) {
      std::string message = quote_name(wanted) + " names no object of the tables";
      const std::vector<std::string> near = known.nearest(wanted);
      for (std::size_t i = 0; i < near.size(); ++i)
        message += (i == 0 ? "; the nearest: " : ", ") + near[i];
      return report.fail(message);
    }
    const ObjectRef ref = refs[0];
    name = known.record_name(ref);
    if (ref.kind == ObjectRef::Kind::Body) {
      const sky::Body b = sky::kBodies[ref.index];
      // The Moon is so near that its place shifts by up to about a degree across the Earth, so no
      // site means no answer.
      if (b == sky::Body::Moon && !site)
        return report.fail("the Moon's place depends on the site" +
                           (site_problem.empty() ? std::string() : " (" + site_problem + ")") +
                           ": give --site=LAT,LON, or keep one with tonight");
      // Zeros put the observer at the Earth's centre, which serves for the other bodies when there
      // is no site.
      double observer[3] = {0, 0, 0};
      if (site) sky::site_in_gcrs(*site, m, observer);
      const sky::BodyPlace p = sky::body_place(b, m.tt, m.tt_fraction, observer);
      j2000 = p.astrometric;
      apparent = p.apparent;
      magnitude = p.magnitude;
      moves = true;
    } else {
      const CsvStar& s = ref.kind == ObjectRef::Kind::Star ? tables.stars.at(ref.index)
                                                           : tables.messier.at(ref.index);
      j2000 = s.place;
      apparent =
          sky::apparent_star(s.place, s.pmra, s.pmdec, s.parallax, s.rv, m.tt, m.tt_fraction);
      magnitude = s.magnitude;
    }
  }

  // The numbers to type, exactly as the program takes them from the record tonight
  // would write.
  std::istringstream record(
      object_record(name, 1, "", apparent.ra_hours, apparent.dec_degrees, magnitude));
  // The stream holds this one record, hence number 1. Numbers formatted straight from apparent
  // could differ from those of the catalogue in the last digit.
  const ShownRecord shown = show_record(record, 1);
  const SkyPosition& t = shown.target;
  std::cout << utf8_of_cp437(name) << ": apparent place of date at "
            << local_time_text(unix_seconds, "%Y-%m-%d %H:%M %Z") << ", " << place_text(apparent)
            << " (J2000 " << place_text(j2000) << (moves ? ", astrometric" : "") << ")\n"
            << "AR " << trimmed(t.ar_h) << ' ' << trimmed(t.ar_m) << ' ' << trimmed(t.ar_s) << '\n'
            << "DEC " << trimmed(t.dec_d) << ' ' << trimmed(t.dec_m) << ' ' << trimmed(t.dec_s)
            << '\n';
  return kExitSuccess;
}

}  // namespace

Command where_command() {
  Command c;
  c.name = "where";
  // Two operands are read as RA and DEC, one as a name, so a name with blanks has to be quoted in
  // the shell.
  c.operands = {"NAME|RA", "[DEC]"};
  c.options = {
      {"at", 0, "TIME", "the moment, as for tonight; default now"},
      {"site", 0, "LAT,LON[,HEIGHT]",
       "the site, for the Moon; else the one tonight keeps in celest/Sito.txt"},
      {"data", 0, "DIR", "the directory of the tables, as for tonight"},
  };
  c.summary =
      "Prints the apparent place of date of the object NAME (any name a plan takes), or of "
      "the J2000 place RA DEC of an atlas, at --at (default now), and the three numbers to "
      "type at each of the program's prompts, AR and DEC.";
  c.description =
      "The program moves from the stored position to the target: both must be places of "
      "the same equinox. Tonight's catalogue, a GoTo of the link and a sync store apparent "
      "places of date; this is the place of date to type after them. The numbers are "
      "rounded as a record rounds them (RA to a tenth of a second, DEC to the second), "
      "each DEC number with the sign of the degrees.";
  c.exit_status =
      "0 when the place is printed; 1 when the name means no object or more than one, or "
      "a table cannot be read";
  c.run = run_where;
  return c;
}

}  // namespace puntamov::catalogue

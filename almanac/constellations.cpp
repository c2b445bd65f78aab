#include "almanac/constellations.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

#include "almanac/fields.h"

namespace puntamov::almanac {

using namespace puntamov::sky;  // NOLINT(google-build-using-namespace): the astronomy these files are made of

namespace {

std::optional<double> number(std::string_view t) {
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc{} || end != t.data() + t.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

// An angle in degrees brought into (-180, 180].
double wrapped(double degrees) {
  double d = std::fmod(degrees, 360.0);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

// The number of times the ring's edges cross the hour circle of the place north of it,
// each edge taken the short way round in RA.
int crossings_to_the_north(const std::vector<Place>& corners, double ra, double dec) {
  int n = 0;
  for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
    const Place& p = corners[i];
    const Place& q = corners[i + 1];
    const double a = wrapped(p.ra_hours - ra);
    const double b = a + wrapped(q.ra_hours - p.ra_hours);
    if ((a > 0) == (b > 0)) continue;
    const double crossing = p.dec_degrees + (q.dec_degrees - p.dec_degrees) * (-a) / (b - a);
    if (crossing > dec) ++n;
  }
  return n;
}

}  // namespace

std::optional<CsvError> Constellations::read(std::istream& in, Constellations& out) {
  out.rings_.clear();
  std::string line;
  long n = 0;
  std::string last_key;
  while (std::getline(in, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (n == 1) {
      if (line != "constellation,part,ra_deg,dec")
        return CsvError{n, "not the header constellation,part,ra_deg,dec"};
      continue;
    }
    std::string_view rest = line;
    std::string_view f[4];
    for (int k = 0; k < 4; ++k) {
      const std::size_t comma = k < 3 ? rest.find(',') : std::string_view::npos;
      if (k < 3 && comma == std::string_view::npos) return CsvError{n, "not 4 fields"};
      f[k] = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    const std::optional<double> ra = number(f[2]), dec = number(f[3]);
    if (f[0].empty() || f[0].size() > 3 || f[1].empty() || !ra || !dec || *ra < 0 || *ra >= 360 ||
        std::abs(*dec) > 90)
      return CsvError{n, "not a corner: " + printable(line)};
    const std::string key = std::string(f[0]) + "," + std::string(f[1]);
    if (key != last_key) {
      out.rings_.push_back({std::string(f[0]), {}, false});
      last_key = key;
    }
    out.rings_.back().corners.push_back({*ra, *dec});
  }
  if (out.rings_.empty()) return CsvError{std::max(n, 1L), "no boundaries in the table"};
  for (Ring& r : out.rings_) {
    if (r.corners.size() < 4) return CsvError{n, r.name + ": a ring of fewer than 3 corners"};
    // A ring that winds once round the sky holds a pole: the north one when it lies
    // north. The ring is closed: its last corner is its first.
    if (r.corners.front().ra_hours != r.corners.back().ra_hours ||
        r.corners.front().dec_degrees != r.corners.back().dec_degrees)
      return CsvError{n, r.name + ": a ring that does not close"};
    double turn = 0, mean = 0;
    for (std::size_t i = 0; i + 1 < r.corners.size(); ++i) {
      turn += wrapped(r.corners[i + 1].ra_hours - r.corners[i].ra_hours);
      mean += r.corners[i].dec_degrees;
    }
    r.holds_north_pole = std::abs(turn) > 180 && mean > 0;
  }
  return std::nullopt;
}

std::vector<std::string> Constellations::holding(Place j2000) const {
  // Inside a ring is an odd number of its edges between the place and the north pole,
  // or an even number when the ring holds that pole.
  const double ra = j2000.ra_hours * 15;
  const double dec = std::min(j2000.dec_degrees, 89.99999);  // the pole: a hair from it
  std::vector<std::string> names;
  for (const Ring& r : rings_) {
    if ((crossings_to_the_north(r.corners, ra, dec) % 2 == 1) != r.holds_north_pole)
      names.push_back(r.name);
  }
  return names;
}

std::string Constellations::of(Place j2000) const {
  const std::vector<std::string> names = holding(j2000);
  return names.empty() ? "" : names.front();
}

}  // namespace puntamov::almanac

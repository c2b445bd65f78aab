#include "catalogue/constellations.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>

namespace puntamov::catalogue {

namespace {

std::optional<double> number(std::string_view t) {
  double v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc{} || end != t.data() + t.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

// Whether (x, y) lies inside the polygon, in the plane (even-odd rule).
bool inside(const std::vector<Place>& corners, double x, double y) {
  bool in = false;
  for (std::size_t i = 0, j = corners.size() - 1; i < corners.size(); j = i++) {
    const double xi = corners[i].ra_hours, yi = corners[i].dec_degrees;
    const double xj = corners[j].ra_hours, yj = corners[j].dec_degrees;
    if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) in = !in;
  }
  return in;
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
      return CsvError{n, "not a corner: " + line};
    const std::string key = std::string(f[0]) + "," + std::string(f[1]);
    if (key != last_key) {
      out.rings_.push_back({std::string(f[0]), {}, 0});
      last_key = key;
    }
    std::vector<Place>& c = out.rings_.back().corners;
    double x = *ra;
    if (!c.empty()) {  // run on from the previous corner, the short way round
      const double previous = c.back().ra_hours;
      while (x - previous > 180) x -= 360;
      while (x - previous < -180) x += 360;
    }
    c.push_back({x, *dec});
  }
  if (out.rings_.empty()) return CsvError{n, "no boundaries in the table"};
  for (Ring& r : out.rings_) {
    if (r.corners.size() < 4) return CsvError{n, r.name + ": a ring of fewer than 3 corners"};
    // A ring around a pole comes back 360 degrees on: close it over the pole.
    const double turn = r.corners.back().ra_hours - r.corners.front().ra_hours;
    if (std::abs(turn) > 180) {
      double mean = 0;
      for (const Place& p : r.corners) mean += p.dec_degrees;
      r.pole = mean > 0 ? 90 : -90;
      const double last = r.corners.back().ra_hours, first = r.corners.front().ra_hours;
      r.corners.push_back({last, r.pole});
      r.corners.push_back({first, r.pole});
    }
  }
  return std::nullopt;
}

std::string Constellations::of(Place j2000) const {
  // The pole itself lies on the edge of its ring: take a place a hair from it.
  const double ra = j2000.ra_hours * 15, dec = std::clamp(j2000.dec_degrees, -89.99999, 89.99999);
  for (const Ring& r : rings_) {
    // The ring's RA may run below 0 or past 360: try the place a turn either way.
    for (const double x : {ra - 360, ra, ra + 360}) {
      if (inside(r.corners, x, dec)) return r.name;
    }
  }
  return "";
}

}  // namespace puntamov::catalogue

// The constellation a place lies in, from the IAU boundaries given as corners of J2000
// RA and DEC (data/constellation-bounds.csv: constellation,part,ra_deg,dec; each part a
// closed ring). Between corners a boundary runs straight in RA and DEC, the short way
// round: the boundaries follow parallels and hour circles of 1875, which at J2000 bend
// from that by little between the corners the table holds (most near the poles).
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "almanac/star_csv.h"
#include "sky/place.h"

namespace puntamov::almanac {

class Constellations {
 public:
  // Reads the table; the first fault (with its line) when it is not one.
  static std::optional<CsvError> read(std::istream& in, Constellations& out);

  // The three-letter abbreviation ("Ori") of the constellation holding the J2000 place;
  // empty when no ring holds it (a table that does not cover the sky).
  std::string of(sky::Place j2000) const;
  // Every constellation whose rings hold the place: one, on a table that parts the sky.
  std::vector<std::string> holding(sky::Place j2000) const;

 private:
  struct Ring {
    std::string name;
    std::vector<sky::Place> corners;  // RA in degrees [0, 360), DEC; the last one the first
    bool holds_north_pole = false;
  };
  std::vector<Ring> rings_;
};

}  // namespace puntamov::almanac

// The constellation a place lies in, from the IAU boundaries given as corners of J2000
// RA and DEC (data/constellation-bounds.csv: constellation,part,ra_deg,dec; each part a
// closed ring). Between corners a boundary runs straight in RA and DEC: the boundaries
// follow parallels and hour circles of 1875, which at J2000 bend from that by under a
// minute of arc between the corners the table holds.
#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/sky.h"
#include "catalogue/star_csv.h"

namespace puntamov::catalogue {

class Constellations {
 public:
  // Reads the table; the first fault (with its line) when it is not one.
  static std::optional<CsvError> read(std::istream& in, Constellations& out);

  // The three-letter abbreviation ("Ori") of the constellation holding the J2000 place;
  // empty when no ring holds it (a table that does not cover the sky).
  std::string of(Place j2000) const;

 private:
  struct Ring {
    std::string name;
    std::vector<Place> corners;  // RA unwrapped to run on without jumps, in degrees
    double pole = 0;             // +90 or -90 for a ring around a pole, else 0
  };
  std::vector<Ring> rings_;
};

}  // namespace puntamov::catalogue

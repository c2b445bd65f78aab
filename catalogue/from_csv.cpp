#include "catalogue/from_csv.h"

#include "calc/star_record_layout.h"
#include "catalogue/fields.h"

namespace puntamov::catalogue {

namespace rec = star_record;

std::string star_record_of(const CsvStar& star, std::optional<double> epoch) {
  const Place place =
      epoch ? mean_place(star.place, {star.pmra, star.pmdec, star.parallax, star.rv}, *epoch)
            : star.place;
  const RaParts ra = split_ra(place.ra_hours);
  const DecParts dec = split_dec(place.dec_degrees);

  rec::RecordFields r;
  r.name = shorten(star.name, rec::kName.width);
  // Rows without a number of their own are numbered in order, as far as 3 digits go.
  const long number = star.number ? *star.number : star.sequence;
  if (number <= 999)
    r.number = std::string(3 - std::to_string(number).size(), '0') + std::to_string(number);
  r.constellation = star.constellation;
  r.ra_h = ra.h, r.ra_m = ra.m, r.ra_s = ra.s, r.ra_tenths = ra.tenths;
  r.south = dec.south;
  r.dec_d = dec.d, r.dec_m = dec.m, r.dec_s = dec.s;
  if (star.magnitude) r.magnitude = magnitude_text(*star.magnitude).value_or("");
  return rec::write_record(r);
}

Catalogue catalogue_from_csv(std::istream& csv, std::optional<double> epoch) {
  Catalogue c;
  c.error = read_star_csv(csv, [&](const CsvStar& star) {
    if (star.name.size() > rec::kName.width) {
      c.notes.push_back({star.line, "name '" + utf8_of_cp437(star.name) + "' shortened to '" +
                                        utf8_of_cp437(shorten(star.name, rec::kName.width)) + "'"});
    }
    c.records += star_record_of(star, epoch);
  });
  if (c.error) c.records.clear();
  return c;
}

}  // namespace puntamov::catalogue

/*
 * Turns a CSV table of stars into a catalogue held in memory, then writes it out in one go. The
 * CSV reader hands over each star through a callback, which appends one record and, where a name
 * is too long, a note. Since output starts only after the whole table has been accepted, a faulty
 * row or a failed read leaves nothing written.
 */
#include "catalogue/from_csv.h"

#include <iostream>

#include "almanac/fields.h"
#include "almanac/input.h"
#include "calc/star_record_layout.h"
#include "catalogue/epoch.h"
#include "catalogue/output.h"
#include "errors/quote.h"
#include "sky/place.h"

namespace puntamov::catalogue {

using namespace almanac;  // NOLINT(google-build-using-namespace)

using namespace puntamov::sky;  // NOLINT(google-build-using-namespace): the astronomy these files are made of

namespace rec = star_record;

// Proper motion, parallax and radial velocity matter only when an epoch is given; without one the
// place passes through untouched and they are ignored.
std::string star_record_of(const CsvStar& star, std::optional<double> epoch) {
  const Place place =
      epoch ? mean_place(star.place, {star.pmra, star.pmdec, star.parallax, star.rv}, *epoch)
            : star.place;
  // Rows without a number of their own are numbered in order, as far as 3 digits go.
  const long number = star.number ? *star.number : star.sequence;
  return object_record(star.name, number, star.constellation, place.ra_hours, place.dec_degrees,
                       star.magnitude);
}

// Notes gathered before a fault are kept, but the records are dropped, so a caller never sees part
// of a catalogue.
Catalogue catalogue_from_csv(std::istream& csv, std::optional<double> epoch) {
  Catalogue c;
  c.error = read_star_csv(csv, [&](const CsvStar& star) {
    // The name is in code page 437, one byte a character, so its size is its width: at a width of
    // 12, a name of 12 bytes passes and one of 13 gets a note. It is converted to UTF-8 for the
    // message only.
    if (star.name.size() > rec::kName.width) {
      c.notes.push_back({star.line, "name '" + utf8_of_cp437(star.name) + "' shortened to '" +
                                        utf8_of_cp437(shorten(star.name, rec::kName.width)) + "'"});
    }
    c.records += star_record_of(star, epoch);
  });
  if (c.error) c.records.clear();
  return c;
}

namespace {

int run_from_csv(const Invocation& inv, Report& report) {
  std::optional<double> epoch;
  // An absent option leaves the epoch empty, meaning J2000 places as they stand; text that cannot
  // be parsed is refused, so it is never mistaken for that case.
  if (const std::string* text = inv.option("epoch")) {
    epoch = parse_epoch(*text);
    if (!epoch) {
      return inv.refuse(
          "option '--epoch' takes a Julian year from 1000 to 3000 (such as "
          "2027.0) or now, not " +
          quote_name(*text));
    }
  }
  const std::string* output_path = inv.option("output");
  CatalogueOutput output = CatalogueOutput::given(output_path ? *output_path : "");
  if (output.to_terminal()) return inv.refuse(kNotToATerminal);
  InputFile in(inv.operands[0]);
  if (!in.is_open()) return report.fail(in.problem());
  // The output learns of the input file before it is asked for a refusal, so this line has to come
  // first.
  output.keep_off(in.status());
  if (const std::optional<std::string> refusal = output.refusal()) return report.fail(*refusal);

  const Catalogue c = catalogue_from_csv(in.stream(), epoch);
  // Checked ahead of the CSV error, because a read that broke off can also look like a faulty row
  // or a shorter table.
  if (in.read_failed()) return report.fail(in.problem());
  if (c.error) {
    std::cerr << in.name() << ':' << c.error->line << ": " << c.error->message << '\n';
    return kExitFinding;
  }
  for (const CsvError& note : c.notes)
    report.note(in.name() + ':' + std::to_string(note.line), note.message);
  if (!output.write(c.records)) return report.fail(output.problem());
  // Records have a fixed length, so the count follows from the size: 400 bytes at 40 each are 10
  // records.
  report.summary(records_written(static_cast<long long>(c.records.size() / rec::kRecordLength),
                                 epoch, output.where()));
  return kExitSuccess;
}

}  // namespace

// The year range and the 12-character limit in these texts repeat what parse_epoch and the record
// layout enforce, and must follow them.
Command from_csv_command() {
  Command c;
  c.name = "from-csv";
  c.operands = {"CSV"};
  c.options = {
      {"epoch", 0, "E",
       "carry each star to its mean place at the Julian year E (such as 2027.0, from 1000 to "
       "3000), or at the present moment with now; without it the CSV's J2000 places are "
       "written as they stand"},
      {"output", 'o', "FILE",
       "write the catalogue to FILE, whole or not at all, instead of to standard output"},
  };
  c.summary =
      "Makes a catalogue from the CSV table of stars CSV (columns name, ra, dec, mag; "
      "optionally number, constellation, pmra, pmdec, parallax, rv), one record per row.";
  c.description =
      "Names longer than 12 characters are shortened, each with a note. A faulty row stops "
      "the work with one message naming its CSV line, and nothing is written.";
  c.exit_status =
      "0 when the catalogue is written, 1 for a bad CSV or a file that cannot be "
      "read or written";
  c.run = run_from_csv;
  return c;
}

}  // namespace puntamov::catalogue

/*
 * Looks an object up by name in a catalogue of fixed-length records and prints each record that
 * matches. The name is turned into a set of keys, drawn from the tables as well as from the text
 * given; the catalogue is then read record by record, and each record's name is reduced to the
 * same kind of key and tested against the set. Matches are held back until the reading has ended
 * without a failure, and the names gathered on the way serve to suggest the nearest ones when
 * nothing matched.
 */
#include "catalogue/find.h"

#include <iostream>
#include <set>
#include <sstream>
#include <vector>

#include "calc/star_record_layout.h"
#include "catalogue/fields.h"
#include "catalogue/input.h"
#include "catalogue/names.h"
#include "catalogue/show.h"
#include "catalogue/tonight_command.h"
#include "errors/quote.h"

namespace puntamov::catalogue {

namespace rec = star_record;

// Trailing blanks are cut so that the F1 note follows the text after two spaces: 7 and "M42   "
// give "7  M42  (F1 x7)".
std::string found_line(long long n, const std::string& star_line) {
  std::string line = utf8_of_cp437(star_line);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  const std::string number = std::to_string(n);
  return number + "  " + line + "  (F1 x" + number + ")";
}

namespace {

constexpr const char* kDefaultCatalogue = "celest/Stelle.txt";

// The layout counts columns from 1, hence the - 1. Padding may be spaces or zero bytes, so a
// zero-filled name comes out empty.
std::string record_name_of(std::string_view record) {
  std::string name(record.substr(rec::kName.first - 1, rec::kName.width));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  return utf8_of_cp437(name);
}

int run_find(const Invocation& inv, Report& report) {
  const std::string& wanted = inv.operands[0];
  // An empty key would match every record whose own name has an empty key.
  if (name_key(wanted).empty()) return inv.refuse("NAME names no object: " + quote_name(wanted));
  const std::string path = inv.operands.size() > 1 ? inv.operands[1] : kDefaultCatalogue;

  // The record names the object goes by in a catalogue tonight wrote, and the name as
  // given for a catalogue of other names.
  ObjectTables tables;
  const std::string* data_option = inv.option("data");
  if (!read_object_tables(data_option ? *data_option : "", tables, report)) return kExitFinding;
  std::vector<const NameTable*> names;
  for (const NameTable& t : tables.names) names.push_back(&t);
  const KnownObjects known(tables.stars, tables.messier, names);
  // The set starts with the name as given, so a catalogue can still match when the tables do not
  // know the object.
  std::set<std::string> keys = {name_key(wanted)};
  for (const ObjectRef& ref : known.find(wanted)) {
    keys.insert(name_key(utf8_of_cp437(known.record_name(ref))));
    // A catalogue made by from-csv holds the table's own name, shortened to its field.
    const std::vector<CsvStar>* table = ref.kind == ObjectRef::Kind::Star      ? &tables.stars
                                        : ref.kind == ObjectRef::Kind::Messier ? &tables.messier
                                                                               : nullptr;
    // Other kinds have no CSV row here and add only the key of their record name.
    if (table) keys.insert(name_key(utf8_of_cp437(shorten((*table).at(ref.index).name))));
  }

  InputFile in(path);
  if (!in.is_open()) return report.fail(in.problem());
  std::vector<std::string> found, record_names;
  std::string record(rec::kRecordLength, '\0');
  for (long long n = 1;; ++n) {
    in.stream().read(record.data(), static_cast<std::streamsize>(record.size()));
    const std::streamsize got = in.stream().gcount();
    if (got <= 0) break;
    // A short read leaves bytes of the previous record in the buffer, so the rest is zeroed. With
    // 40-byte records, a 90-byte file gives two whole records and a third of 10 bytes and 30
    // zeros, which ends the loop.
    std::fill(record.begin() + got, record.end(), '\0');
    const std::string name = record_name_of(record);
    record_names.push_back(name);
    if (keys.count(name_key(name))) {
      // The stream holds just this record, so it is number 1 there, while n stays its number in
      // the file.
      std::istringstream one(record);
      found.push_back(found_line(n, show_record(one, 1).star_line));
    }
    if (got < static_cast<std::streamsize>(record.size())) break;
  }
  // A failed read ends the loop just as the end of the file does; only this test tells them apart.
  if (in.read_failed()) return report.fail(in.problem());
  for (const std::string& line : found) std::cout << line << '\n';
  if (!found.empty()) return kExitSuccess;

  std::string message = quote_name(wanted) + " is not in " + quote_name(in.name());
  const std::vector<std::string> near = nearest_names(wanted, record_names);
  for (std::size_t i = 0; i < near.size(); ++i)
    message += (i == 0 ? "; the nearest: " : ", ") + near[i];
  return report.fail(message);
}

}  // namespace

Command find_command() {
  Command c;
  c.name = "find";
  c.operands = {"NAME", "[FILE]"};
  c.options = {
      {"data", 0, "DIR", "the directory of the tables, as for tonight"},
  };
  c.summary =
      "Finds the object NAME (any name a plan takes) in the catalogue FILE (default "
      "celest/Stelle.txt): its record number, its star line and the presses of F1 that "
      "bring it up.";
  c.description =
      "Every record of the object is told, one a line. The browser's first screen shows "
      "the empty record 0, so record N takes N presses of F1.";
  c.exit_status =
      "0 when the object is found, 1 when it is not (with the nearest names the catalogue "
      "holds) or a file cannot be read";
  c.run = run_find;
  return c;
}

}  // namespace puntamov::catalogue

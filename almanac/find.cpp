/*
 * Builds the text and the lookup keys used to find an object's records in a catalogue. Record text
 * is converted from code page 437 to UTF-8 before it is shown or turned into a key, so names
 * compare in one encoding.
 */
#include "almanac/find.h"

#include <set>
#include <vector>

#include "almanac/fields.h"
#include "almanac/names.h"
#include "almanac/tables.h"
#include "calc/star_record_layout.h"

namespace puntamov::almanac {

namespace rec = star_record;

std::string found_line(long long n, const std::string& star_line) {
  std::string line = utf8_of_cp437(star_line);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  const std::string number = std::to_string(n);
  return number + "  " + line + "  (F1 x" + number + ")";
}

std::string record_name_of(std::string_view record) {
  // The layout counts columns from 1, substr from 0. The record must reach at least to the name's
  // first column, or substr throws.
  std::string name(record.substr(rec::kName.first - 1, rec::kName.width));
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  return utf8_of_cp437(name);
}

std::set<std::string> record_keys(const ObjectTables& tables, const std::string& wanted) {
  std::vector<const NameTable*> names;
  for (const NameTable& t : tables.names) names.push_back(&t);
  const KnownObjects known(tables.stars, tables.messier, names);
  // The name as given is always a key, so the set isn't empty even when no table knows the object.
  std::set<std::string> keys = {name_key(wanted)};
  for (const ObjectRef& ref : known.find(wanted)) {
    keys.insert(name_key(utf8_of_cp437(known.record_name(ref))));
    // A catalogue made by from-csv holds the table's own name, shortened to its field.
    const std::vector<CsvStar>* table = ref.kind == ObjectRef::Kind::Star      ? &tables.stars
                                        : ref.kind == ObjectRef::Kind::Messier ? &tables.messier
                                                                               : nullptr;
    // Only stars and Messier objects have a table row to take a name from; other kinds keep the
    // record name alone.
    if (table) keys.insert(name_key(utf8_of_cp437(shorten((*table).at(ref.index).name))));
  }
  return keys;
}

}  // namespace puntamov::almanac

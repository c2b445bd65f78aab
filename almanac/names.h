// Objects by the names an amateur writes: the catalogue's own names, the IAU and Italian
// star names, Bayer and Flamsteed designations (the constellation as its abbreviation or
// its genitive, the Greek letter spelt out, in three letters or as its glyph), "HIP n",
// the Messier numbers, the Moon and the planets in English and Italian. Case, blanks and
// dots do not count.
//
// Also the name each object takes on a record: at most 11 characters, so that a blank
// always parts it from the number on the program's star line, and never the same for two
// objects of the tables.
#pragma once

#include <cstddef>
#include <istream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "almanac/star_csv.h"
#include "sky/bodies.h"

namespace puntamov::almanac {

// The longest name a record holds.
inline constexpr std::size_t kRecordName = 11;

// The key a name is matched by: lower case, without blanks and dots; a designation as
// "alf1 ori" or "58 ori" (the Greek letter in three letters, the constellation's
// abbreviation; a Latin letter keeps its case: "A car", "a car"), "hip 27989", "m 42". Names that
// mean the same object give the same key.
std::string name_key(std::string_view utf8);

// Of the candidates (UTF-8 names), the few nearest to a name (one slip in four letters,
// two at most), nearest first.
std::vector<std::string> nearest_names(std::string_view utf8,
                                       const std::vector<std::string>& candidates);

// The constellation's genitive ("Orionis") for its IAU abbreviation ("Ori", any case);
// empty for none.
std::string_view genitive(std::string_view abbreviation);

// One object of the tables: a bright star, a Messier object or a body, by its place in
// its table (the star's index in the stars, the Messier object's in the Messier
// objects, the body's in sky::kBodies).
struct ObjectRef {
  enum class Kind { Star, Messier, Body };
  Kind kind = Kind::Star;
  std::size_t index = 0;
  friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
  friend auto operator<=>(const ObjectRef&, const ObjectRef&) = default;
};

// Hipparcos numbers to names (the IAU or Italian names table: "hip,name").
using NameTable = std::map<int, std::string>;  // UTF-8 names
// Reads such a table; the first fault with its line.
std::optional<CsvError> read_name_table(std::istream& in, NameTable& table);

// Every object of the tables with its record name and the keys it answers to.
class KnownObjects {
 public:
  KnownObjects(const std::vector<CsvStar>& stars, const std::vector<CsvStar>& messier,
               const std::vector<const NameTable*>& star_names);

  // The record name (code page 437, at most kRecordName characters) of an object.
  const std::string& record_name(ObjectRef ref) const;
  // A star known only by its Hipparcos number (no name, no designation).
  bool anonymous(std::size_t star) const { return anonymous_[star]; }

  // The objects a name means: none, one, or (an ambiguous name) several, in table order.
  std::vector<ObjectRef> find(std::string_view utf8) const;
  // The names of the tables nearest to a name that means nothing (at most a few, UTF-8),
  // for "did you mean".
  std::vector<std::string> nearest(std::string_view utf8) const;

 private:
  void add(std::string_view utf8_name, ObjectRef ref);
  std::vector<std::string> star_names_, messier_names_, body_names_;  // code page 437
  std::vector<bool> anonymous_;
  std::multimap<std::string, ObjectRef> keys_;
  std::vector<std::pair<std::string, std::string>> spelt_;  // key, name as written (UTF-8)
};

}  // namespace puntamov::almanac

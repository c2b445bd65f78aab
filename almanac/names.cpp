/*
 * Turns a name as typed into a matching key and maps the keys to the objects of the tables.
 * name_key() squeezes the text, tries a Hipparcos number, a Messier number and a designation in
 * that order, and otherwise returns the squeezed text itself. The KnownObjects constructor settles
 * the record names first and then files the objects through add(), which uses the same name_key()
 * as find(), so both sides of a lookup agree. squeeze() drops blanks, so a blank in a key shows
 * that name_key() recognised a number or a designation; add() and the constructor rely on this.
 */
#include "almanac/names.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

#include "almanac/fields.h"

namespace puntamov::almanac {

namespace {

// The Greek letters: the three-letter abbreviation the keys use, the glyphs, and every
// spelling an amateur writes (English, Italian, the other usual abbreviations).
struct Greek {
  std::string_view abbreviation;
  // Places a letter does not fill stay empty views. The loops must skip them, since an empty
  // prefix matches any text.
  std::array<std::string_view, 3> glyphs;
  std::array<std::string_view, 4> other;
};
constexpr Greek kGreek[] = {
    {"alf", {"α", "Α"}, {"alpha", "alfa", "alp", "al"}},
    {"bet", {"β", "Β", "ϐ"}, {"beta", "be"}},
    {"gam", {"γ", "Γ"}, {"gamma", "ga"}},
    {"del", {"δ", "Δ"}, {"delta", "de"}},
    {"eps", {"ε", "Ε", "ϵ"}, {"epsilon", "ep"}},
    {"zet", {"ζ", "Ζ"}, {"zeta", "ze"}},
    {"eta", {"η", "Η"}, {"eta"}},
    {"tet", {"θ", "Θ", "ϑ"}, {"theta", "the", "th"}},
    {"iot", {"ι", "Ι"}, {"iota", "io"}},
    {"kap", {"κ", "Κ", "ϰ"}, {"kappa", "ka"}},
    {"lam", {"λ", "Λ"}, {"lambda", "lamda", "la"}},
    {"mu", {"μ", "Μ", "µ"}, {"mu", "my"}},
    {"nu", {"ν", "Ν"}, {"nu", "ny"}},
    {"xi", {"ξ", "Ξ"}, {"xi"}},
    {"omi", {"ο", "Ο"}, {"omicron", "omikron"}},
    {"pi", {"π", "Π", "ϖ"}, {"pi"}},
    {"rho", {"ρ", "Ρ", "ϱ"}, {"rho", "rh"}},
    {"sig", {"σ", "Σ", "ς"}, {"sigma", "si"}},
    {"tau", {"τ", "Τ"}, {"tau"}},
    {"ups", {"υ", "Υ"}, {"upsilon", "ypsilon", "up"}},
    {"phi", {"φ", "Φ", "ϕ"}, {"phi", "fi", "ph"}},
    {"chi", {"χ", "Χ"}, {"chi", "ch"}},
    {"psi", {"ψ", "Ψ"}, {"psi", "ps"}},
    {"ome", {"ω", "Ω"}, {"omega"}},
};

// The table keeps the usual capitals, because genitive() hands its spelling out; comparisons go
// through lower_ascii().
struct Constellation {
  std::string_view abbreviation, genitive;
};
constexpr Constellation kConstellations[] = {
    {"And", "Andromedae"},
    {"Ant", "Antliae"},
    {"Aps", "Apodis"},
    {"Aqr", "Aquarii"},
    {"Aql", "Aquilae"},
    {"Ara", "Arae"},
    {"Ari", "Arietis"},
    {"Aur", "Aurigae"},
    {"Boo", "Bootis"},
    {"Cae", "Caeli"},
    {"Cam", "Camelopardalis"},
    {"Cnc", "Cancri"},
    {"CVn", "Canum Venaticorum"},
    {"CMa", "Canis Majoris"},
    {"CMi", "Canis Minoris"},
    {"Cap", "Capricorni"},
    {"Car", "Carinae"},
    {"Cas", "Cassiopeiae"},
    {"Cen", "Centauri"},
    {"Cep", "Cephei"},
    {"Cet", "Ceti"},
    {"Cha", "Chamaeleontis"},
    {"Cir", "Circini"},
    {"Col", "Columbae"},
    {"Com", "Comae Berenices"},
    {"CrA", "Coronae Australis"},
    {"CrB", "Coronae Borealis"},
    {"Crv", "Corvi"},
    {"Crt", "Crateris"},
    {"Cru", "Crucis"},
    {"Cyg", "Cygni"},
    {"Del", "Delphini"},
    {"Dor", "Doradus"},
    {"Dra", "Draconis"},
    {"Equ", "Equulei"},
    {"Eri", "Eridani"},
    {"For", "Fornacis"},
    {"Gem", "Geminorum"},
    {"Gru", "Gruis"},
    {"Her", "Herculis"},
    {"Hor", "Horologii"},
    {"Hya", "Hydrae"},
    {"Hyi", "Hydri"},
    {"Ind", "Indi"},
    {"Lac", "Lacertae"},
    {"Leo", "Leonis"},
    {"LMi", "Leonis Minoris"},
    {"Lep", "Leporis"},
    {"Lib", "Librae"},
    {"Lup", "Lupi"},
    {"Lyn", "Lyncis"},
    {"Lyr", "Lyrae"},
    {"Men", "Mensae"},
    {"Mic", "Microscopii"},
    {"Mon", "Monocerotis"},
    {"Mus", "Muscae"},
    {"Nor", "Normae"},
    {"Oct", "Octantis"},
    {"Oph", "Ophiuchi"},
    {"Ori", "Orionis"},
    {"Pav", "Pavonis"},
    {"Peg", "Pegasi"},
    {"Per", "Persei"},
    {"Phe", "Phoenicis"},
    {"Pic", "Pictoris"},
    {"Psc", "Piscium"},
    {"PsA", "Piscis Austrini"},
    {"Pup", "Puppis"},
    {"Pyx", "Pyxidis"},
    {"Ret", "Reticuli"},
    {"Sge", "Sagittae"},
    {"Sgr", "Sagittarii"},
    {"Sco", "Scorpii"},
    {"Scl", "Sculptoris"},
    {"Sct", "Scuti"},
    {"Ser", "Serpentis"},
    {"Sex", "Sextantis"},
    {"Tau", "Tauri"},
    {"Tel", "Telescopii"},
    {"Tri", "Trianguli"},
    {"TrA", "Trianguli Australis"},
    {"Tuc", "Tucanae"},
    {"UMa", "Ursae Majoris"},
    {"UMi", "Ursae Minoris"},
    {"Vel", "Velorum"},
    {"Vir", "Virginis"},
    {"Vol", "Volantis"},
    {"Vul", "Vulpeculae"},
};

// The Moon and the planets in English; their Italian names are the records' own.
constexpr std::string_view kEnglish[] = {"Mercury", "Venus",  "Mars",    "Jupiter",
                                         "Saturn",  "Uranus", "Neptune", "Moon"};

// The cast to unsigned char is needed because a UTF-8 byte above 0x7F can be negative as a char, a
// value std::tolower does not accept. In the "C" locale such bytes come back unchanged.
std::string lower_ascii(std::string_view s) {
  std::string t(s);
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return t;
}

// An empty text does not count as digits, so a bare "HIP" is no Hipparcos number and a row ",Vega"
// is refused by read_name_table().
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The last digit is kept even when it is zero: "0042" gives "42" and "000" gives "0".
std::string without_leading_zeros(std::string_view digits) {
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  return std::string(digits);
}

// The constellation a squeezed, lower-case text is (abbreviation or genitive), as its
// lower-case abbreviation; empty for none.
std::string constellation_key(std::string_view s) {
  for (const Constellation& c : kConstellations) {
    if (s == lower_ascii(c.abbreviation)) return lower_ascii(c.abbreviation);
    // The text compared has lost its blanks in squeeze(), so the genitive must lose them too:
    // "Canis Majoris" is compared as "canismajoris" and gives "cma".
    std::string g = lower_ascii(c.genitive);
    g.erase(std::remove(g.begin(), g.end(), ' '), g.end());
    if (s == g) return lower_ascii(c.abbreviation);
  }
  return {};
}

// The text lower case, without blanks and dots, Greek glyphs as their abbreviations and
// superscript digits as digits.
std::string squeeze(std::string_view utf8) {
  static constexpr std::pair<std::string_view, char> kSuperscripts[] = {
      {"¹", '1'}, {"²", '2'}, {"³", '3'}, {"⁴", '4'}, {"⁵", '5'},
      {"⁶", '6'}, {"⁷", '7'}, {"⁸", '8'}, {"⁹", '9'}, {"⁰", '0'}};
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    // Underscores and hyphens go as well, so "58-Ori" and "58 Ori" both become "58ori".
    if (c == ' ' || c == '\t' || c == '.' || c == '_' || c == '-') {
      ++i;
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(std::tolower(c));
      ++i;
      continue;
    }
    // A glyph or a superscript takes more than one byte in UTF-8, so it is matched as a prefix of
    // the rest and i moves on by its whole length. Moving by one would leave its tail bytes in the
    // key.
    const std::string_view rest = utf8.substr(i);
    bool done = false;
    for (const Greek& g : kGreek) {
      for (std::string_view glyph : g.glyphs) {
        if (!glyph.empty() && rest.substr(0, glyph.size()) == glyph) {
          out += g.abbreviation;
          i += glyph.size();
          done = true;
          break;
        }
      }
      if (done) break;
    }
    for (const auto& [sup, digit] : kSuperscripts) {
      if (done) break;
      if (rest.substr(0, sup.size()) == sup) {
        out += digit;
        i += sup.size();
        done = true;
      }
    }
    // Other bytes beyond ASCII are copied one by one. An accented letter thus passes through
    // whole, but keeps its case.
    if (!done) out += utf8[i++];
  }
  return out;
}

// A designation in a squeezed text: a Greek letter (any spelling) or a Latin letter, or
// a Flamsteed number, an optional component digit, then the constellation. Its key, or
// nothing. A Latin letter keeps its case (`latin`, as written): "a Car" and "A Car" are
// two stars.
std::optional<std::string> designation_key(std::string_view s, char latin) {
  // Flamsteed: digits, then the constellation.
  std::size_t d = 0;
  while (d < s.size() && s[d] >= '0' && s[d] <= '9') ++d;
  // One to three digits with no zero in front can be a Flamsteed number: "58ori" splits into "58"
  // and "ori" and gives "58 ori". When the rest is no constellation, the text falls through to the
  // letter tests, which a leading digit cannot pass.
  if (d > 0 && d <= 3) {
    const std::string c = constellation_key(s.substr(d));
    if (!c.empty() && s[0] != '0') return std::string(s.substr(0, d)) + " " + c;
  }
  // Matches one spelling at the start, takes at most one component digit from 1 to 9, and demands
  // that all the rest be a constellation. "omicron1cygni" leaves "1cygni", then "cygni", and gives
  // "omi1 cyg".
  const auto with_letter = [&](std::string_view spelling,
                               std::string_view abbreviation) -> std::optional<std::string> {
    if (s.substr(0, spelling.size()) != spelling) return std::nullopt;
    std::string_view rest = s.substr(spelling.size());
    std::string component;
    if (!rest.empty() && rest[0] >= '1' && rest[0] <= '9') {
      component = rest[0];
      rest.remove_prefix(1);
    }
    const std::string c = constellation_key(rest);
    if (c.empty()) return std::nullopt;
    return std::string(abbreviation) + component + " " + c;
  };
  // A short spelling that matches too soon does no harm, because the rest must still be a
  // constellation. For "delori", "de" leaves "lori" and fails, and the loop goes on to the
  // abbreviation "del", which leaves "ori" and gives "del ori".
  for (const Greek& g : kGreek) {
    for (std::string_view spelling : g.other)
      if (!spelling.empty())
        if (auto k = with_letter(spelling, g.abbreviation)) return k;
    if (auto k = with_letter(g.abbreviation, g.abbreviation)) return k;
  }
  // A Latin letter: one letter before the constellation.
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z')
    if (auto k = with_letter(s.substr(0, 1), std::string_view(&latin, 1))) return k;
  return std::nullopt;
}

// "Omi1 Cyg" from "omi1" and "Cyg": the abbreviation with a capital, a Latin letter as
// the table has it.
std::string short_designation(std::string_view bayer, std::string_view constellation) {
  // The component digit is set aside first, so that the length counts letters only. A single
  // letter is a Latin one and keeps its case, which tells two stars apart.
  std::string letters(bayer);
  std::string digit;
  if (!letters.empty() && std::isdigit(static_cast<unsigned char>(letters.back()))) {
    digit = letters.back();
    letters.pop_back();
  }
  if (letters.size() > 1)
    letters[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(letters[0])));
  return letters + digit + " " + std::string(constellation);
}

// Edit distance of two keys, capped: enough to tell a near miss.
std::size_t distance(std::string_view a, std::string_view b) {
  // One row of the edit distance table is enough: before its update row[j] holds the value for one
  // letter less of a, and diagonal keeps the old row[j - 1], already overwritten. "vga" and "vega"
  // are 1 apart. The count is in bytes, so "e" against a two-byte "é" costs 2.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = up;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string name_key(std::string_view utf8) {
  const std::string s = squeeze(utf8);
  if (s.size() > 3 && s.compare(0, 3, "hip") == 0 && all_digits(s.substr(3)))
    return "hip " + without_leading_zeros(s.substr(3));
  // The rest must be all digits, so "Mars" and "Mu Cep" pass on to the later tests, while "M 042"
  // and "Messier 42" both give "m 42".
  for (std::string_view m : {"messier", "m"}) {
    if (s.size() > m.size() && s.compare(0, m.size(), m) == 0 && all_digits(s.substr(m.size())))
      return "m " + without_leading_zeros(s.substr(m.size()));
  }
  // The squeezed text has lost its capitals, so the letter is taken from the text as written: "A
  // Car" gives "A car". A text of blanks has no first letter; it matches no designation and its
  // key is empty.
  const std::size_t first = utf8.find_first_not_of(" \t");
  if (auto d = designation_key(s, first == std::string_view::npos ? ' ' : utf8[first])) return *d;
  return s;
}

// The view returned points into the constant table, so it stays valid after the call.
std::string_view genitive(std::string_view abbreviation) {
  const std::string a = lower_ascii(abbreviation);
  for (const Constellation& c : kConstellations)
    if (lower_ascii(c.abbreviation) == a) return c.genitive;
  return {};
}

// Rows read before a fault stay in the table, so a caller that gets an error holds a partly filled
// one.
std::optional<CsvError> read_name_table(std::istream& in, NameTable& table) {
  std::string line;
  long n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (n == 1 || line.empty()) continue;  // the header
    const std::size_t comma = line.find(',');
    // Without a comma this is the whole line, and the first test below refuses it before comma + 1
    // is used. The limit of nine digits keeps std::stoi in range, since 999999999 fits a 32-bit
    // int.
    const std::string_view hip_text = std::string_view(line).substr(0, comma);
    if (comma == std::string::npos || !all_digits(hip_text) || hip_text.size() > 9 ||
        line.find_first_of(",\"", comma + 1) != std::string::npos || comma + 1 == line.size())
      return CsvError{n, "not a row 'hip,name': '" + printable(line) + "'"};
    // A number that occurs twice keeps the name of its later row.
    table[std::stoi(std::string(hip_text))] = line.substr(comma + 1);
  }
  // The loop ends alike at the end of the file and on a read error; bad() tells them apart. The
  // line given is then the last one that was read.
  if (in.bad()) return CsvError{n, "the file cannot be read"};
  return std::nullopt;
}

// Works in two passes: record names first, then keys, because the record names are keys too. The
// stars, Messier objects and bodies each push one record name in table order, so an ObjectRef
// index serves both the input table and the name vectors. The pointers in star_names must not be
// null; they are used only during construction.
KnownObjects::KnownObjects(const std::vector<CsvStar>& stars, const std::vector<CsvStar>& messier,
                           const std::vector<const NameTable*>& star_names) {
  std::set<std::string> taken;  // record names in use, as keys
  // Every body and every Messier object keeps its own name; the stars come after them.
  for (std::size_t b = 0; b < std::size(sky::kBodies); ++b) {
    body_names_.emplace_back(sky::body_name(sky::kBodies[b]));
    taken.insert(name_key(body_names_.back()));
  }
  for (const CsvStar& m : messier) {
    std::string name = m.name;
    if (name.size() > kRecordName) name = name.substr(0, name.find(' '));  // "M27"
    if (name.size() > kRecordName) name = shorten(name, kRecordName);
    messier_names_.push_back(name);
    taken.insert(name_key(utf8_of_cp437(name)));
  }
  for (const CsvStar& s : stars) {
    const std::string utf8 = utf8_of_cp437(s.name);
    // rfind() from position 0 can match only at the start, so this asks whether the key begins
    // with "hip ".
    const bool hip_only = name_key(utf8).rfind("hip ", 0) == 0;
    const std::string hip = "HIP " + std::to_string(s.hip);
    std::string name = s.name;
    // A star named by its number alone takes its Flamsteed designation if it has one: with
    // flamsteed 58 and constellation "Ori" it becomes "58 Ori", however short the number was.
    if (hip_only && s.flamsteed && !s.constellation.empty())
      name = std::to_string(s.flamsteed) + " " + s.constellation;
    else if (name.size() > kRecordName) {
      // "Omicron1 Cyg" has 12 characters, one too many; its key "omi1 cyg" is cut at the blank and
      // gives "Omi1 Cyg". A long proper name has no blank in its key, so it goes on to the star's
      // Bayer letter, then its Flamsteed number, then its Hipparcos number, and is shortened only
      // when it has none of them.
      const std::string key = name_key(utf8);
      const std::size_t blank = key.find(' ');
      if (blank != std::string::npos && !all_digits(key.substr(0, blank)) &&
          key.compare(0, 4, "hip ") != 0)
        // A designation spelt out that does not fit: its letter in three.
        name = short_designation(key.substr(0, blank), s.constellation);
      else if (!s.bayer.empty() && !s.constellation.empty())
        name = short_designation(s.bayer, s.constellation);
      else if (s.flamsteed && !s.constellation.empty())
        name = std::to_string(s.flamsteed) + " " + s.constellation;
      else if (s.hip)
        name = hip;
      else
        name = shorten(name, kRecordName);
    }
    // Names are compared by key, so two spellings of one designation count as the same name. The
    // fallback fits the record: "HIP " and six digits make 10 characters.
    if (taken.count(name_key(utf8_of_cp437(name))) && s.hip) name = hip;
    if (name.size() > kRecordName) name = shorten(name, kRecordName);
    taken.insert(name_key(utf8_of_cp437(name)));
    star_names_.push_back(name);
    anonymous_.push_back(hip_only && !s.flamsteed && s.bayer.empty());
  }

  // The keys: every name an object is known by.
  for (std::size_t b = 0; b < body_names_.size(); ++b) {
    const ObjectRef ref{ObjectRef::Kind::Body, b};
    add(body_names_[b], ref);
    // The English names are taken by the same index, so kEnglish must follow the order of
    // sky::kBodies and have an entry for each body.
    add(kEnglish[b], ref);
  }
  for (std::size_t i = 0; i < messier.size(); ++i) {
    const ObjectRef ref{ObjectRef::Kind::Messier, i};
    add(utf8_of_cp437(messier[i].name), ref);
    add(utf8_of_cp437(messier_names_[i]), ref);
    if (messier[i].number) add("M" + std::to_string(*messier[i].number), ref);
    // Its Italian name alone: "Orione" for "M42 Orione".
    const std::string utf8 = utf8_of_cp437(messier[i].name);
    if (const std::size_t blank = utf8.find(' '); blank != std::string::npos)
      add(utf8.substr(blank + 1), ref);
  }
  for (std::size_t i = 0; i < stars.size(); ++i) {
    const CsvStar& s = stars[i];
    const ObjectRef ref{ObjectRef::Kind::Star, i};
    add(utf8_of_cp437(s.name), ref);
    add(utf8_of_cp437(star_names_[i]), ref);
    // A Hipparcos number of 0 stands for none: such a star gets neither a "HIP" key nor a name
    // from the tables.
    if (s.hip) {
      add("HIP " + std::to_string(s.hip), ref);
      for (const NameTable* t : star_names)
        if (const auto it = t->find(s.hip); it != t->end()) add(it->second, ref);
    }
    // Designations need a constellation; without one the star answers only to the names added
    // above.
    if (s.constellation.empty()) continue;
    if (s.flamsteed) add(std::to_string(s.flamsteed) + " " + s.constellation, ref);
    if (!s.bayer.empty()) {
      add(s.bayer + " " + s.constellation, ref);
      // "Omicron Cyg" means either component: both answer to it.
      if (std::isdigit(static_cast<unsigned char>(s.bayer.back())))
        add(s.bayer.substr(0, s.bayer.size() - 1) + " " + s.constellation, ref);
    }
  }
}

// A key may lead to several objects and an object may have many keys; only the same pair is not
// stored twice, as when a star's record name equals its catalogue name.
void KnownObjects::add(std::string_view utf8_name, ObjectRef ref) {
  const std::string key = name_key(utf8_name);
  const auto [first, last] = keys_.equal_range(key);
  if (std::none_of(first, last, [&](const auto& kv) { return kv.second == ref; }))
    keys_.emplace(key, ref);
  // The names shown as near misses: proper names and records' names, as written.
  if (key.find(' ') == std::string::npos || ref.kind != ObjectRef::Kind::Star)
    spelt_.emplace_back(key, std::string(utf8_name));
}

const std::string& KnownObjects::record_name(ObjectRef ref) const {
  // The return after the switch serves the bodies. An index outside its table makes at() throw
  // std::out_of_range.
  switch (ref.kind) {
    case ObjectRef::Kind::Star:
      return star_names_.at(ref.index);
    case ObjectRef::Kind::Messier:
      return messier_names_.at(ref.index);
    case ObjectRef::Kind::Body:
      break;
  }
  return body_names_.at(ref.index);
}

std::vector<ObjectRef> KnownObjects::find(std::string_view utf8) const {
  std::vector<ObjectRef> found;
  const auto [first, last] = keys_.equal_range(name_key(utf8));
  for (auto it = first; it != last; ++it) found.push_back(it->second);
  // The order is that of Kind, then of the index: stars, Messier objects, bodies. unique() drops
  // only neighbours, so the sort has to come first.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::vector<std::string> KnownObjects::nearest(std::string_view utf8) const {
  std::vector<std::string> names;
  names.reserve(spelt_.size());
  for (const auto& kv : spelt_) names.push_back(kv.second);
  return nearest_names(utf8, names);
}

std::vector<std::string> nearest_names(std::string_view utf8,
                                       const std::vector<std::string>& candidates) {
  const std::string key = name_key(utf8);
  // The limit is a quarter of the key's length, held between 1 and 2: a key of 3 letters allows 1
  // slip, and one of 9 allows 2.
  const std::size_t limit = std::min<std::size_t>(2, std::max<std::size_t>(1, key.size() / 4));
  std::vector<std::pair<std::size_t, std::string>> near;
  for (const std::string& name : candidates) {
    const std::size_t d = distance(key, name_key(name));
    if (d <= limit) near.emplace_back(d, name);
  }
  // A stable sort keeps names at the same distance in the order of the candidates.
  std::stable_sort(near.begin(), near.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> names;
  for (const auto& [d, name] : near) {
    // One spelling can be filed more than once, so repeats are dropped before the limit of five is
    // counted.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    if (names.size() == 5) break;
  }
  return names;
}

}  // namespace puntamov::almanac

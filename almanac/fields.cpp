/*
 * Converts text between UTF-8 and code page 437 and formats a star's values into the fields of a
 * catalogue record. object_record brings the pieces together: it shortens the name, writes the
 * magnitude, splits RA and DEC and passes everything to write_record. Its name must already be in
 * code page 437, where one byte is one character, because shorten counts bytes. Bad input makes
 * to_cp437 return nothing, while printable replaces it and always returns text.
 */
#include "almanac/fields.h"

#include <array>
#include <cmath>
#include <cstdint>

#include "calc/star_record_layout.h"
#include "codepage/cp437.h"
#include "errors/quote.h"

namespace puntamov::almanac {

namespace {

// Plain Latin letters for U+00C0 to U+017F, for the accented letters that code page 437
// lacks (it has é, ü, ñ... and those are taken first).
constexpr std::string_view kLatin =
    "AAAAAAACEEEEIIII"   // U+00C0
    "DNOOOOOxOUUUUYTs"   // U+00D0
    "aaaaaaaceeeeiiii"   // U+00E0
    "dnooooo/ouuuuyty"   // U+00F0
    "AaAaAaCcCcCcCcDd"   // U+0100
    "DdEeEeEeEeEeGgGg"   // U+0110
    "GgGgHhHhIiIiIiIi"   // U+0120
    "IiIiJjKkkLlLlLlL"   // U+0130
    "lLlNnNnNnnNnOoOo"   // U+0140
    "OoOoRrRrRrSsSsSs"   // U+0150
    "SsTtTtTtUuUuUuUu"   // U+0160
    "UuUuWwYyYZzZzZzs";  // U+0170

// Latin letters for the Greek alphabet, U+0391 to U+03C9 (the gap gives "").
constexpr std::array<std::string_view, 57> kGreek = {
    "A", "B", "G", "D", "E", "Z", "E", "Th", "I",  "K",  "L",  "M", "N", "X", "O",
    "P", "R", "",  "S", "T", "Y", "F", "Ch", "Ps", "O",  "I",  "Y", "a", "e", "e",
    "i", "y", "a", "b", "g", "d", "e", "z",  "e",  "th", "i",  "k", "l", "m", "n",
    "x", "o", "p", "r", "s", "s", "t", "y",  "f",  "ch", "ps", "o"};

}  // namespace

// Tries plain ASCII, then the code page, then the two tables, then "?". U+0151 has index 145 in
// kLatin and becomes "o" if the code page lacks it. The result may have more characters than the
// input, since U+0398 can become "Th".
std::optional<std::string> to_cp437(std::string_view utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    // next_code_point moves i forward; the loop has no step of its own.
    const std::optional<char32_t> cp = next_code_point(utf8, i);
    if (!cp || *cp < 0x20 || *cp == 0x7F || (*cp >= 0x80 && *cp < 0xA0)) return std::nullopt;
    if (*cp < 0x7F) {
      out += static_cast<char>(*cp);
      continue;
    }
    // Only the code page's printable upper half: its control-byte glyphs (☺, ♥...) would
    // put control bytes into the catalogue.
    if (const std::optional<std::uint8_t> b = cp437::from_unicode(*cp); b && *b >= 0x80) {
      out += static_cast<char>(*b);
    } else if (*cp >= 0xC0 && *cp < 0xC0 + kLatin.size()) {
      out += kLatin[*cp - 0xC0];
    } else if (*cp >= 0x391 && *cp < 0x391 + kGreek.size() && !kGreek[*cp - 0x391].empty()) {
      out += kGreek[*cp - 0x391];
    } else {
      out += '?';
    }
  }
  return out;
}

std::string utf8_of_cp437(std::string_view cp437_text) {
  std::string out;
  for (char c : cp437_text) cp437::append_utf8(out, static_cast<std::uint8_t>(c));
  return out;
}

std::string printable(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    const std::optional<char32_t> cp = next_code_point(text, i);
    // Steps over a single byte after a failed decode, so the loop goes on and the bytes after it
    // get their own chance.
    if (!cp) ++i;
    if (!cp || *cp < 0x20 || *cp == 0x7F || (*cp >= 0x80 && *cp < 0xA0)) {
      out += "\xEF\xBF\xBD";  // U+FFFD
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

// Width must be at least 2, because width - 2 is unsigned. With width 12, "Albireo B Cygni" is cut
// to "Albireo B ", loses the blank and becomes "Albireo B.". Trailing full stops go too, so the
// name never ends in two.
std::string shorten(std::string_view name, std::size_t width) {
  if (name.size() <= width) return std::string(name);
  std::string_view kept = name.substr(0, width - 2);
  while (!kept.empty() && (kept.back() == ' ' || kept.back() == '.')) kept.remove_suffix(1);
  return std::string(kept) + '.';
}

std::optional<std::string> magnitude_text(double magnitude) {
  if (!std::isfinite(magnitude)) return std::nullopt;
  // Rounding comes before the choice of form, so 9.96 gives 100 tenths and is written as " 10",
  // not "10.0". Likewise -0.96 becomes " -1", and -0.04 rounds to negative zero, which passes the
  // >= 0 test and gives "0.0".
  const double tenths = std::round(magnitude * 10);
  if (tenths >= 0 && tenths <= 99) {
    const int t = static_cast<int>(tenths);
    return std::string{static_cast<char>('0' + t / 10), '.', static_cast<char>('0' + t % 10)};
  }
  if (tenths >= -9 && tenths <= -1) {
    // tenths is negative here, so subtracting it from '0' gives the digit: -6 yields '6'.
    return std::string{'-', '.', static_cast<char>('0' - static_cast<int>(tenths))};
  }
  const double whole = std::round(magnitude);
  // These limits hold the text to three characters, which keeps 3 - text.size() below from
  // wrapping.
  if (whole < -99 || whole > 999) return std::nullopt;
  std::string text = std::to_string(static_cast<int>(whole));
  return std::string(3 - text.size(), ' ') + text;
}

std::string object_record(std::string_view name, long number, std::string_view constellation,
                          double ra_hours, double dec_degrees, std::optional<double> magnitude) {
  const RaParts ra = split_ra(ra_hours);
  const DecParts dec = split_dec(dec_degrees);
  star_record::RecordFields r;
  r.name = shorten(name, star_record::kName.width);
  // Zero-padded to three digits, so 7 becomes "007"; a number past 999 leaves the field unset.
  if (number <= 999) {
    const std::string n = std::to_string(number);
    r.number = std::string(3 - n.size(), '0') + n;
  }
  r.constellation = std::string(constellation);
  r.ra_h = ra.h, r.ra_m = ra.m, r.ra_s = ra.s, r.ra_tenths = ra.tenths;
  r.south = dec.south;
  r.dec_d = dec.d, r.dec_m = dec.m, r.dec_s = dec.s;
  // A magnitude that can't be written in three characters is treated like an unknown one.
  if (magnitude) r.magnitude = magnitude_text(*magnitude).value_or("");
  return star_record::write_record(r);
}

}  // namespace puntamov::almanac

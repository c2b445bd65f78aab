// The texts and numbers of a catalogue record made from a star's values: names in code
// page 437, names shortened to their 12 characters, the 3-character magnitude, and the
// place rounded and split into the record's hours-minutes-seconds-tenths and
// degrees-minutes-seconds, carries included.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "calc/star_record_layout.h"

namespace puntamov::almanac {

// UTF-8 text in code page 437: letters the code page has (é, ü, ñ, α...) become its
// bytes, other Latin and Greek letters their plain Latin letters, anything else "?".
// Nothing for text that is not UTF-8 or holds a control character.
std::optional<std::string> to_cp437(std::string_view utf8);

// Code page 437 bytes as UTF-8, for messages.
std::string utf8_of_cp437(std::string_view cp437_text);

// Text from a CSV as it can be quoted in a message: UTF-8, with a replacement character
// for each byte that is not UTF-8 and for each control character.
std::string printable(std::string_view text);

// A code page 437 name cut readably to fit `width` characters: a longer name keeps its
// first width - 2 characters (less a trailing blank) and a full stop, so that a blank
// still parts it from the number that follows it on the star line.
std::string shorten(std::string_view name, std::size_t width = 12);

// The magnitude in 3 characters: "d.d" from 0.0 to 9.9 ("1.3", "0.0"), "-.d" from -0.1
// to -0.9 ("-.6"), and whole magnitudes right-aligned beyond (" -1", "-27", " 10").
// Rounded to tenths (or to a whole magnitude) with halves away from zero. Nothing
// below -99 or above 999.
std::optional<std::string> magnitude_text(double magnitude);

// The record's RA to tenths of a second and DEC to whole seconds, with their carries:
// the program's record code (star_record_layout.h), which the link shares too.
using star_record::DecParts;
using star_record::RaParts;
using star_record::split_dec;
using star_record::split_ra;

// The 40-byte record of one object: its name (code page 437) shortened to the field,
// its number as three digits (blank past 999), its constellation, RA in hours and DEC
// in degrees rounded with their carries, and its magnitude (blank when not known).
std::string object_record(std::string_view name, long number, std::string_view constellation,
                          double ra_hours, double dec_degrees, std::optional<double> magnitude);

}  // namespace puntamov::almanac

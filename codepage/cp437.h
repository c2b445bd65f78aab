// Code page 437, the character set of the PC text screen, and its Unicode glyphs.
//
// A screen cell holds a code page 437 byte; a terminal shows Unicode. Every byte has a
// printable glyph here (the control bytes 0x01-0x1F and 0x7F show the PC's symbols,
// 0x00 an empty cell), so the renderer can send any cell as UTF-8 text and no cell byte
// ever reaches the terminal as a control character. The reverse lookup turns typed
// UTF-8 text back into the byte the program would have read from a PC keyboard.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace puntamov::cp437 {

// The Unicode code point shown for a cell byte (0x00 shows as U+0020).
char32_t to_unicode(std::uint8_t b);

// Appends the UTF-8 encoding of the glyph of cell byte `b`.
void append_utf8(std::string& out, std::uint8_t b);

// Appends the UTF-8 encoding of a code point (U+0000..U+10FFFF, no surrogates).
void append_code_point(std::string& out, char32_t cp);

// The cell byte whose glyph is `cp`, if there is one. Besides the table's own glyphs a
// few look-alikes that keyboards produce (Greek beta and mu, the ohm sign, the n-ary
// sum, the element-of sign, the phi symbol) map to the byte that shows them. U+0020
// gives 0x20, never 0x00.
std::optional<std::uint8_t> from_unicode(char32_t cp);

}  // namespace puntamov::cp437

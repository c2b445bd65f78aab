// The code page 437 glyphs of the PC screen.
#include "codepage/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace puntamov {
namespace {

// Spot-checks the glyph that chosen bytes map to, then walks all 256 bytes to confirm that the
// reverse lookup agrees, and last compares the UTF-8 appended to a string. Byte 0 is the exception
// to the round trip: it shows as a space, which maps back to 0x20.
TEST(Cp437Test, GlyphsAcrossTheTable) {
  struct Row {
    std::uint8_t byte;
    char32_t glyph;
  };
  const Row rows[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x0D, U'\u266A'}, {0x1B, U'\u2190'},
      {0x1F, U'\u25BC'}, {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'},
      {0x80, U'\u00C7'}, {0x8A, U'\u00E8'}, {0x9B, U'\u00A2'}, {0x9E, U'\u20A7'}, {0xA9, U'\u2310'},
      {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xBA, U'\u2551'}, {0xC4, U'\u2500'}, {0xC5, U'\u253C'},
      {0xC9, U'\u2554'}, {0xCE, U'\u256C'}, {0xD8, U'\u256A'}, {0xDA, U'\u250C'}, {0xDB, U'\u2588'},
      {0xDF, U'\u2580'}, {0xE0, U'\u03B1'}, {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'}, {0xE6, U'\u00B5'},
      {0xEA, U'\u03A9'}, {0xEC, U'\u221E'}, {0xEE, U'\u03B5'}, {0xEF, U'\u2229'}, {0xF0, U'\u2261'},
      {0xF4, U'\u2320'}, {0xF8, U'\u00B0'}, {0xF9, U'\u2219'}, {0xFA, U'\u00B7'}, {0xFB, U'\u221A'},
      {0xFC, U'\u207F'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const Row& r : rows) {
    // Widened to int because a std::uint8_t would stream as a raw character instead of a number.
    EXPECT_EQ(cp437::to_unicode(r.byte), r.glyph) << "byte " << int{r.byte};
  }
}

TEST(Cp437Test, EveryByteShowsAsAPrintableGlyphAndComesBack) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    const char32_t g = cp437::to_unicode(static_cast<std::uint8_t>(b));
    // No cell may reach the terminal as a control character (C0, DEL or C1).
    EXPECT_TRUE(g >= 0x20 && g != 0x7F && !(g >= 0x80 && g < 0xA0)) << "byte " << b;
    // Byte 0 would claim the space first, so 0x20 would then count as a duplicate, and its own
    // round trip would give 32.
    if (b == 0) continue;
    EXPECT_TRUE(seen.insert(g).second) << "glyph of byte " << b << " used twice";
    // An empty result never equals b, so a glyph without a reverse entry fails here too.
    EXPECT_EQ(cp437::from_unicode(g), b) << "byte " << b;
  }
  EXPECT_EQ(cp437::from_unicode(U' '), 0x20);
  EXPECT_EQ(cp437::from_unicode(U'\u20AC'), std::nullopt);  // euro sign
  // Byte 0x1B shows as U+2190, so only the arrow leads back to it, not the control code.
  EXPECT_EQ(cp437::from_unicode(U'\x1b'), std::nullopt);
  EXPECT_EQ(cp437::from_unicode(U'\U0001F600'), std::nullopt);
}

TEST(Cp437Test, Utf8Encoding) {
  struct Row {
    std::uint8_t byte;
    std::string utf8;
  };
  const Row rows[] = {{0x41, "A"},
                      {0x00, " "},
                      {0x8A, "\xc3\xa8"},
                      {0x1B, "\xe2\x86\x90"},
                      {0xC9, "\xe2\x95\x94"},
                      {0xFF, "\xc2\xa0"}};
  for (const Row& r : rows) {
    // The leading "x" proves that existing text is kept: 0x8A must leave x, C3, A8.
    std::string out = "x";
    cp437::append_utf8(out, r.byte);
    EXPECT_EQ(out, "x" + r.utf8) << "byte " << int{r.byte};
  }
  std::string four;
  // The rows above cover one to three bytes; this code point needs four.
  cp437::append_code_point(four, U'\U0001F600');
  EXPECT_EQ(four, "\xf0\x9f\x98\x80");
}

}  // namespace
}  // namespace puntamov

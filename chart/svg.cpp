/*
 * Builds the text parts of an SVG and measures them without a renderer. text_width adds up the
 * advances of the face's table, and text_box joins that width to the ascent and descent. The
 * measuring holds only while xml, text_width and base_style agree on which glyphs are drawn and
 * how they are spaced.
 */
#include "chart/svg.h"

#include <cstdio>

#include "chart/dejavu_sans.h"

namespace puntamov::chart {

std::string xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Bytes from 0x80 up pass through, which keeps UTF-8 whole; without the cast a signed char
        // would make them negative and so "?". Tabs and newlines become "?" too.
        out += static_cast<unsigned char>(c) < 0x20 || c == 0x7f ? '?' : c;
    }
  }
  return out;
}

std::string number(double v, int decimals) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

std::string magnitude_text(double magnitude) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.3f", magnitude);
  std::string t = buf;
  while (t.back() == '0') t.pop_back();
  // The zeros stop at the point, so 10 goes "10.000", "10.", "10" and keeps its own zero. -0.0004
  // rounds to "-0.000" and ends as "0".
  if (t.back() == '.') t.pop_back();
  return t == "-0" ? "0" : t;
}

double text_width(std::string_view utf8, double size) {
  double units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int extra = b < 0x80 ? 0 : b < 0xe0 ? 1 : b < 0xf0 ? 2 : 3;
    // The mask keeps the lead byte's payload bits: C3 A9 gives 3, then 3 << 6 | 0x29 = U+00E9.
    char32_t code = extra == 0 ? b : b & (0x3f >> extra);
    for (int k = 1; k <= extra && i + static_cast<std::size_t>(k) < utf8.size(); ++k)
      code =
          (code << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3f);
    // A control byte is written as "?".
    units += advance_units(code < 0x20 || code == 0x7f ? U'?' : code);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return units / kDejaVuSans.units_per_em * size;
}

double text_ascent(double size) { return kDejaVuSans.ascent / kDejaVuSans.units_per_em * size; }

double text_height(double size) {
  return (kDejaVuSans.ascent + kDejaVuSans.descent) / kDejaVuSans.units_per_em * size;
}

Box text_box(std::string_view utf8, double size, double x, double baseline) {
  const double top = baseline - text_ascent(size);
  return {x, top, x + text_width(utf8, size), top + text_height(size)};
}

std::string base_style() {
  return std::string("text { font-family: '") + kFontFamily + "', sans-serif" +
         "; fill: #000; font-kerning: none; font-variant-ligatures: none; "
         "text-rendering: geometricPrecision; white-space: pre; }\n";
}

// Only the text is escaped; `attributes` goes in as it stands and must already be valid XML.
std::string text_element(std::string_view attributes, double x, double baseline,
                         std::string_view utf8) {
  return "<text " + std::string(attributes) + " x=\"" + number(x) + "\" y=\"" + number(baseline) +
         "\">" + xml(utf8) + "</text>\n";
}

}  // namespace puntamov::chart
